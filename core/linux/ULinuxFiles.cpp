// The program's own files: folders, the append-only log, atomic writes, locks.

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/linux/ULinuxSupport.h"

namespace fennrow::platform {

namespace {

// HOME wins over the account database. The string returned is a copy, needed because pw_dir points
// into the local buffer. When neither source names a folder the result is empty, and callers test
// for that before appending to it.
std::string HomeFolder() {
  std::string home = GetEnv("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::string XdgFolder(const char* variable, const char* fallback) {
  std::string value = GetEnv(variable);
  // A relative value counts as unset, so the result never depends on the current working folder.
  if (!value.empty() && value[0] == '/') return value;
  std::string home = HomeFolder();
  if (home.empty()) return {};
  return home + "/" + fallback;
}

// The value of XDG_DESKTOP_DIR in a user-dirs.dirs text ("$HOME/Desktop" or an absolute path).
std::string DesktopFromUserDirs(const std::string& text, const std::string& home) {
  size_t pos = 0;
  std::string result;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    const std::string key = "XDG_DESKTOP_DIR=";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() < 2 || value.front() != '"') continue;
    size_t close = value.find('"', 1);
    if (close == std::string::npos) continue;
    value = value.substr(1, close - 1);
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    if (unescaped.compare(0, 5, "$HOME") == 0) {
      if (home.empty()) continue;
      result = home + unescaped.substr(5);
    } else if (!unescaped.empty() && unescaped[0] == '/') {
      result = unescaped;
    }
  }
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

class TAppendFile final : public IAppendFile {
public:
  explicit TAppendFile(posix::TFd fd) : m_Fd(std::move(fd)) {}
  bool Write(const std::string& data) override { return posix::WriteAll(m_Fd.Get(), data.data(), data.size()); }
  // fdatasync waits for the data and the file size needed to read it back, but not for the
  // timestamps.
  bool Flush() override { return ::fdatasync(m_Fd.Get()) == 0; }

private:
  posix::TFd m_Fd;
};

class TFileLock final : public IFileLock {
public:
  explicit TFileLock(posix::TFd fd) : m_Fd(std::move(fd)) {}
  // This body runs before m_Fd is destroyed, so the descriptor is still open here. Unlocking
  // explicitly releases the lock even if a forked child still holds a copy of the descriptor.
  ~TFileLock() override { ::flock(m_Fd.Get(), LOCK_UN); }

private:
  posix::TFd m_Fd;
};

}  // namespace

std::string TempFolder() {
  std::string temp = GetEnv("TEMP");
  if (!temp.empty()) return temp;
  return XdgFolder("XDG_CACHE_HOME", ".cache");
}

std::string ConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string DataHomeFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string StateFolder() { return XdgFolder("XDG_STATE_HOME", ".local/state"); }

// A missing or unreadable user-dirs.dirs is no error: the search falls through to the Desktop
// folder under home, which is not checked for existence.
std::string DesktopFolder() {
  std::string home = HomeFolder();
  std::string config = ConfigFolder();
  if (!config.empty()) {
    std::string text;
    if (ReadTextFile(config + "/user-dirs.dirs", text)) {
      std::string desktop = DesktopFromUserDirs(text, home);
      if (!desktop.empty()) return desktop;
    }
  }
  if (home.empty()) return {};
  return home + "/Desktop";
}

// Makes each prefix in turn, parents first: "/a/b" tries "/a", then "/a/b". Prefixes ending in a
// slash, from doubled or trailing ones, are skipped. The mode applies only to folders made here,
// and the umask narrows it; existing ones keep theirs.
TOsResult CreateDirectories(const std::string& path, bool ownerOnly) {
  if (path.empty()) return TOsResult::Failure(oserr::PathNotFound, ENOENT, "mkdir");
  const mode_t mode = ownerOnly ? 0700 : 0777;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (part.empty() || part.back() == '/') continue;
    if (::mkdir(part.c_str(), mode) == 0) continue;
    int error = errno;
    if (error != EEXIST) return posix::ErrnoResult("mkdir", error);
    struct stat st{};
    // EEXIST also comes back for a plain file. stat follows links, so a link to a folder is
    // accepted as a folder.
    if (::stat(part.c_str(), &st) != 0) return posix::LastError("stat");
    if (!S_ISDIR(st.st_mode)) return posix::ErrnoResult("mkdir", ENOTDIR);
  }
  return TOsResult::Success();
}

// lstat looks at the entry itself, so a dangling link exists. Every failure, a denied look-up
// included, reads as absent.
bool PathExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

TOsResult OpenAppendFile(const std::string& path, std::unique_ptr<IAppendFile>& file) {
  file.reset();
  posix::TFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd.Valid()) return posix::LastError("open");
  // Never append to something another user planted, nor to a device, a pipe or a second name of
  // another file.
  struct stat st{};
  // Checked on the descriptor, not the path, so the answers concern the very file that will be
  // written.
  if (::fstat(fd.Get(), &st) != 0) return posix::LastError("fstat");
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return TOsResult::Failure(oserr::AccessDenied, EINVAL, "open");
  if (st.st_uid != ::geteuid()) return TOsResult::Failure(oserr::AccessDenied, EPERM, "open");
  file = std::make_unique<TAppendFile>(std::move(fd));
  return TOsResult::Success();
}

// Readers of the path see either the old contents or the complete new ones, because the data is
// written to a temporary file that then takes the name by rename. The temporary file stays
// owner-only until fchmod.
TOsResult WriteFileAtomic(const std::string& path, const std::string& data) {
  const mode_t mode = posix::ModeToKeep(path);
  std::string temp = posix::TempNameBeside(path);
  posix::TFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return posix::LastError("open");
  auto fail = [&](const char* operation) {
    // Taken first, since closing and unlinking can overwrite errno.
    TOsResult result = posix::LastError(operation);
    (void)fd.Close();
    ::unlink(temp.c_str());
    return result;
  };
  if (!posix::WriteAll(fd.Get(), data.data(), data.size())) return fail("write");
  if (::fchmod(fd.Get(), mode) != 0) return fail("fchmod");
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (::fsync(fd.Get()) != 0) return fail("fsync");
  // Some file systems report a failed write only at close, so the result decides whether the
  // rename may go ahead.
  if (!fd.Close()) {
    TOsResult result = posix::LastError("close");
    ::unlink(temp.c_str());
    return result;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    TOsResult result = posix::LastError("rename");
    ::unlink(temp.c_str());
    return result;
  }
  // Makes the rename itself durable. A failure here is reported although the new contents are
  // already in place under the path.
  if (!posix::SyncFolder(posix::ParentFolder(path))) return posix::LastError("fsync");
  return TOsResult::Success();
}

TOsResult ReadTextFile(const std::string& path, std::string& data) {
  data.clear();
  posix::TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) return posix::LastError("open");
  struct stat st{};
  if (::fstat(fd.Get(), &st) != 0) return posix::LastError("fstat");
  // Opening a folder with O_RDONLY succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) return TOsResult::Failure(oserr::AccessDenied, EISDIR, "open");
  if (!posix::ReadAll(fd.Get(), data)) return posix::LastError("read");
  return TOsResult::Success();
}

// Device and inode change when another file takes the name; size and times reveal edits in place.
// The change time also moves when a program sets the modification time back.
TOsResult FileVersion(const std::string& path, TFileVersion& version) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return posix::LastError("stat");
  version = TFileVersion{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                         static_cast<uint64_t>(st.st_size),
                         TFileTime{st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)},
                         TFileTime{st.st_ctim.tv_sec, static_cast<uint32_t>(st.st_ctim.tv_nsec)}};
  return TOsResult::Success();
}

TOsResult MoveAside(const std::string& path, const std::string& newPath) {
  return posix::RenameNoReplace(path, newPath);
}

// Waits without limit for the holder. Each call opens its own file description, so a second lock
// on the same path within one process waits too. The lock file is left behind on release: deleting
// it would let two holders lock different files of the same name.
TOsResult LockFile(const std::string& lockPath, std::unique_ptr<IFileLock>& lock) {
  lock.reset();
  posix::TFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd.Valid()) return posix::LastError("open");
  while (::flock(fd.Get(), LOCK_EX) != 0) {
    // A signal only interrupts the wait, so it is resumed.
    if (errno != EINTR) return posix::LastError("flock");
  }
  lock = std::make_unique<TFileLock>(std::move(fd));
  return TOsResult::Success();
}

}  // namespace fennrow::platform
