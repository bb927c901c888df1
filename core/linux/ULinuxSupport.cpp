#include "core/linux/ULinuxSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace fennrow {

namespace platform_detail {
// Used by TOsResult::Describe.
std::string NativeErrorText(int native) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(native, buffer, sizeof buffer);
  return text ? std::string(text) : std::string("error ") + std::to_string(native);
}
}  // namespace platform_detail

namespace posix {

uint32_t MapErrno(int error) {
  switch (error) {
    case 0: return oserr::Success;
    case ENOENT: return oserr::FileNotFound;
    case ENOTDIR:
    case ELOOP: return oserr::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return oserr::AccessDenied;
    case EBADF: return oserr::InvalidHandle;
    case ENOMEM: return oserr::NotEnoughMemory;
    case EEXIST: return oserr::FileExists;
    case ENOTEMPTY: return oserr::DirNotEmpty;
    case EOPNOTSUPP:
#if EOPNOTSUPP != ENOTSUP
    case ENOTSUP:
#endif
    case ENOSYS:
    case ENOTTY:
    case EXDEV: return oserr::NotSupported;
    case ENOSPC:
    case EDQUOT: return oserr::DiskFull;
    case ENAMETOOLONG:
    case EILSEQ: return oserr::InvalidName;
    case EINVAL:
    case ERANGE:
    case E2BIG: return oserr::InvalidParameter;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: return oserr::SharingViolation;
    case ETIMEDOUT: return oserr::Timeout;
    case EIO: return oserr::GenFailure;
    case ENODATA: return oserr::FileNotFound;
    default: return oserr::GenFailure;
  }
}

TOsResult ErrnoResult(const char* operation, int error) {
  if (error == 0) error = EIO;  // a failure is never reported as success
  return TOsResult::Failure(MapErrno(error), error, operation);
}

TOsResult LastError(const char* operation) { return ErrnoResult(operation, errno); }

int OpenWithoutAtime(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), flags);
  return fd;
}

TDir::~TDir() {
  if (m_Dir) ::closedir(m_Dir);
}

TDir& TDir::operator=(TDir&& other) noexcept {
  if (this != &other) {
    if (m_Dir) ::closedir(m_Dir);
    m_Dir = other.m_Dir;
    other.m_Dir = nullptr;
  }
  return *this;
}

TOsResult OpenDirAt(int folderFd, TDir& dir) {
  TFd fd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME));
  if (!fd.Valid() && errno == EPERM) fd = TFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return LastError("opendir");
  DIR* d = ::fdopendir(fd.Get());
  if (!d) return LastError("opendir");
  (void)fd.Release();
  dir = TDir(d);
  return TOsResult::Success();
}

TFileId FileIdOf(const struct statx& sx) {
  return TFileId{(static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor, sx.stx_ino};
}

TFileId FileIdOf(const struct stat& st) {
  return TFileId{(static_cast<uint64_t>(major(st.st_dev)) << 32) | minor(st.st_dev), st.st_ino};
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string FdPath(int folderFd, const char* name) { return FdPath(folderFd) + "/" + name; }

TFd::~TFd() {
  if (m_Fd >= 0) ::close(m_Fd);
}

TFd& TFd::operator=(TFd&& other) noexcept {
  if (this != &other) {
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = other.Release();
  }
  return *this;
}

bool TFd::Close() {
  if (m_Fd < 0) return true;
  int fd = Release();
  return ::close(fd) == 0;
}

bool WriteAll(int fd, const void* data, size_t size) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, std::string& data) {
  data.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    data.append(buffer, static_cast<size_t>(n));
  }
}

std::string ParentFolder(const std::string& path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  auto slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  auto parentEnd = path.find_last_not_of('/', slash);
  if (parentEnd == std::string::npos) return "/";
  return path.substr(0, parentEnd + 1);
}

std::string LastComponent(const std::string& path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? std::string() : std::string("/");
  auto slash = path.rfind('/', end);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

bool SyncFolder(const std::string& folder) {
  TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  // Some file systems (FUSE ones among them) do not implement fsync on folders.
  if (::fsync(fd.Get()) != 0 && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  return true;
}

namespace {

std::mutex& DeferredLock() {
  static std::mutex m;
  return m;
}

std::set<std::string>& DeferredFolders() {
  static std::set<std::string> folders;
  return folders;
}

}  // namespace

void DeferFolderSync(const std::string& folder) {
  std::lock_guard<std::mutex> guard(DeferredLock());
  DeferredFolders().insert(folder);
}

bool SyncDeferredFolders() {
  std::set<std::string> folders;
  {
    std::lock_guard<std::mutex> guard(DeferredLock());
    folders.swap(DeferredFolders());
  }
  bool ok = true;
  int error = 0;
  for (const std::string& folder : folders) {
    if (!SyncFolder(folder) && errno != ENOENT) {
      ok = false;
      error = errno;
    }
  }
  if (!ok) errno = error;
  return ok;
}

unsigned ModeToKeep(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0600;
}

std::string TempNameBeside(const std::string& path) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned char random[8] = {};
  if (!platform::RandomBytes(random, sizeof random)) {
    for (auto& b : random) b = static_cast<unsigned char>(::getpid() + (&b - random));
  }
  std::string suffix;
  for (unsigned char b : random) suffix += kDigits[b % 36];
  std::string folder = ParentFolder(path);
  // Keep the temporary name within NAME_MAX, cut at a UTF-8 boundary (NTFS refuses broken UTF-8).
  std::string base = LastComponent(path);
  if (base.size() > 200) {
    size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  std::string name = "." + base + ".fw-" + suffix + ".tmp";
  return (folder == "/" ? std::string("/") : folder + "/") + name;
}

}  // namespace posix
}  // namespace fennrow
