// Finding items, attributes, times, compression, renames and volume names.

#include "core/linux/ULinuxFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>

#include "core/linux/ULinuxHandles.h"
#include "core/linux/ULinuxReadAhead.h"
#include "core/linux/ULinuxSupport.h"
#include "core/linux/ULinuxVolumes.h"
#include "core/linux/ULinuxXattr.h"

namespace fennrow {

namespace posix {

namespace {

// Bits kept in user.DOSATTRIB off NTFS (read-only of files lives in the permission bits).
constexpr uint32_t kDosAttribBits =
    attr::Hidden | attr::System | attr::Archive | attr::Temporary | attr::Offline | attr::NotContentIndexed;
constexpr uint32_t kSettableBits = attr::ReadOnly | kDosAttribBits;
constexpr unsigned long kExtMagic = 0xEF53;

TFileTime FromStatx(const statx_timestamp& t) {
  return TFileTime{t.tv_sec, t.tv_nsec};
}

bool IsSpecial(mode_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

// Whether a symbolic link leads to a folder: a look-up that follows the link, for classifying it
// only (nothing is ever written through a link).
bool LinkLeadsToFolder(int dirFd, const char* name) {
  struct statx target {};
  return ::statx(dirFd, name, AT_NO_AUTOMOUNT, STATX_TYPE, &target) == 0 && S_ISDIR(target.stx_mode);
}

// The bits kept in user.DOSATTRIB. User xattrs exist only on files and folders, and only on
// volumes that support them.
// `native` learns the stored value, and whether it is one a later change may start from.
uint32_t DosAttribOf(const struct statx& sx, const TVolumeKey& volume, const TXattrItem& item,
                     TNativeState& native) {
  if (!S_ISREG(sx.stx_mode) && !S_ISDIR(sx.stx_mode)) return 0;
  if (!VolumeMayHaveUserXattrs(volume)) return 0;
  std::string value;
  uint32_t bits = 0;
  if (GetXattr(item, kDosAttribXattr, value)) {
    if (!ParseDosAttrib(value, bits)) return 0;
    native = TNativeState{sx.stx_mode, bits, true, true};
    return bits;
  }
  if (errno == ENODATA) native = TNativeState{sx.stx_mode, 0, false, true};
  if (errno == EOPNOTSUPP || errno == ENOTSUP) NoteNoUserXattrs(volume);
  return 0;
}

bool ReadOnlyMode(const struct statx& sx) {
  return (sx.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The attribute bits of a non-NTFS item; `stored`: user.DOSATTRIB is wanted, and is read (else
// only for a read-only item, and `stored` says whether it was).
uint32_t GenericAttributes(const struct statx& sx, const TVolumeKey& volume, const TXattrItem& item,
                           TNativeState& native, bool& stored) {
  const bool isDir = S_ISDIR(sx.stx_mode);
  const bool isLink = S_ISLNK(sx.stx_mode);
  stored = stored || ReadOnlyMode(sx);
  uint32_t bits = stored ? DosAttribOf(sx, volume, item, native) : 0;
  // A folder's read-only bit is only a mark (as on Windows): it stays in the xattr, so that
  // setting it never stops changes to the folder's entries.
  bits &= isDir ? (kDosAttribBits | attr::ReadOnly) : kDosAttribBits;
  if (!isDir && !isLink && ReadOnlyMode(sx)) bits |= attr::ReadOnly;
  if ((sx.stx_attributes_mask & STATX_ATTR_COMPRESSED) && (sx.stx_attributes & STATX_ATTR_COMPRESSED)) {
    bits |= attr::Compressed;
  }
  return bits;
}

// The NTFS attribute field of an item, read only on volumes that may keep one. `dirFd`/`name`
// locate the item for the volume's type (an empty name: `dirFd` is the item's descriptor).
bool NtfsAttributesOf(const TVolumeKey& volume, int dirFd, const char* name, const TXattrItem& item,
                      uint32_t& attributes) {
  const TNtfsKind kind = VolumeNtfsKind(volume, dirFd, name);
  if (kind == TNtfsKind::No || !ReadNtfsAttributes(item, attributes)) return false;
  if (kind == TNtfsKind::Maybe) NoteNtfsFieldFound(volume);
  return true;
}

bool NtfsAttributesOf(const TVolumeKey& volume, TLinuxItemHandle& item, uint32_t& attributes) {
  return NtfsAttributesOf(volume, item.Fd(), "", item.Xattrs(), attributes);
}

}  // namespace

TOsResult ReadItem(int dirFd, const char* name, const std::string& path, TFindData& data, bool storedAttributes) {
  struct statx sx{};
  if (!StatxItem(dirFd, name, sx)) return LastError("statx");
  ReadItemData(sx, dirFd, name, path, data, nullptr, storedAttributes);
  return TOsResult::Success();
}

void ReadItemData(const struct statx& sx, int dirFd, const char* name, const std::string& path, TFindData& data,
                  const TXattrItem* opened, bool storedAttributes) {
  data.Name = LastComponent(path);
  const TXattrItem xattrs = opened ? *opened : TXattrItem::Entry(dirFd, name);
  const TVolumeKey volume = VolumeKeyOf(sx);
  const bool isLink = S_ISLNK(sx.stx_mode);
  // A link to a folder is a folder that is a reparse point, as a junction is on Windows.
  const bool isDir = S_ISDIR(sx.stx_mode) || (isLink && LinkLeadsToFolder(dirFd, name));
  uint32_t ntfs = 0;
  const bool onNtfs = NtfsAttributesOf(volume, dirFd, name, xattrs, ntfs);
  data.Native = TNativeState{};
  bool stored = onNtfs || storedAttributes;
  uint32_t bits = onNtfs ? ntfs : GenericAttributes(sx, volume, xattrs, data.Native, stored);
  data.StoredAttributesRead = stored;
  bits &= ~(attr::Directory | attr::ReparsePoint | attr::Normal);
  if (isDir) bits |= attr::Directory;
  if (isLink) bits |= attr::ReparsePoint;
  if (bits == 0) bits = attr::Normal;
  data.Attributes = bits;
  data.Special = IsSpecial(sx.stx_mode);
  // ntfs-3g shows a System file of no or one byte as a FIFO or a socket: on NTFS it is a file.
  data.Size = S_ISREG(sx.stx_mode) || (onNtfs && data.Special) ? sx.stx_size : 0;
  data.Accessed = FromStatx(sx.stx_atime);
  data.Modified = FromStatx(sx.stx_mtime);
  data.LinkCount = sx.stx_nlink;
  data.Id = FileIdOf(sx);
  data.HasItemData = true;
  data.HasBirthTime = false;
  data.Created = data.Modified;
  if (sx.stx_mask & STATX_BTIME) {
    data.Created = FromStatx(sx.stx_btime);
    data.HasBirthTime = true;
  } else if (onNtfs) {
    TFileTime created;
    if (ReadNtfsCreated(xattrs, created)) {
      data.Created = created;
      data.HasBirthTime = true;
    }
  }
}

bool EntryKind(int dirFd, const char* name, unsigned char& type, uint32_t& attributes, TOsResult& error) {
  if (type == DT_UNKNOWN) {
    struct statx sx{};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &sx) != 0) {
      error = LastError("statx");
      return false;
    }
    type = IFTODT(sx.stx_mode);
  }
  if (type == DT_DIR)
    attributes = attr::Directory;
  else if (type == DT_LNK)
    attributes = attr::ReparsePoint | (LinkLeadsToFolder(dirFd, name) ? attr::Directory : 0);
  else
    attributes = attr::Normal;
  return true;
}

std::string JoinPath(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  // Built in one allocation: a listing joins a path for each of its entries.
  const size_t length = std::strlen(name);
  std::string path;
  path.reserve(folder.size() + 1 + length);
  path.append(folder);
  if (folder.back() != '/') path.push_back('/');
  path.append(name, length);
  return path;
}

namespace {

bool IsSpecialType(unsigned char type) {
  return type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

class TFolderEnum final : public IFolderEnum {
 public:
  // `volume`: the folder's, which its entries other than folders share.
  TFolderEnum(TDir dir, std::string folder, bool namesOnly, uint64_t volume)
      : m_Dir(std::move(dir)), m_Folder(std::move(folder)), m_NamesOnly(namesOnly), m_Volume(volume) {}

  TOsResult Next(TFindData& entry) override {
    for (;;) {
      errno = 0;
      dirent* d = ::readdir(m_Dir.Get());
      if (!d) {
        if (errno != 0) return LastError("readdir");
        return TOsResult::Failure(oserr::NoMoreFiles, 0, "readdir");
      }
      if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
      TOsResult r;
      if (m_NamesOnly) {
        entry = TFindData{};
        unsigned char type = d->d_type;
        if (EntryKind(m_Dir.Fd(), d->d_name, type, entry.Attributes, r)) {
          entry.Name = d->d_name;
          entry.Special = IsSpecialType(type);
          // A folder may be a mount point, whose listed number is that of the folder below it.
          if (type != DT_DIR) entry.Id = TFileId{m_Volume, d->d_ino};
          return r;
        }
      } else {
        entry = TFindData{};
        r = ReadItem(m_Dir.Fd(), d->d_name, JoinPath(m_Folder, d->d_name), entry);
      }
      // An entry removed since the listing is simply no longer there.
      if (!r && r.NativeCode == ENOENT) continue;
      return r;
    }
  }

 private:
  TDir m_Dir;
  std::string m_Folder;
  bool m_NamesOnly;
  uint64_t m_Volume;
};

// Folder errors as Windows reports them for "folder\*": a missing folder is a missing path.
TOsResult FolderError(TOsResult r) {
  if (r.NativeCode == ENOENT || r.NativeCode == ENOTDIR) r.Code = oserr::PathNotFound;
  return r;
}

TOsResult Changed(const char* operation) {
  return TOsResult::Failure(oserr::ItemChanged, ESTALE, operation);
}

TOsResult NotOurHandle(const char* operation) {
  return TOsResult::Failure(oserr::InvalidHandle, EBADF, operation);
}

// The item's stored birth time as FindItem reports it (modified time when the volume keeps none).
TFileTime StoredCreated(const struct statx& sx, TLinuxItemHandle& item) {
  if (sx.stx_mask & STATX_BTIME) return FromStatx(sx.stx_btime);
  TFileTime stored;
  if (ReadNtfsCreated(item.Xattrs(), stored)) return stored;
  return FromStatx(sx.stx_mtime);
}

// The calls that change an item's mode and user.DOSATTRIB, on its descriptor.
struct TGenericItem {
  TLinuxItemHandle& Item;
  mode_t Mode;

  [[nodiscard]] bool Chmod(mode_t mode) const {
    return Item.Readable() ? ::fchmod(Item.Fd(), mode) == 0 : ChmodFd(Item.Fd(), mode);
  }
  [[nodiscard]] TOsResult WriteXattr(bool changes, uint32_t value) const {
    if (!changes) return TOsResult::Success();
    if (SetXattr(Item.Xattrs(), kDosAttribXattr, FormatDosAttrib(value))) return TOsResult::Success();
    return LastError("setxattr");
  }
};

// `known`: the stored value as read moments ago, used instead of reading it again.
TOsResult SetGenericAttributes(const TGenericItem& item, uint32_t wanted,
                               const TNativeState* known = nullptr) {
  const mode_t mode = item.Mode;
  const bool isDir = S_ISDIR(mode);
  std::string stored;
  const bool hasXattr =
      known ? known->HasStoredAttributes : GetXattr(item.Item.Xattrs(), kDosAttribXattr, stored);
  uint32_t oldXattrBits = known ? known->StoredAttributes : 0;
  if (!known && hasXattr && !ParseDosAttrib(stored, oldXattrBits)) oldXattrBits = 0;
  const uint32_t xattrBits = wanted & (isDir ? (kDosAttribBits | attr::ReadOnly) : kDosAttribBits);
  // Bits we do not manage (Samba's directory bit, say) are kept as they were.
  const uint32_t newXattrValue = (oldXattrBits & ~kSettableBits) | xattrBits;
  const bool xattrChanges = hasXattr ? newXattrValue != oldXattrBits : xattrBits != 0;
  // User xattrs exist only on files and folders: a FIFO cannot be hidden.
  if (xattrChanges && !S_ISREG(mode) && !isDir)
    return TOsResult::Failure(oserr::NotSupported, EPERM, "setxattr");

  mode_t newMode = mode & 07777;
  if (!isDir) {
    const bool readOnly = (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if ((wanted & attr::ReadOnly) && !readOnly) newMode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    if (!(wanted & attr::ReadOnly) && readOnly) newMode |= S_IWUSR;
  }
  const bool modeChanges = newMode != (mode & 07777);
  // Putting a failed change back needs the stored text itself.
  if (known && modeChanges) return SetGenericAttributes(item, wanted);

  // The owner may set user.* xattrs only while the file is writable: clear read-only first, set it last.
  const bool clearingReadOnly = modeChanges && (newMode & S_IWUSR) && !(mode & S_IWUSR);
  if (!modeChanges) {
    TOsResult r = item.WriteXattr(xattrChanges, newXattrValue);
    if (r || (r.NativeCode != EACCES && r.NativeCode != EPERM) || isDir || (mode & S_IWUSR)) return r;
    // A file that stays read-only is made writable for the moment of the change.
    if (!item.Chmod((mode & 07777) | S_IWUSR)) return r;
    r = item.WriteXattr(xattrChanges, newXattrValue);
    if (!item.Chmod(mode & 07777)) return LastError("chmod");  // left writable: say so
    return r;
  }
  if (clearingReadOnly) {
    if (!item.Chmod(newMode)) return LastError("chmod");
    TOsResult r = item.WriteXattr(xattrChanges, newXattrValue);
    if (!r && !item.Chmod(mode & 07777))
      return TOsResult::Failure(r.Code, r.NativeCode, r.Operation + " (left writable)");
    return r;
  }
  TOsResult r = item.WriteXattr(xattrChanges, newXattrValue);
  if (!r) return r;
  if (!item.Chmod(newMode)) {
    TOsResult failed = LastError("chmod");
    if (xattrChanges) {
      const bool undone = hasXattr ? SetXattr(item.Item.Xattrs(), kDosAttribXattr, stored)
                                   : RemoveXattr(item.Item.Xattrs(), kDosAttribXattr);
      if (!undone) failed.Operation += " (the attribute mark stayed changed)";
    }
    return failed;
  }
  return TOsResult::Success();
}

// How far a stored time may lie from the one given: the volume's own resolution (FAT keeps
// modified times to 2 s and access times to the day), never a clamp to the volume's range.
constexpr int64_t kTimeTolerance = 2;
constexpr int64_t kAccessTolerance = 86400 + 2;

bool Within(const TFileTime& stored, const TFileTime& wanted, int64_t seconds) {
  const int64_t diff = stored.Seconds - wanted.Seconds;
  return diff < seconds && diff > -seconds;
}

bool InRange(const TTimeRange& range, const TFileTime* t) {
  return !t || (t->Seconds >= range.Lowest && t->Seconds <= range.Highest);
}

TOsResult OutOfRange() {
  return TOsResult::Failure(oserr::TimeOutOfRange, ERANGE, "utimensat");
}

bool Between(const TTimeRange& stored, const TFileTime* t) {
  return !t || (t->Seconds >= stored.Lowest && t->Seconds <= stored.Highest);
}

// Reads the times back: a volume clamps what lies outside its range, and says nothing. A volume's
// range is one interval, so a time between two it was seen to store is stored too, and needs no
// look.
TOsResult CheckStoredTimes(TLinuxItemHandle& item, const TVolumeKey& volume, const TFileTime* created,
                           const TFileTime* accessed, const TFileTime* modified) {
  const TTimeRange seen = VolumeStoredTimes(volume);
  if (Between(seen, created) && Between(seen, accessed) && Between(seen, modified)) return TOsResult::Success();
  struct statx sx{};
  TOsResult r = item.Stat(sx);
  if (!r) return r;
  struct TCheck {
    const TFileTime* Wanted;
    TFileTime Stored;
    int64_t Tolerance;
  };
  const TCheck checks[] = {{modified, FromStatx(sx.stx_mtime), kTimeTolerance},
                           {accessed, FromStatx(sx.stx_atime), kAccessTolerance},
                           {created, created ? StoredCreated(sx, item) : TFileTime{}, kTimeTolerance}};
  bool clamped = false;
  for (const TCheck& c : checks) {
    if (!c.Wanted || Within(c.Stored, *c.Wanted, c.Tolerance)) continue;
    NoteClampedTime(volume, c.Wanted->Seconds, c.Stored.Seconds);
    clamped = true;
  }
  if (clamped) return OutOfRange();
  for (const TCheck& c : checks) {
    if (c.Wanted) NoteStoredTime(volume, c.Wanted->Seconds);
  }
  return TOsResult::Success();
}

}  // namespace

TOsResult TLinuxFileSystem::FindItemAt(const TItemLocation& at, TFindData& data) {
  data = TFindData{};
  TFolderFd folder(at.Folder.get());
  if (TOsResult r = folder.Error(); !r) return r;
  std::string name = at.Name;
  if (!at.Folder && name.size() > 1 && name.back() == '/') {
    // With trailing delimiters the look-up would follow a final link; the link itself is meant.
    const size_t last = name.find_last_not_of('/');
    name = last == std::string::npos ? std::string("/") : name.substr(0, last + 1);
  }
  TOsResult r = ReadItem(folder.Fd(), name.c_str(), at.Folder ? at.Path() : name, data);
  if (r && at.Id.Known() && !(data.Id == at.Id)) return Changed("statx");
  return r;
}

TOsResult TLinuxFileSystem::OpenFolderAt(const TItemLocation& at, std::shared_ptr<IFolderHandle>& folder) {
  folder.reset();
  std::shared_ptr<TLinuxFolderHandle> parent;
  if (at.Folder) {
    parent = std::dynamic_pointer_cast<TLinuxFolderHandle>(at.Folder);
    if (!parent) return NotOurHandle("openat");
  }
  std::shared_ptr<TLinuxFolderHandle> opened;
  TOsResult r = TLinuxFolderHandle::Open(parent, at.Name, at.Id.Known() ? &at.Id : nullptr, false, opened);
  if (r) folder = std::move(opened);
  return r;
}

TOsResult TLinuxFileSystem::OpenParentFolder(const std::string& path, std::shared_ptr<IFolderHandle>& folder,
                                             std::string& name) {
  folder.reset();
  name = LastComponent(path);
  if (name.empty() || name == "/")
    return TOsResult::Failure(oserr::NotSupported, EINVAL, "open parent folder");
  std::shared_ptr<TLinuxFolderHandle> opened;
  TOsResult r = TLinuxFolderHandle::Open(nullptr, ParentFolder(path), nullptr, true, opened);
  if (r) folder = std::move(opened);
  return r;
}

TOsResult TLinuxFileSystem::ListFolder(IFolderHandle& folder, TListing kind,
                                       std::unique_ptr<IFolderEnum>& folderEnum, IEntryWork* work) {
  folderEnum.reset();
  TFolderFd fd(&folder);
  if (TOsResult r = fd.Error(); !r) return FolderError(r);
  TDir dir;
  if (TOsResult r = OpenDirAt(fd.Fd(), dir); !r) return FolderError(r);
  if (kind == TListing::ReadAhead || kind == TListing::ReadAheadOpened) {
    folderEnum = MakeReadAheadEnum(std::move(dir), folder.Path(), work, kind == TListing::ReadAheadOpened);
  } else {
    folderEnum = std::make_unique<TFolderEnum>(std::move(dir), folder.Path(), kind == TListing::Names,
                                               folder.Id().Volume);
  }
  return TOsResult::Success();
}

TOsResult TLinuxFileSystem::OpenItemAt(const TItemLocation& at, std::unique_ptr<IItemHandle>& handle) {
  handle.reset();
  TFolderFd folder(at.Folder.get());
  if (TOsResult r = folder.Error(); !r) return r;
  return TLinuxItemHandle::Open(folder.Fd(), at.Name, at.Path(), at.Id, handle);
}

TOsResult TLinuxFileSystem::SetAttributes(IItemHandle& handle, uint32_t attributes,
                                          const TNativeState* known) {
  TLinuxItemHandle* item = AsLinuxItem(handle);
  if (!item) return NotOurHandle("set attributes");
  const uint32_t wanted = attributes & kSettableBits;
  struct statx sx{};
  if (TOsResult r = item->Stat(sx); !r) return r;
  uint32_t ntfs = 0;
  const bool onNtfs = NtfsAttributesOf(VolumeKeyOf(sx), *item, ntfs);
  if (S_ISLNK(sx.stx_mode)) {
    // A link's own attributes are not changed: Linux keeps no user xattrs on a link and its
    // permission bits mean nothing, and ntfs-3g marks its links by the System bit, so clearing
    // that would break the link. A change is refused, never applied to the target.
    const uint32_t current = onNtfs ? ntfs & kSettableBits : 0;
    if (wanted == current) return TOsResult::Success();
    return TOsResult::Failure(oserr::NotSupported, EPERM, "lsetxattr");
  }
  if (onNtfs) {
    const uint32_t updated = (ntfs & ~kSettableBits) | wanted;
    if (updated == ntfs) return TOsResult::Success();
    if (!WriteNtfsAttributes(item->Xattrs(), updated)) return LastError("setxattr");
    return TOsResult::Success();
  }
  // The state read is the item's as long as its mode is the one read.
  const bool knownHolds = known && known->Valid && known->Mode == sx.stx_mode;
  return SetGenericAttributes(TGenericItem{*item, sx.stx_mode}, wanted, knownHolds ? known : nullptr);
}

TOsResult TLinuxFileSystem::RestoreNativeState(IItemHandle& handle, uint32_t attributes,
                                               const TNativeState& native) {
  TLinuxItemHandle* item = AsLinuxItem(handle);
  if (!item) return NotOurHandle("restore attributes");
  struct statx sx{};
  if (TOsResult r = item->Stat(sx); !r) return r;
  uint32_t ntfs = 0;
  const bool sameKind = (sx.stx_mode & S_IFMT) == (native.Mode & S_IFMT);
  if (!native.Valid || !sameKind || S_ISLNK(sx.stx_mode) || NtfsAttributesOf(VolumeKeyOf(sx), *item, ntfs))
    return SetAttributes(handle, attributes);
  const TGenericItem generic{*item, sx.stx_mode};
  std::string stored;
  uint32_t bits = 0;
  const bool has = GetXattr(item->Xattrs(), kDosAttribXattr, stored) && ParseDosAttrib(stored, bits);
  const bool markChanges = has != native.HasStoredAttributes || (has && bits != native.StoredAttributes);
  // The owner may change a file's user.* xattrs only while it is writable.
  const bool lift = markChanges && S_ISREG(sx.stx_mode) && !(sx.stx_mode & S_IWUSR);
  if (lift && !generic.Chmod((sx.stx_mode & 07777) | S_IWUSR)) return LastError("chmod");
  TOsResult result = TOsResult::Success();
  if (markChanges) {
    const bool done = native.HasStoredAttributes
                          ? SetXattr(item->Xattrs(), kDosAttribXattr, FormatDosAttrib(native.StoredAttributes))
                          : RemoveXattr(item->Xattrs(), kDosAttribXattr) || errno == ENODATA;
    if (!done) result = LastError(native.HasStoredAttributes ? "setxattr" : "removexattr");
  }
  if ((lift || (sx.stx_mode & 07777) != (native.Mode & 07777)) && !generic.Chmod(native.Mode & 07777))
    return LastError("chmod");
  return result;
}

TOsResult TLinuxFileSystem::SetTimes(IItemHandle& handle, const TFileTime* created, const TFileTime* accessed,
                                     const TFileTime* modified) {
  TLinuxItemHandle* item = AsLinuxItem(handle);
  if (!item) return NotOurHandle("set file times");
  const TVolumeKey& volume = item->Volume();
  const TTimeRange range = VolumeTimeRange(volume);
  if (!InRange(range, created) || !InRange(range, accessed) || !InRange(range, modified)) return OutOfRange();
  if (created) {
    struct statx sx{};
    if (TOsResult r = item->Stat(sx); !r) return r;
    if (StoredCreated(sx, *item) == *created) created = nullptr;
  }
  // ntfs-3g keeps accessed and modified times set with utimensat after the created time was set
  // through its field only in memory: once it drops the item from its cache (a remount, or many
  // other items in use) the old ones are back. On NTFS the three go through their common field.
  if (VolumeNtfsKind(volume, item->Fd(), "") != TNtfsKind::No) {
    if (WriteNtfsTimes(item->Xattrs(), created, accessed, modified)) {
      return CheckStoredTimes(*item, volume, created, accessed, modified);
    }
    if (errno != ENODATA && errno != ENOTSUP) return LastError("setxattr");
  }
  if (created) return TOsResult::Failure(oserr::NotSupported, EOPNOTSUPP, "set created time");
  if (accessed || modified) {
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (accessed)
      times[0] = {static_cast<time_t>(accessed->Seconds), static_cast<long>(accessed->Nanoseconds)};
    if (modified)
      times[1] = {static_cast<time_t>(modified->Seconds), static_cast<long>(modified->Nanoseconds)};
    // A descriptor opened for reading takes the times without a path look-up (the cheaper call);
    // an O_PATH one only through the empty path.
    const int failed = item->Readable() ? ::futimens(item->Fd(), times)
                                        : ::utimensat(item->Fd(), "", times, AT_EMPTY_PATH);
    if (failed != 0) return LastError("utimensat");
  }
  return CheckStoredTimes(*item, volume, created, accessed, modified);
}

TOsResult TLinuxFileSystem::SetCompression(IItemHandle& handle, uint16_t format) {
  TLinuxItemHandle* item = AsLinuxItem(handle);
  if (!item) return NotOurHandle("set compression");
  if (format > 1) return TOsResult::Failure(oserr::InvalidParameter, EINVAL, "set compression");
  struct statx sx{};
  if (TOsResult r = item->Stat(sx); !r) return r;
  if (S_ISLNK(sx.stx_mode)) return TOsResult::Failure(oserr::NotSupported, ELOOP, "set compression");
  uint32_t ntfs = 0;
  if (NtfsAttributesOf(VolumeKeyOf(sx), *item, ntfs)) {
    const uint32_t updated = format ? (ntfs | attr::Compressed) : (ntfs & ~attr::Compressed);
    if (updated == ntfs) return TOsResult::Success();
    if (!WriteNtfsAttributes(item->Xattrs(), updated)) return LastError("setxattr");
    uint32_t check = 0;
    if (!ReadNtfsAttributes(item->Xattrs(), check)) return LastError("getxattr");
    if ((check & attr::Compressed) != (updated & attr::Compressed)) {
      return TOsResult::Failure(oserr::NotSupported, EOPNOTSUPP, "set compression");
    }
    return TOsResult::Success();
  }
  TFd fd;
  if (TOsResult r = item->OpenReadable(fd); !r) return r;
  int flags = 0;
  if (::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) return LastError("ioctl FS_IOC_GETFLAGS");
  const int updated = format ? (flags | FS_COMPR_FL) : (flags & ~FS_COMPR_FL);
  if (updated == flags) return TOsResult::Success();
  // ext2/3/4 keep the flag and report it, but compress nothing.
  struct statfs sf {};
  if (format && ::fstatfs(fd.Get(), &sf) == 0 && static_cast<unsigned long>(sf.f_type) == kExtMagic) {
    return TOsResult::Failure(oserr::NotSupported, EOPNOTSUPP, "ioctl FS_IOC_SETFLAGS");
  }
  if (::ioctl(fd.Get(), FS_IOC_SETFLAGS, &updated) != 0) return LastError("ioctl FS_IOC_SETFLAGS");
  int check = 0;
  if (::ioctl(fd.Get(), FS_IOC_GETFLAGS, &check) != 0) return LastError("ioctl FS_IOC_GETFLAGS");
  // Some volumes accept the call and drop the flag.
  if ((check & FS_COMPR_FL) != (updated & FS_COMPR_FL)) {
    return TOsResult::Failure(oserr::NotSupported, EOPNOTSUPP, "ioctl FS_IOC_SETFLAGS");
  }
  return TOsResult::Success();
}

TOsResult TLinuxFileSystem::RenameAt(const TItemLocation& at, const std::string& newName) {
  TFolderFd folder(at.Folder.get());
  if (TOsResult r = folder.Error(); !r) return r;
  const int dirFd = folder.Fd();
  auto isItem = [&](const std::string& name) {
    struct statx sx{};
    return StatxItem(dirFd, name.c_str(), sx) && FileIdOf(sx) == at.Id;
  };
  if (at.Id.Known() && !isItem(at.Name)) return Changed("renameat2");
  TOsResult r = RenameNoReplace(dirFd, at.Name, newName);
  if (!r || !at.Id.Known() || isItem(newName)) return r;
  // Another item took the name between the check and the rename: it goes back.
  if (!RenameNoReplace(dirFd, newName, at.Name)) {
    return TOsResult::Failure(oserr::ItemChanged, ESTALE,
                              "renameat2 (another item was renamed and stayed so)");
  }
  return Changed("renameat2");
}

bool TLinuxFileSystem::SettleRenames() {
  return SettleHiddenNames(std::chrono::seconds(2));
}

std::string TLinuxFileSystem::LongPathName(const std::string& path) {
  return path;
}

// ---- Renames ------------------------------------------------------------------------------------

namespace {

bool SameItem(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the folder (`folderFd`, or with AT_FDCWD the folder path `folder`) holds an entry
// spelled exactly `name` (byte for byte); a listing that fails says so.
TOsResult HasExactEntry(int folderFd, const std::string& folder, const std::string& name, bool& found) {
  found = false;
  TDir dir;
  if (folderFd == AT_FDCWD) {
    TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) return LastError("opendir");
    TOsResult r = OpenDirAt(fd.Get(), dir);
    if (!r) return r;
  } else if (TOsResult r = OpenDirAt(folderFd, dir); !r) {
    return r;
  }
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir.Get());
    if (!d) return errno != 0 ? LastError("readdir") : TOsResult::Success();
    if (name == d->d_name) {
      found = true;
      return TOsResult::Success();
    }
  }
}

TOsResult Exists(const char* operation) {
  return TOsResult::Failure(oserr::FileExists, EEXIST, operation);
}

using TRenameStep = int (*)(int, const char*, const char*);

// A rename onto a name that the volume already resolves to the same item: on a case-insensitive
// volume that is a change of letter case, done through a temporary name.
TOsResult RenameOntoSameItem(int folderFd, const std::string& oldName, const std::string& newName,
                             TRenameStep step) {
  const bool paths = folderFd == AT_FDCWD;
  if (paths && ParentFolder(oldName) != ParentFolder(newName)) return Exists("renameat2");
  bool exact = true;
  TOsResult listed =
      HasExactEntry(folderFd, ParentFolder(newName), paths ? LastComponent(newName) : newName, exact);
  if (!listed) return listed;
  if (exact) return Exists("renameat2");
  const std::string temp = paths ? TempNameBeside(oldName) : LastComponent(TempNameBeside(oldName));
  if (step(folderFd, oldName.c_str(), temp.c_str()) != 0) return LastError("renameat2");
  if (step(folderFd, temp.c_str(), newName.c_str()) != 0) {
    TOsResult r = LastError("renameat2");
    if (step(folderFd, temp.c_str(), oldName.c_str()) != 0) {
      r.Operation += " (the item stays named " + temp + ")";
    }
    return r;
  }
  return TOsResult::Success();
}

int RenameStrict(int folderFd, const char* from, const char* to) {
  return ::renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE);
}

bool Lstat(int folderFd, const char* name, struct stat& st) {
  return ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// For volumes without RENAME_NOREPLACE: check, then rename (files through link + unlink, which
// cannot replace).
int RenameChecked(int folderFd, const char* from, const char* to) {
  struct stat st {};
  if (Lstat(folderFd, to, st)) {
    errno = EEXIST;
    return -1;
  }
  if (!Lstat(folderFd, from, st)) return -1;
  if (!S_ISDIR(st.st_mode)) {
    if (::linkat(folderFd, from, folderFd, to, 0) == 0) {
      if (::unlinkat(folderFd, from, 0) == 0) {
        // A link too many: the volume hid the old name, the item being open.
        struct stat now {};
        if (Lstat(folderFd, to, now) && now.st_ino == st.st_ino && now.st_nlink > st.st_nlink)
          NoteHiddenName(folderFd, from, st.st_ino);
        return 0;
      }
      int error = errno;
      (void)::unlinkat(folderFd, to, 0);
      errno = error;
      return -1;
    }
    if (errno == EEXIST) return -1;
  }
  struct stat again {};
  if (Lstat(folderFd, to, again)) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(folderFd, from, folderFd, to);
}

}  // namespace

TOsResult RenameNoReplace(int folderFd, const std::string& oldName, const std::string& newName) {
  TRenameStep step = RenameStrict;
  if (step(folderFd, oldName.c_str(), newName.c_str()) == 0) return TOsResult::Success();
  if (errno == EINVAL) {
    // The volume refuses the flag (EINVAL also means "into itself"; the checked form reports that again).
    step = RenameChecked;
    if (step(folderFd, oldName.c_str(), newName.c_str()) == 0) return TOsResult::Success();
  }
  int error = errno;
  if (error != EEXIST) return ErrnoResult("renameat2", error);
  struct stat from {
  }, to{};
  if (Lstat(folderFd, oldName.c_str(), from) && Lstat(folderFd, newName.c_str(), to) && SameItem(from, to)) {
    return RenameOntoSameItem(folderFd, oldName, newName, step);
  }
  return Exists("renameat2");
}

// ---- Volume names -------------------------------------------------------------------------------

namespace {

// The file-system type of the mount with this device, from /proc/self/mountinfo.
std::string MountType(dev_t device) {
  std::string text;
  if (!platform::ReadTextFile("/proc/self/mountinfo", text)) return {};
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string found;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // id parent major:minor root mountpoint options [optional...] - type source superoptions
    size_t a = line.find(' ');
    if (a == std::string::npos) continue;
    size_t b = line.find(' ', a + 1);
    if (b == std::string::npos) continue;
    size_t c = line.find(' ', b + 1);
    if (c == std::string::npos || line.compare(b + 1, c - b - 1, wanted) != 0) continue;
    size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    size_t typeEnd = line.find(' ', dash + 3);
    found = line.substr(dash + 3, typeEnd == std::string::npos ? std::string::npos : typeEnd - dash - 3);
  }
  return found;  // the last match is the one on top
}

std::string WindowsName(const std::string& type) {
  if (type == "ntfs" || type == "ntfs3" || type == "fuseblk.ntfs" || type == "fuseblk.ntfs-3g" ||
      type == "fuse.ntfs-3g") {
    return "NTFS";
  }
  if (type == "vfat" || type == "msdos") return "FAT32";
  if (type == "exfat") return "exFAT";
  return type;
}

}  // namespace

TOsResult TLinuxFileSystem::VolumeFileSystemName(const std::string& path, std::string& name) {
  name.clear();
  struct statx sx{};
  if (!StatxItem(AT_FDCWD, path.c_str(), sx)) return LastError("statx");
  const TVolumeKey volume = VolumeKeyOf(sx);
  if (RememberedVolumeName(volume, name)) return TOsResult::Success();
  uint32_t ntfs = 0;
  // ntfs-3g mounts show up as plain "fuseblk"; its attribute field identifies the volume.
  if (NtfsAttributesOf(volume, AT_FDCWD, path.c_str(), TXattrItem::Entry(AT_FDCWD, path.c_str()), ntfs)) {
    name = "NTFS";
    RememberVolumeName(volume, name);
    return TOsResult::Success();
  }
  std::string type = MountType(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  if (type.empty()) {
    struct statfs sf {};
    if (::statfs(path.c_str(), &sf) != 0) return LastError("statfs");
    switch (static_cast<unsigned long>(sf.f_type)) {
      case 0xEF53:
        type = "ext4";
        break;
      case 0x01021994:
        type = "tmpfs";
        break;
      case 0x9123683E:
        type = "btrfs";
        break;
      case 0x58465342:
        type = "xfs";
        break;
      case 0x7366746E:
        type = "ntfs3";
        break;
      case 0x4d44:
        type = "vfat";
        break;
      default:
        type = "unknown";
        break;
    }
  }
  name = WindowsName(type);
  // A FUSE volume that showed no NTFS field on this item may still be ntfs-3g: ask again.
  if (VolumeNtfsKind(volume, AT_FDCWD, path.c_str()) != TNtfsKind::Maybe || name == "NTFS")
    RememberVolumeName(volume, name);
  return TOsResult::Success();
}

}  // namespace posix

IFileSystem& SystemFileSystem() {
  static posix::TLinuxFileSystem fileSystem;
  return fileSystem;
}

}  // namespace fennrow
