#include "core/linux/ULinuxHandles.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace fennrow::posix {

namespace {

// Folder descriptors kept open at once; the walk itself needs two (the folder it lists and the
// one above), the rest spare the re-opening of folders a walk comes back to.
constexpr size_t kMaxOpenFolders = 64;

constexpr unsigned kStatxItemMask = STATX_BASIC_STATS | STATX_BTIME | kStatxVolumeMask;

// Trailing delimiters make a look-up follow a final link: "/a/link/" is the folder it leads to.
std::string WithoutTrailingDelimiters(const std::string& path) {
  if (path.size() <= 1 || path.back() != '/') return path;
  const size_t last = path.find_last_not_of('/');
  return last == std::string::npos ? std::string("/") : path.substr(0, last + 1);
}

TOsResult Changed(const char* operation) {
  return TOsResult::Failure(oserr::ItemChanged, ESTALE, operation);
}

// Opens a folder entry and checks what it is.
TOsResult OpenFolderFd(int dirFd, const std::string& name, const TFileId* expected, bool followLast, TFd& fd,
                       TFileId& id) {
  const int follow = followLast ? 0 : O_NOFOLLOW;
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow;
  fd = TFd(::openat(dirFd, name.c_str(), flags | O_NOATIME));
  if (!fd.Valid() && errno == EPERM) fd = TFd(::openat(dirFd, name.c_str(), flags));
  if (!fd.Valid() && errno == EACCES)
    fd = TFd(::openat(dirFd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | follow));
  if (!fd.Valid()) {
    const int error = errno;
    // A link or a file where the folder was found.
    if (expected && (error == ELOOP || error == ENOTDIR)) return Changed("openat");
    TOsResult r = ErrnoResult("openat", error);
    if (error == ENOENT || error == ENOTDIR || error == ELOOP) r.Code = oserr::PathNotFound;
    return r;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return LastError("fstat");
  id = FileIdOf(st);
  if (expected && expected->Known() && !(id == *expected)) return Changed("openat");
  return TOsResult::Success();
}

}  // namespace

// Every folder handle whose descriptor is open, to give up the least recently used ones.
class TFolderTable {
 public:
  static TFolderTable& Instance() {
    static TFolderTable table;
    return table;
  }

  // A use of the folder's descriptor when it is open; -1 otherwise.
  int TryUse(TLinuxFolderHandle& folder) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (folder.m_Fd < 0) return -1;
    ++folder.m_Uses;
    folder.m_LastUse = ++m_Clock;
    return folder.m_Fd;
  }

  // A descriptor opened again (or for the first time) becomes the folder's, in use once.
  int Adopt(TLinuxFolderHandle& folder, TFd fd) {
    std::vector<int> closing;
    int result;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      if (folder.m_Fd >= 0) {
        closing.push_back(fd.Release());  // another use opened it meanwhile
      } else {
        folder.m_Fd = fd.Release();
        m_Open.push_back(&folder);
      }
      ++folder.m_Uses;
      folder.m_LastUse = ++m_Clock;
      result = folder.m_Fd;
      GiveUpSpare(closing);
    }
    for (int fdToClose : closing) ::close(fdToClose);
    return result;
  }

  void EndUse(TLinuxFolderHandle& folder) {
    std::lock_guard<std::mutex> guard(m_Lock);
    --folder.m_Uses;
  }

  void Forget(TLinuxFolderHandle& folder) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      std::erase(m_Open, &folder);
      fd = folder.m_Fd;
      folder.m_Fd = -1;
    }
    if (fd >= 0) ::close(fd);
  }

 private:
  void GiveUpSpare(std::vector<int>& closing) {
    while (m_Open.size() > kMaxOpenFolders) {
      TLinuxFolderHandle* oldest = nullptr;
      for (TLinuxFolderHandle* f : m_Open) {
        if (f->m_Uses == 0 && (!oldest || f->m_LastUse < oldest->m_LastUse)) oldest = f;
      }
      if (!oldest) return;  // all in use: more stay open for the moment
      closing.push_back(oldest->m_Fd);
      oldest->m_Fd = -1;
      std::erase(m_Open, oldest);
    }
  }

  std::mutex m_Lock;
  std::vector<TLinuxFolderHandle*> m_Open;
  uint64_t m_Clock = 0;
};

TOsResult TLinuxFolderHandle::Open(const std::shared_ptr<TLinuxFolderHandle>& parent, const std::string& name,
                                   const TFileId* expected, bool followLast,
                                   std::shared_ptr<TLinuxFolderHandle>& folder) {
  folder.reset();
  std::optional<TUse> parentUse;
  if (parent) {
    parentUse.emplace(parent->Use());
    if (!parentUse->Ok()) return parentUse->Error();
  }
  std::shared_ptr<TLinuxFolderHandle> opened(new TLinuxFolderHandle);
  opened->m_Parent = parent;
  opened->m_Name = parent ? name : WithoutTrailingDelimiters(name);
  opened->m_FollowLast = followLast;
  TFd fd;
  TOsResult r = OpenFolderFd(parentUse ? parentUse->Fd() : AT_FDCWD, opened->m_Name, expected, followLast, fd,
                             opened->m_Id);
  if (!r) return r;
  opened->m_Path = parent ? TItemLocation{parent, name, {}}.Path() : name;
  (void)TFolderTable::Instance().Adopt(*opened, std::move(fd));
  TFolderTable::Instance().EndUse(*opened);  // Adopt counts a use; this one ends at once
  folder = std::move(opened);
  return TOsResult::Success();
}

TLinuxFolderHandle::~TLinuxFolderHandle() {
  TFolderTable::Instance().Forget(*this);
}

TLinuxFolderHandle::TUse::~TUse() {
  if (m_Folder && m_Fd >= 0) TFolderTable::Instance().EndUse(*m_Folder);
}

TLinuxFolderHandle::TUse TLinuxFolderHandle::Use() {
  const int fd = TFolderTable::Instance().TryUse(*this);
  if (fd >= 0) return TUse(this, fd, {});
  int reopened = -1;
  TOsResult r = Reopen(reopened);
  return TUse(this, reopened, r);
}

TOsResult TLinuxFolderHandle::Reopen(int& fd) {
  std::optional<TUse> parentUse;
  if (m_Parent) {
    parentUse.emplace(m_Parent->Use());
    if (!parentUse->Ok()) return parentUse->Error();
  }
  TFd opened;
  TFileId id;
  TOsResult r = OpenFolderFd(parentUse ? parentUse->Fd() : AT_FDCWD, m_Name, &m_Id, m_FollowLast, opened, id);
  if (!r) return r;
  fd = TFolderTable::Instance().Adopt(*this, std::move(opened));
  return TOsResult::Success();
}

TFolderFd::TFolderFd(IFolderHandle* folder) {
  if (!folder) return;
  auto* own = dynamic_cast<TLinuxFolderHandle*>(folder);
  if (!own) {
    m_Foreign = true;
    return;
  }
  m_Use.emplace(own->Use());
}

TOsResult TFolderFd::Error() const {
  if (m_Foreign) return TOsResult::Failure(oserr::InvalidHandle, EBADF, "folder handle");
  if (m_Use && !m_Use->Ok()) return m_Use->Error();
  return TOsResult::Success();
}

bool StatxItem(int dirFd, const char* name, struct statx& sx) {
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
  return ::statx(dirFd, name, flags, kStatxItemMask, &sx) == 0;
}

TOsResult TLinuxItemHandle::Open(int dirFd, const std::string& name, std::string path,
                                 const TFileId& expected, std::unique_ptr<IItemHandle>& handle) {
  handle.reset();
  const std::string entry = dirFd == AT_FDCWD ? WithoutTrailingDelimiters(name) : name;
  TFd fd(::openat(dirFd, entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return LastError("openat");
  struct statx sx {};
  if (!StatxItem(fd.Get(), "", sx)) return LastError("statx");
  if (expected.Known() && !(FileIdOf(sx) == expected)) return Changed("openat");
  handle = std::make_unique<TLinuxItemHandle>(TKey{}, std::move(fd), std::move(path), VolumeKeyOf(sx));
  return TOsResult::Success();
}

namespace {
// Items listings hold open ahead of their turn, all listings together (those waiting to be
// closed included): well below the usual limit of 1,024 descriptors, with room for the folders
// and the program's own files.
constexpr int kMaxOpenAhead = 256;
std::atomic<int> g_OpenAhead{0};

// Descriptors of items done with, closed by the listing's worker: a close costs the walk's
// thread as much as a look-up, and it has the writes to make.
std::mutex g_PendingLock;
std::vector<int> g_PendingClose;
}  // namespace

void ClosePendingAhead() {
  std::vector<int> closing;
  {
    std::lock_guard<std::mutex> guard(g_PendingLock);
    closing.swap(g_PendingClose);
  }
  for (int fd : closing) ::close(fd);
  g_OpenAhead.fetch_sub(static_cast<int>(closing.size()), std::memory_order_relaxed);
}

std::shared_ptr<TLinuxItemHandle> TLinuxItemHandle::OpenAhead(int dirFd, const char* name, std::string path,
                                                             bool regular, struct statx& sx) {
  if (g_OpenAhead.fetch_add(1, std::memory_order_relaxed) >= kMaxOpenAhead) {
    g_OpenAhead.fetch_sub(1, std::memory_order_relaxed);
    ClosePendingAhead();  // for the next one
    return nullptr;
  }
  TFd fd;
  if (regular) fd = TFd(::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  const bool readable = fd.Valid();
  if (!readable) fd = TFd(::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid() || !StatxItem(fd.Get(), "", sx)) {
    g_OpenAhead.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  // One allocation for the handle and its count: the read-ahead opens one per entry.
  auto handle = std::make_shared<TLinuxItemHandle>(TKey{}, std::move(fd), std::move(path), VolumeKeyOf(sx));
  handle->m_Ahead = true;
  handle->m_Readable = readable && S_ISREG(sx.stx_mode);
  return handle;
}

TLinuxItemHandle::~TLinuxItemHandle() {
  if (!m_Ahead) return;
  std::lock_guard<std::mutex> guard(g_PendingLock);
  g_PendingClose.push_back(m_Fd.Release());
}

TOsResult TLinuxItemHandle::Stat(struct statx& sx) const {
  if (!StatxItem(m_Fd.Get(), "", sx)) return LastError("statx");
  return TOsResult::Success();
}

TOsResult TLinuxItemHandle::OpenReadable(TFd& fd) const {
  struct statx sx {};
  TOsResult r = Stat(sx);
  if (!r) return r;
  if (S_ISLNK(sx.stx_mode)) return TOsResult::Failure(oserr::NotSupported, ELOOP, "open");
  if (!S_ISREG(sx.stx_mode) && !S_ISDIR(sx.stx_mode))
    return TOsResult::Failure(oserr::NotSupported, ENODEV, "open");
  // Through the descriptor, not the name: the very item that was opened.
  fd = TFd(::open(FdPath(m_Fd.Get()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOATIME));
  if (!fd.Valid() && errno == EPERM)
    fd = TFd(::open(FdPath(m_Fd.Get()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) return LastError("open");
  return TOsResult::Success();
}

TLinuxItemHandle* AsLinuxItem(IItemHandle& handle) {
  return dynamic_cast<TLinuxItemHandle*>(&handle);
}

namespace {
constexpr long kFchmodat2 = 452;  // Linux 6.6; the same number on every architecture
std::atomic<bool> g_NoFchmodat2{false};
}  // namespace

bool ChmodFd(int fd, mode_t mode) {
  if (!g_NoFchmodat2.load(std::memory_order_relaxed)) {
    if (::syscall(kFchmodat2, fd, "", mode, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOSYS && errno != EINVAL) return false;
    g_NoFchmodat2.store(true, std::memory_order_relaxed);
  }
  // /proc/self/fd/N resolves to the descriptor's own inode and no further (a link descriptor's
  // link itself), so no name is looked up again between the check and the change.
  return ::chmod(FdPath(fd).c_str(), mode) == 0;
}

}  // namespace fennrow::posix
