#pragma once
// Shared by the Linux realisation of the platform layer: errno to Windows-style codes, and small
// file-descriptor helpers.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/UPlatform.h"

namespace fennrow::posix {

[[nodiscard]] uint32_t MapErrno(int error);
[[nodiscard]] TOsResult ErrnoResult(const char* operation, int error);
// The current errno.
[[nodiscard]] TOsResult LastError(const char* operation);

// Closes a descriptor on every path.
class TFd {
public:
  TFd() = default;
  explicit TFd(int fd) : m_Fd(fd) {}
  ~TFd();
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd(TFd&& other) noexcept : m_Fd(other.Release()) {}
  TFd& operator=(TFd&& other) noexcept;

  [[nodiscard]] int Get() const { return m_Fd; }
  [[nodiscard]] bool Valid() const { return m_Fd >= 0; }
  int Release() {
    int fd = m_Fd;
    m_Fd = -1;
    return fd;
  }
  // Closes now and reports whether the close worked (a failed close can lose written data).
  [[nodiscard]] bool Close();

private:
  int m_Fd = -1;
};

// Owns an open folder listing; move-only, closed on every path.
class TDir {
public:
  TDir() = default;
  explicit TDir(DIR* dir) : m_Dir(dir) {}
  ~TDir();
  TDir(const TDir&) = delete;
  TDir& operator=(const TDir&) = delete;
  TDir(TDir&& other) noexcept : m_Dir(other.m_Dir) { other.m_Dir = nullptr; }
  TDir& operator=(TDir&& other) noexcept;

  [[nodiscard]] DIR* Get() const { return m_Dir; }
  [[nodiscard]] int Fd() const { return ::dirfd(m_Dir); }

private:
  DIR* m_Dir = nullptr;
};

// A listing of the folder a descriptor refers to, from its start, with its own descriptor (the
// caller's stays open and unmoved).
[[nodiscard]] TOsResult OpenDirAt(int folderFd, TDir& dir);

[[nodiscard]] TFileId FileIdOf(const struct statx& sx);
[[nodiscard]] TFileId FileIdOf(const struct stat& st);

// "/proc/self/fd/N": the item a descriptor refers to, for the calls that take only a path (an
// O_PATH descriptor cannot be given to fchmod or fsetxattr). The kernel resolves it to that very
// item, never by its name, so no link put in its place meanwhile is followed.
[[nodiscard]] std::string FdPath(int fd);
// The same for an entry of a folder: "/proc/self/fd/N/name" (follow nothing past the folder).
[[nodiscard]] std::string FdPath(int folderFd, const char* name);

// open() that leaves the item's access time alone (O_NOATIME), where the kernel permits it: to
// the owner or with CAP_FOWNER; otherwise an ordinary open. Reading a file or listing a folder
// would else update its access time, a change to an item the user may have asked us not to touch.
[[nodiscard]] int OpenWithoutAtime(const std::string& path, int flags);

// Writes all bytes or fails (errno kept).
[[nodiscard]] bool WriteAll(int fd, const void* data, size_t size);
// Reads a descriptor to its end.
[[nodiscard]] bool ReadAll(int fd, std::string& data);

// "dir/name" -> "dir", "name" -> ".", "/name" -> "/".
[[nodiscard]] std::string ParentFolder(const std::string& path);
[[nodiscard]] std::string LastComponent(const std::string& path);
// Flushes a folder's entries (after a rename or create inside it).
[[nodiscard]] bool SyncFolder(const std::string& folder);
// The same, later: SyncDeferredFolders flushes every folder noted since (false: one failed).
void DeferFolderSync(const std::string& folder);
[[nodiscard]] bool SyncDeferredFolders();
// A name for a temporary file beside `path` that does not exist yet (random suffix).
[[nodiscard]] std::string TempNameBeside(const std::string& path);
// The permission bits a file written anew in place of `path` keeps: those of the regular file
// there (never of what a link there points to), else owner-only.
[[nodiscard]] unsigned ModeToKeep(const std::string& path);

// Renames without ever replacing an existing item; a change of letter case only also works on
// case-insensitive volumes. `folderFd` (or AT_FDCWD) is the folder both names are in, or, with
// AT_FDCWD, the names are paths. Used by IFileSystem::RenameAt and MoveAside.
[[nodiscard]] TOsResult RenameNoReplace(int folderFd, const std::string& oldName, const std::string& newName);
[[nodiscard]] inline TOsResult RenameNoReplace(const std::string& oldPath, const std::string& newPath) {
  return RenameNoReplace(AT_FDCWD, oldPath, newPath);
}

// A FUSE volume hid the old name of `item`, open while its name went, in the folder `folderFd`
// (AT_FDCWD: the folder of `path`) until its last handle closes. SettleHiddenNames waits, at most
// `patience`, until every name this thread noted is gone (false: some stayed, open elsewhere).
void NoteHiddenName(int folderFd, const std::string& path, ino_t item);
bool SettleHiddenNames(std::chrono::milliseconds patience);
// The same for the hidden names of `items`, in the folder `folderFd`, noted or not.
bool WaitForHiddenNames(int folderFd, const std::vector<ino_t>& items, std::chrono::milliseconds patience);

}  // namespace fennrow::posix
