#pragma once
// The descriptors behind IFolderHandle and IItemHandle. Each stays on the item it was opened on,
// checked against the identity the item was found with, whatever happens to names meanwhile.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/UPlatform.h"
#include "core/linux/ULinuxSupport.h"
#include "core/linux/ULinuxVolumes.h"
#include "core/linux/ULinuxXattr.h"

namespace fennrow::posix {

// A folder's descriptor: O_RDONLY, or O_PATH for a folder that cannot be read (it is then not
// listed, only reached through). While many are open, the least recently used give theirs up
// and open it again, through their parent and checked against their identity, when next used:
// a walk of any depth needs only a bounded number of descriptors.
class TLinuxFolderHandle final : public IFolderHandle,
                                 public std::enable_shared_from_this<TLinuxFolderHandle> {
 public:
  // The folder `name` inside `parent`, or, without a parent, at the path `name` (its last
  // component not followed unless `followLast`). `expected`: the identity it must have.
  [[nodiscard]] static TOsResult Open(const std::shared_ptr<TLinuxFolderHandle>& parent,
                                      const std::string& name, const TFileId* expected, bool followLast,
                                      std::shared_ptr<TLinuxFolderHandle>& folder);
  ~TLinuxFolderHandle() override;

  const std::string& Path() const override { return m_Path; }
  const TFileId& Id() const override { return m_Id; }

  // The descriptor for the calls of one operation: it stays open while the use lasts.
  class TUse {
   public:
    TUse(TUse&& other) noexcept
        : m_Folder(other.m_Folder), m_Fd(other.m_Fd), m_Error(std::move(other.m_Error)) {
      other.m_Folder = nullptr;
    }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    TUse& operator=(TUse&&) = delete;
    ~TUse();
    [[nodiscard]] int Fd() const { return m_Fd; }
    [[nodiscard]] bool Ok() const { return m_Fd >= 0; }
    // Why the descriptor could not be had again (ItemChanged when another folder is there now).
    [[nodiscard]] const TOsResult& Error() const { return m_Error; }

   private:
    friend class TLinuxFolderHandle;
    TUse(TLinuxFolderHandle* folder, int fd, TOsResult error)
        : m_Folder(folder), m_Fd(fd), m_Error(std::move(error)) {}
    TLinuxFolderHandle* m_Folder;
    int m_Fd;
    TOsResult m_Error;
  };
  [[nodiscard]] TUse Use();

 private:
  TLinuxFolderHandle() = default;
  [[nodiscard]] TOsResult Reopen(int& fd);
  friend class TFolderTable;

  std::shared_ptr<TLinuxFolderHandle> m_Parent;
  std::string m_Name;
  std::string m_Path;
  TFileId m_Id;
  bool m_FollowLast = false;
  // Guarded by the table of open folders.
  int m_Fd = -1;
  int m_Uses = 0;
  uint64_t m_LastUse = 0;
};

// The folder descriptor to work relative to: the handle's, or AT_FDCWD without one (names are
// then paths). A handle of another file system's making gives InvalidHandle.
class TFolderFd {
 public:
  explicit TFolderFd(IFolderHandle* folder);
  [[nodiscard]] int Fd() const { return m_Use ? m_Use->Fd() : AT_FDCWD; }
  [[nodiscard]] TOsResult Error() const;

 private:
  std::optional<TLinuxFolderHandle::TUse> m_Use;
  bool m_Foreign = false;
};

// One item, opened with O_PATH (no permission needed, no side effects, a link itself, a FIFO
// without blocking), for changes of its times, attributes and compression.
class TLinuxItemHandle final : public IItemHandle {
 public:
  // The entry `name` of `dirFd` (with AT_FDCWD a path, its last component not followed);
  // `expected`, when known, the identity it must have.
  [[nodiscard]] static TOsResult Open(int dirFd, const std::string& name, std::string path,
                                      const TFileId& expected, std::unique_ptr<IItemHandle>& handle);

  // An item a listing opened ahead of its turn, with its data `sx`; null when too many are open
  // already, or it could not be opened. A `regular` file (as listed) is opened for reading where
  // that is allowed (never to read it: the calls on a readable descriptor are the cheaper ones;
  // O_NONBLOCK keeps a FIFO put in its place from blocking), anything else with O_PATH.
  [[nodiscard]] static std::shared_ptr<TLinuxItemHandle> OpenAhead(int dirFd, const char* name, std::string path,
                                                                   bool regular, struct statx& sx);
  ~TLinuxItemHandle() override;

  const std::string& Path() const override { return m_Path; }
  [[nodiscard]] int Fd() const { return m_Fd.Get(); }
  // The volume the item was on when opened (an open item stays on its volume).
  [[nodiscard]] const TVolumeKey& Volume() const { return m_Volume; }
  [[nodiscard]] TXattrItem Xattrs() const { return TXattrItem::Opened(m_Fd.Get(), m_Readable); }
  [[nodiscard]] bool Readable() const { return m_Readable; }
  // The item's data now (statx on the descriptor).
  [[nodiscard]] TOsResult Stat(struct statx& sx) const;
  // A descriptor that can be read from, for ioctl: regular files and folders only.
  [[nodiscard]] TOsResult OpenReadable(TFd& fd) const;

 private:
  struct TKey {
    explicit TKey() = default;
  };

 public:
  // For the factories above only (TKey is theirs): make_shared needs a constructor it can reach.
  TLinuxItemHandle(TKey, TFd fd, std::string path, const TVolumeKey& volume)
      : m_Fd(std::move(fd)), m_Path(std::move(path)), m_Volume(volume) {}

 private:
  TFd m_Fd;
  std::string m_Path;
  TVolumeKey m_Volume;
  bool m_Ahead = false;
  bool m_Readable = false;  // not O_PATH
};

[[nodiscard]] TLinuxItemHandle* AsLinuxItem(IItemHandle& handle);

// Closes the descriptors of items opened ahead and done with (the read-ahead worker calls it).
void ClosePendingAhead();

// statx with everything an item's data needs, on an entry (never following a link) or, with an
// empty name, on the descriptor itself.
[[nodiscard]] bool StatxItem(int dirFd, const char* name, struct statx& sx);

// Mode bits of the item a descriptor (O_PATH ones included) refers to.
[[nodiscard]] bool ChmodFd(int fd, mode_t mode);

}  // namespace fennrow::posix
