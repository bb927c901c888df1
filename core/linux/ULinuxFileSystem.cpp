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

#include "core/linux/ULinuxReadAhead.h"
#include "core/linux/ULinuxSupport.h"
#include "core/linux/ULinuxVolumes.h"
#include "core/linux/ULinuxXattr.h"

namespace fennrow {

namespace posix {

namespace {

// Bits kept in user.DOSATTRIB off NTFS (read-only of files lives in the permission bits).
constexpr uint32_t kDosAttribBits = attr::Hidden | attr::System | attr::Archive | attr::Temporary | attr::Offline |
                                    attr::NotContentIndexed;
constexpr uint32_t kSettableBits = attr::ReadOnly | kDosAttribBits;
constexpr unsigned long kExtMagic = 0xEF53;

TFileTime FromStatx(const statx_timestamp& t) { return TFileTime{t.tv_sec, t.tv_nsec}; }

bool Statx(int dirFd, const char* name, struct statx& sx) {
  return ::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME | kStatxVolumeMask,
                 &sx) == 0;
}

// Whether a symbolic link leads to a folder: a look-up that follows the link, for classifying it
// only (nothing is ever written through a link).
bool LinkLeadsToFolder(int dirFd, const char* name) {
  struct statx target{};
  return ::statx(dirFd, name, AT_NO_AUTOMOUNT, STATX_TYPE, &target) == 0 && S_ISDIR(target.stx_mode);
}

// The bits kept in user.DOSATTRIB. User xattrs exist only on files and folders, and only on
// volumes that support them.
// `native` learns the stored value, and whether it is one a later change may start from.
uint32_t DosAttribOf(const struct statx& sx, const TVolumeKey& volume, const std::string& path,
                     TNativeState& native) {
  if (!S_ISREG(sx.stx_mode) && !S_ISDIR(sx.stx_mode)) return 0;
  if (!VolumeMayHaveUserXattrs(volume)) return 0;
  std::string value;
  uint32_t bits = 0;
  if (GetXattr(path, kDosAttribXattr, value)) {
    if (!ParseDosAttrib(value, bits)) return 0;
    native = TNativeState{sx.stx_mode, bits, true, true};
    return bits;
  }
  if (errno == ENODATA) native = TNativeState{sx.stx_mode, 0, false, true};
  if (errno == EOPNOTSUPP || errno == ENOTSUP) NoteNoUserXattrs(volume);
  return 0;
}

// The attribute bits of a non-NTFS item.
uint32_t GenericAttributes(const struct statx& sx, const TVolumeKey& volume, const std::string& path,
                           TNativeState& native) {
  const bool isDir = S_ISDIR(sx.stx_mode);
  const bool isLink = S_ISLNK(sx.stx_mode);
  uint32_t bits = DosAttribOf(sx, volume, path, native);
  // A folder's read-only bit is only a mark (as on Windows): it stays in the xattr, so that
  // setting it never stops changes to the folder's entries.
  bits &= isDir ? (kDosAttribBits | attr::ReadOnly) : kDosAttribBits;
  if (!isDir && !isLink && (sx.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) bits |= attr::ReadOnly;
  if ((sx.stx_attributes_mask & STATX_ATTR_COMPRESSED) && (sx.stx_attributes & STATX_ATTR_COMPRESSED)) {
    bits |= attr::Compressed;
  }
  return bits;
}

// The NTFS attribute field of an item, read only on volumes that may keep one.
bool NtfsAttributesOf(const TVolumeKey& volume, const std::string& path, uint32_t& attributes) {
  const TNtfsKind kind = VolumeNtfsKind(volume, path);
  if (kind == TNtfsKind::No || !ReadNtfsAttributes(path, attributes)) return false;
  if (kind == TNtfsKind::Maybe) NoteNtfsFieldFound(volume);
  return true;
}

// The same for an item known only by its path.
bool NtfsAttributesOf(const std::string& path, uint32_t& attributes) {
  struct statx sx{};
  if (!Statx(AT_FDCWD, path.c_str(), sx)) return false;
  return NtfsAttributesOf(VolumeKeyOf(sx), path, attributes);
}

}  // namespace

TOsResult ReadItem(int dirFd, const char* name, const std::string& path, TFindData& data) {
  struct statx sx{};
  if (!Statx(dirFd, name, sx)) return LastError("statx");
  data.Name = LastComponent(path);
  const TVolumeKey volume = VolumeKeyOf(sx);
  const bool isLink = S_ISLNK(sx.stx_mode);
  // A link to a folder is a folder that is a reparse point, as a junction is on Windows.
  const bool isDir = S_ISDIR(sx.stx_mode) || (isLink && LinkLeadsToFolder(dirFd, name));
  uint32_t ntfs = 0;
  const bool onNtfs = NtfsAttributesOf(volume, path, ntfs);
  data.Native = TNativeState{};
  uint32_t bits = onNtfs ? ntfs : GenericAttributes(sx, volume, path, data.Native);
  bits &= ~(attr::Directory | attr::ReparsePoint | attr::Normal);
  if (isDir) bits |= attr::Directory;
  if (isLink) bits |= attr::ReparsePoint;
  if (bits == 0) bits = attr::Normal;
  data.Attributes = bits;
  data.Size = S_ISREG(sx.stx_mode) ? sx.stx_size : 0;
  data.Accessed = FromStatx(sx.stx_atime);
  data.Modified = FromStatx(sx.stx_mtime);
  data.LinkCount = sx.stx_nlink;
  data.HasItemData = true;
  data.HasBirthTime = false;
  data.Created = data.Modified;
  if (sx.stx_mask & STATX_BTIME) {
    data.Created = FromStatx(sx.stx_btime);
    data.HasBirthTime = true;
  } else if (onNtfs) {
    TFileTime created;
    if (ReadNtfsCreated(path, created)) {
      data.Created = created;
      data.HasBirthTime = true;
    }
  }
  return TOsResult::Success();
}

bool EntryKind(int dirFd, const char* name, unsigned char type, uint32_t& attributes, TOsResult& error) {
  if (type == DT_UNKNOWN) {
    struct statx sx{};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &sx) != 0) {
      error = LastError("statx");
      return false;
    }
    type = IFTODT(sx.stx_mode);
  }
  if (type == DT_DIR) attributes = attr::Directory;
  else if (type == DT_LNK) attributes = attr::ReparsePoint | (LinkLeadsToFolder(dirFd, name) ? attr::Directory : 0);
  else attributes = attr::Normal;
  return true;
}

std::string JoinPath(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

namespace {

class TFolderEnum final : public IFolderEnum {
public:
  TFolderEnum(DIR* dir, std::string folder, bool namesOnly)
      : m_Dir(dir), m_Folder(std::move(folder)), m_NamesOnly(namesOnly) {}
  ~TFolderEnum() override { ::closedir(m_Dir); }

  TOsResult Next(TFindData& entry) override {
    for (;;) {
      errno = 0;
      dirent* d = ::readdir(m_Dir);
      if (!d) {
        if (errno != 0) return LastError("readdir");
        return TOsResult::Failure(oserr::NoMoreFiles, 0, "readdir");
      }
      if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
      TOsResult r;
      if (m_NamesOnly) {
        entry = TFindData{};
        if (EntryKind(::dirfd(m_Dir), d->d_name, d->d_type, entry.Attributes, r)) {
          entry.Name = d->d_name;
          return r;
        }
      } else {
        r = ReadItem(::dirfd(m_Dir), d->d_name, JoinPath(m_Folder, d->d_name), entry);
      }
      // An entry removed since the listing is simply no longer there.
      if (!r && r.NativeCode == ENOENT) continue;
      return r;
    }
  }

private:
  DIR* m_Dir;
  std::string m_Folder;
  bool m_NamesOnly;
};

class TItemHandle final : public IItemHandle {
public:
  explicit TItemHandle(std::string path) : m_Path(std::move(path)) {}
  const std::string& Path() const override { return m_Path; }

private:
  std::string m_Path;
};

// Folder errors as Windows reports them for "folder\*": a missing folder is a missing path.
TOsResult FolderError(const char* operation, int error) {
  TOsResult r = ErrnoResult(operation, error);
  if (error == ENOENT || error == ENOTDIR) r.Code = oserr::PathNotFound;
  return r;
}

// The item's stored birth time as FindItem reports it (modified time when the volume keeps none).
// Only what that needs is read: no attributes, and the NTFS field only where the volume has one.
TOsResult StoredCreated(const std::string& path, TFileTime& created) {
  struct statx sx{};
  if (!Statx(AT_FDCWD, path.c_str(), sx)) return LastError("statx");
  if (sx.stx_mask & STATX_BTIME) {
    created = FromStatx(sx.stx_btime);
    return TOsResult::Success();
  }
  uint32_t ntfs = 0;
  TFileTime stored;
  const bool ntfsField = NtfsAttributesOf(VolumeKeyOf(sx), path, ntfs) && ReadNtfsCreated(path, stored);
  created = ntfsField ? stored : FromStatx(sx.stx_mtime);
  return TOsResult::Success();
}

// `known`: the stored value as read moments ago, used instead of reading it again.
TOsResult SetGenericAttributes(const std::string& path, mode_t mode, uint32_t wanted,
                               const TNativeState* known = nullptr) {
  struct stat st{};
  st.st_mode = mode;
  const bool isDir = S_ISDIR(st.st_mode);
  std::string stored;
  const bool hasXattr = known ? known->HasStoredAttributes : GetXattr(path, kDosAttribXattr, stored);
  uint32_t oldXattrBits = known ? known->StoredAttributes : 0;
  if (!known && hasXattr && !ParseDosAttrib(stored, oldXattrBits)) oldXattrBits = 0;
  const uint32_t xattrBits = wanted & (isDir ? (kDosAttribBits | attr::ReadOnly) : kDosAttribBits);
  // Bits we do not manage (Samba's directory bit, say) are kept as they were.
  const uint32_t newXattrValue = (oldXattrBits & ~kSettableBits) | xattrBits;
  const bool xattrChanges = hasXattr ? newXattrValue != oldXattrBits : xattrBits != 0;

  mode_t newMode = st.st_mode & 07777;
  if (!isDir) {
    const bool readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if ((wanted & attr::ReadOnly) && !readOnly) newMode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    if (!(wanted & attr::ReadOnly) && readOnly) newMode |= S_IWUSR;
  }
  const bool modeChanges = newMode != (st.st_mode & 07777);
  // Putting a failed change back needs the stored text itself.
  if (known && modeChanges) return SetGenericAttributes(path, mode, wanted);

  auto writeXattr = [&]() -> TOsResult {
    if (!xattrChanges) return TOsResult::Success();
    if (SetXattr(path, kDosAttribXattr, FormatDosAttrib(newXattrValue))) return TOsResult::Success();
    return LastError("setxattr");
  };
  // The owner may set user.* xattrs only while the file is writable: clear read-only first, set it last.
  const bool clearingReadOnly = modeChanges && (newMode & S_IWUSR) && !(st.st_mode & S_IWUSR);
  if (!modeChanges) {
    TOsResult r = writeXattr();
    if (r || (r.NativeCode != EACCES && r.NativeCode != EPERM) || isDir || (st.st_mode & S_IWUSR)) return r;
    // A file that stays read-only is made writable for the moment of the change.
    const mode_t mode = st.st_mode & 07777;
    if (::chmod(path.c_str(), mode | S_IWUSR) != 0) return r;
    r = writeXattr();
    if (::chmod(path.c_str(), mode) != 0) return LastError("chmod");  // left writable: say so
    return r;
  }
  if (clearingReadOnly) {
    if (::chmod(path.c_str(), newMode) != 0) return LastError("chmod");
    TOsResult r = writeXattr();
    if (!r) (void)::chmod(path.c_str(), st.st_mode & 07777);
    return r;
  }
  TOsResult r = writeXattr();
  if (!r) return r;
  if (::chmod(path.c_str(), newMode) != 0) {
    TOsResult failed = LastError("chmod");
    if (xattrChanges) {
      if (hasXattr) (void)SetXattr(path, kDosAttribXattr, stored);
      else (void)RemoveXattr(path, kDosAttribXattr);
    }
    return failed;
  }
  return TOsResult::Success();
}

}  // namespace

namespace {

// One item named by its path. Trailing delimiters are dropped first: with them the look-up would
// follow a final link to its target, and the link itself is meant.
TOsResult ReadNamedItem(const std::string& path, TFindData& data) {
  if (path.size() > 1 && path.back() == '/') {
    const size_t last = path.find_last_not_of('/');
    return ReadNamedItem(last == std::string::npos ? std::string("/") : path.substr(0, last + 1), data);
  }
  TOsResult r = ReadItem(AT_FDCWD, path.c_str(), path, data);
  if (r) data.Name = LastComponent(path);
  return r;
}

}  // namespace

TOsResult TLinuxFileSystem::FindItem(const std::string& path, TFindData& data) {
  data = TFindData{};
  return ReadNamedItem(path, data);
}

TOsResult TLinuxFileSystem::OpenFolder(const std::string& folder, std::unique_ptr<IFolderEnum>& folderEnum) {
  return OpenFolderEnum(folder, TEnumKind::Items, folderEnum);
}

TOsResult TLinuxFileSystem::OpenFolderNames(const std::string& folder, std::unique_ptr<IFolderEnum>& folderEnum) {
  return OpenFolderEnum(folder, TEnumKind::Names, folderEnum);
}

TOsResult TLinuxFileSystem::OpenFolderItems(const std::string& folder, std::unique_ptr<IFolderEnum>& folderEnum,
                                            IEntryWork* work) {
  return OpenFolderEnum(folder, TEnumKind::ReadAhead, folderEnum, work);
}

TOsResult TLinuxFileSystem::OpenFolderEnum(const std::string& folder, TEnumKind kind,
                                           std::unique_ptr<IFolderEnum>& folderEnum, IEntryWork* work) {
  folderEnum.reset();
  int fd = OpenWithoutAtime(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FolderError("opendir", errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int error = errno;
    ::close(fd);
    return FolderError("opendir", error);
  }
  if (kind == TEnumKind::ReadAhead) folderEnum = MakeReadAheadEnum(dir, folder, work);
  else folderEnum = std::make_unique<TFolderEnum>(dir, folder, kind == TEnumKind::Names);
  return TOsResult::Success();
}

uint32_t TLinuxFileSystem::GetAttributes(const std::string& path) {
  TFindData data;
  if (!ReadNamedItem(path, data)) return attr::Invalid;
  return data.Attributes;
}

TOsResult TLinuxFileSystem::SetAttributes(const std::string& path, uint32_t attributes) {
  const uint32_t wanted = attributes & kSettableBits;
  struct statx sx{};
  if (!Statx(AT_FDCWD, path.c_str(), sx)) return LastError("statx");
  uint32_t ntfs = 0;
  const bool onNtfs = NtfsAttributesOf(VolumeKeyOf(sx), path, ntfs);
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
    if (!WriteNtfsAttributes(path, updated)) return LastError("setxattr");
    return TOsResult::Success();
  }
  return SetGenericAttributes(path, sx.stx_mode, wanted);
}

TOsResult TLinuxFileSystem::SetAttributesKnown(const std::string& path, uint32_t attributes,
                                               const TNativeState& known) {
  if (!known.Valid || S_ISLNK(known.Mode)) return SetAttributes(path, attributes);
  return SetGenericAttributes(path, known.Mode, attributes & kSettableBits, &known);
}

// Linux has no handle that could stand for the item without following or changing it, so the
// handle is the path: a missing item is reported by the first change made through it.
TOsResult TLinuxFileSystem::OpenItem(const std::string& path, std::unique_ptr<IItemHandle>& handle) {
  handle = std::make_unique<TItemHandle>(path);
  return TOsResult::Success();
}

TOsResult TLinuxFileSystem::SetTimes(IItemHandle& handle, const TFileTime* created, const TFileTime* accessed,
                                     const TFileTime* modified) {
  const std::string& path = handle.Path();
  bool writeCreated = false;
  if (created) {
    TFileTime stored;
    TOsResult r = StoredCreated(path, stored);
    if (!r) return r;
    if (stored != *created) {
      TFileTime ntfsCreated;
      if (!ReadNtfsCreated(path, ntfsCreated)) {
        return TOsResult::Failure(oserr::NotSupported, EOPNOTSUPP, "set created time");
      }
      writeCreated = true;
    }
  }
  if (writeCreated && !WriteNtfsCreated(path, *created)) return LastError("setxattr");
  if (accessed || modified) {
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (accessed) times[0] = {static_cast<time_t>(accessed->Seconds), static_cast<long>(accessed->Nanoseconds)};
    if (modified) times[1] = {static_cast<time_t>(modified->Seconds), static_cast<long>(modified->Nanoseconds)};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return LastError("utimensat");
  }
  return TOsResult::Success();
}

TOsResult TLinuxFileSystem::SetCompression(IItemHandle& handle, uint16_t format) {
  const std::string& path = handle.Path();
  if (format > 1) return TOsResult::Failure(oserr::InvalidParameter, EINVAL, "set compression");
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return LastError("lstat");
  if (S_ISLNK(st.st_mode)) return TOsResult::Failure(oserr::NotSupported, ELOOP, "set compression");
  uint32_t ntfs = 0;
  if (NtfsAttributesOf(path, ntfs)) {
    const uint32_t updated = format ? (ntfs | attr::Compressed) : (ntfs & ~attr::Compressed);
    if (updated == ntfs) return TOsResult::Success();
    if (!WriteNtfsAttributes(path, updated)) return LastError("setxattr");
    uint32_t check = 0;
    if (!ReadNtfsAttributes(path, check)) return LastError("getxattr");
    if ((check & attr::Compressed) != (updated & attr::Compressed)) {
      return TOsResult::Failure(oserr::NotSupported, EOPNOTSUPP, "set compression");
    }
    return TOsResult::Success();
  }
  TFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) {
    if (errno == ELOOP) return TOsResult::Failure(oserr::NotSupported, ELOOP, "open");
    return LastError("open");
  }
  int flags = 0;
  if (::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) return LastError("ioctl FS_IOC_GETFLAGS");
  const int updated = format ? (flags | FS_COMPR_FL) : (flags & ~FS_COMPR_FL);
  if (updated == flags) return TOsResult::Success();
  // ext2/3/4 keep the flag and report it, but compress nothing.
  struct statfs sf{};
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

TOsResult TLinuxFileSystem::Rename(const std::string& oldPath, const std::string& newPath) {
  return RenameNoReplace(oldPath, newPath);
}

std::string TLinuxFileSystem::LongPathName(const std::string& path) { return path; }

// ---- Renames ------------------------------------------------------------------------------------

namespace {

bool SameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the folder holds an entry spelled exactly `name` (byte for byte).
bool HasExactEntry(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return true;  // unknown: be safe and report a collision
  bool found = false;
  while (dirent* d = ::readdir(dir)) {
    if (name == d->d_name) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

TOsResult Exists(const char* operation) { return TOsResult::Failure(oserr::FileExists, EEXIST, operation); }

// A rename onto a name that the volume already resolves to the same item: on a case-insensitive
// volume that is a change of letter case, done through a temporary name.
TOsResult RenameOntoSameItem(const std::string& oldPath, const std::string& newPath, int (*step)(const char*, const char*)) {
  if (ParentFolder(oldPath) != ParentFolder(newPath) || HasExactEntry(ParentFolder(newPath), LastComponent(newPath))) {
    return Exists("renameat2");
  }
  std::string temp = TempNameBeside(oldPath);
  if (step(oldPath.c_str(), temp.c_str()) != 0) return LastError("renameat2");
  if (step(temp.c_str(), newPath.c_str()) != 0) {
    TOsResult r = LastError("renameat2");
    (void)step(temp.c_str(), oldPath.c_str());
    return r;
  }
  return TOsResult::Success();
}

int RenameStrict(const char* from, const char* to) { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); }

// For volumes without RENAME_NOREPLACE: check, then rename (files through link + unlink, which
// cannot replace).
int RenameChecked(const char* from, const char* to) {
  struct stat st{};
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (::lstat(from, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from, to) == 0) {
      if (::unlink(from) == 0) return 0;
      int error = errno;
      (void)::unlink(to);
      errno = error;
      return -1;
    }
    if (errno == EEXIST) return -1;
  }
  struct stat again{};
  if (::lstat(to, &again) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from, to);
}

}  // namespace

TOsResult RenameNoReplace(const std::string& oldPath, const std::string& newPath) {
  int (*step)(const char*, const char*) = RenameStrict;
  if (step(oldPath.c_str(), newPath.c_str()) == 0) return TOsResult::Success();
  if (errno == EINVAL) {
    // The volume refuses the flag (EINVAL also means "into itself"; the checked form reports that again).
    step = RenameChecked;
    if (step(oldPath.c_str(), newPath.c_str()) == 0) return TOsResult::Success();
  }
  int error = errno;
  if (error != EEXIST) return ErrnoResult("renameat2", error);
  struct stat from{}, to{};
  if (::lstat(oldPath.c_str(), &from) == 0 && ::lstat(newPath.c_str(), &to) == 0 && SameItem(from, to)) {
    return RenameOntoSameItem(oldPath, newPath, step);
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
  if (type == "ntfs" || type == "ntfs3" || type == "fuseblk.ntfs" || type == "fuseblk.ntfs-3g" || type == "fuse.ntfs-3g") {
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
  if (!Statx(AT_FDCWD, path.c_str(), sx)) return LastError("statx");
  const TVolumeKey volume = VolumeKeyOf(sx);
  if (RememberedVolumeName(volume, name)) return TOsResult::Success();
  uint32_t ntfs = 0;
  // ntfs-3g mounts show up as plain "fuseblk"; its attribute field identifies the volume.
  if (NtfsAttributesOf(volume, path, ntfs)) {
    name = "NTFS";
    RememberVolumeName(volume, name);
    return TOsResult::Success();
  }
  std::string type = MountType(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  if (type.empty()) {
    struct statfs sf{};
    if (::statfs(path.c_str(), &sf) != 0) return LastError("statfs");
    switch (static_cast<unsigned long>(sf.f_type)) {
      case 0xEF53: type = "ext4"; break;
      case 0x01021994: type = "tmpfs"; break;
      case 0x9123683E: type = "btrfs"; break;
      case 0x58465342: type = "xfs"; break;
      case 0x7366746E: type = "ntfs3"; break;
      case 0x4d44: type = "vfat"; break;
      default: type = "unknown"; break;
    }
  }
  name = WindowsName(type);
  // A FUSE volume that showed no NTFS field on this item may still be ntfs-3g: ask again.
  if (VolumeNtfsKind(volume, path) != TNtfsKind::Maybe || name == "NTFS") RememberVolumeName(volume, name);
  return TOsResult::Success();
}

}  // namespace posix

IFileSystem& SystemFileSystem() {
  static posix::TLinuxFileSystem fileSystem;
  return fileSystem;
}

}  // namespace fennrow
