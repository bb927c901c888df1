// What the desktop integration needs: the XDG search lists, the working folder, links resolved,
// removing the files it wrote, and the execute permission some file managers ask of them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "core/linux/ULinuxHandles.h"
#include "core/linux/ULinuxSupport.h"

namespace fennrow::platform {

namespace {

std::vector<std::string> SearchList(const char* variable, const std::vector<std::string>& fallback) {
  const std::string value = GetEnv(variable);
  std::vector<std::string> folders;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(':', start);
    if (end == std::string::npos) end = value.size();
    std::string folder = value.substr(start, end - start);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    start = end + 1;
  }
  return folders.empty() ? fallback : folders;
}

}  // namespace

std::vector<std::string> DataFolders() {
  return SearchList("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
}

std::vector<std::string> ConfigFolders() {
  return SearchList("XDG_CONFIG_DIRS", {"/etc/xdg"});
}

std::string CurrentFolder() {
  std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
  return folder ? std::string(folder.get()) : std::string();
}

std::string ResolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

TOsResult RemoveFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return posix::LastError("lstat");
  if (S_ISDIR(st.st_mode)) return posix::ErrnoResult("unlink", EISDIR);
  if (::unlink(path.c_str()) != 0) return posix::LastError("unlink");
  return TOsResult::Success();
}

TOsResult RemoveEmptyFolder(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return posix::LastError("rmdir");
  return TOsResult::Success();
}

TOsResult SetExecutable(const std::string& path, bool executable) {
  // Through a descriptor of the file itself, so that a link swapped in is never followed.
  posix::TFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return posix::LastError("open");
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return posix::LastError("fstat");
  if (!S_ISREG(st.st_mode)) return posix::ErrnoResult("chmod", EPERM);
  mode_t mode = st.st_mode & 07777 & ~static_cast<mode_t>(S_IXUSR | S_IXGRP | S_IXOTH);
  if (executable) {
    if (mode & S_IRUSR) mode |= S_IXUSR;
    if (mode & S_IRGRP) mode |= S_IXGRP;
    if (mode & S_IROTH) mode |= S_IXOTH;
  }
  if (!posix::ChmodFd(fd.Get(), mode)) return posix::LastError("chmod");
  return TOsResult::Success();
}

}  // namespace fennrow::platform
