// A FUSE volume (ntfs-3g among them) keeps a file whose name goes while it is open under a hidden
// name of its own, and removes that name only once the last handle is closed — and the close
// reaches the volume after close() returns. That late removal changes the folder: done after the
// folder's own times are set, it moves them on. So the names hidden by our changes are noted, and
// waited for before a folder is changed or its state recorded.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/linux/ULinuxHandles.h"
#include "core/linux/ULinuxSupport.h"

namespace fennrow::posix {

namespace {

constexpr char kHiddenPrefix[] = ".fuse_hidden";

struct THidingFolder {
  dev_t Device = 0;
  ino_t Inode = 0;
  TDir Listing;
  std::vector<ino_t> Items;  // the items whose hidden names are to go
};

// Per thread: a run and its undo change items on one thread, and must not wait for one another.
thread_local std::vector<THidingFolder> t_Folders;

bool HoldsHiddenName(DIR* dir, const std::vector<ino_t>& items) {
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, kHiddenPrefix, sizeof kHiddenPrefix - 1) != 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (std::find(items.begin(), items.end(), st.st_ino) != items.end()) return true;
  }
  return false;
}

bool WaitUntilGone(DIR* dir, const std::vector<ino_t>& items, std::chrono::steady_clock::time_point deadline) {
  // A listing waits behind the closes sent before it, so the first one mostly finds them done.
  auto pause = std::chrono::microseconds(200);
  while (HoldsHiddenName(dir, items)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

void NoteHiddenName(int folderFd, const std::string& path, ino_t item) {
  TFd opened;
  if (folderFd == AT_FDCWD) {
    opened = TFd(::open(ParentFolder(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    folderFd = opened.Get();
  }
  struct stat st {};
  if (folderFd < 0 || ::fstat(folderFd, &st) != 0) return;
  for (THidingFolder& folder : t_Folders) {
    if (folder.Device == st.st_dev && folder.Inode == st.st_ino) {
      folder.Items.push_back(item);
      return;
    }
  }
  THidingFolder folder{st.st_dev, st.st_ino, {}, {item}};
  if (!OpenDirAt(folderFd, folder.Listing)) return;
  t_Folders.push_back(std::move(folder));
}

bool SettleHiddenNames(std::chrono::milliseconds patience) {
  if (t_Folders.empty()) return true;
  ClosePendingAhead();  // the handles a listing opened ahead are closed late, in batches
  const auto deadline = std::chrono::steady_clock::now() + patience;
  bool settled = true;
  for (THidingFolder& folder : t_Folders) {
    // Another program may hold the file open: its close comes when it does.
    if (!WaitUntilGone(folder.Listing.Get(), folder.Items, deadline)) settled = false;
  }
  t_Folders.clear();
  return settled;
}

bool WaitForHiddenNames(int folderFd, const std::vector<ino_t>& items, std::chrono::milliseconds patience) {
  if (items.empty()) return true;
  TDir listing;
  if (!OpenDirAt(folderFd, listing)) return false;
  return WaitUntilGone(listing.Get(), items, std::chrono::steady_clock::now() + patience);
}

}  // namespace fennrow::posix
