#pragma once
// The platform layer: every operating-system service Fennrow uses, behind one interface.
// Nothing outside core/linux (and a later core/windows) calls POSIX or Linux functions directly,
// and nothing here exposes a POSIX type. Paths are UTF-8 (on Linux: any bytes, passed unchanged).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fennrow {

// Attribute bits keep the Windows values: profiles, the registry and the report store them.
namespace attr {
constexpr uint32_t ReadOnly = 1;
constexpr uint32_t Hidden = 2;
constexpr uint32_t System = 4;
constexpr uint32_t Directory = 16;
constexpr uint32_t Archive = 32;
constexpr uint32_t Normal = 128;
constexpr uint32_t Temporary = 256;
constexpr uint32_t ReparsePoint = 1024;
constexpr uint32_t Compressed = 2048;
constexpr uint32_t Offline = 4096;
constexpr uint32_t NotContentIndexed = 8192;
constexpr uint32_t Invalid = 0xFFFFFFFFu;
}  // namespace attr

// Error codes keep the Windows values that callers test.
namespace oserr {
constexpr uint32_t Success = 0;
constexpr uint32_t FileNotFound = 2;
constexpr uint32_t PathNotFound = 3;
constexpr uint32_t AccessDenied = 5;
constexpr uint32_t InvalidHandle = 6;
constexpr uint32_t NotEnoughMemory = 8;
constexpr uint32_t NoMoreFiles = 18;
constexpr uint32_t WriteFault = 29;
constexpr uint32_t ReadFault = 30;
constexpr uint32_t SharingViolation = 32;
constexpr uint32_t NotSupported = 50;
constexpr uint32_t FileExists = 80;
constexpr uint32_t InvalidParameter = 87;
constexpr uint32_t DiskFull = 112;
constexpr uint32_t InvalidName = 123;
constexpr uint32_t DirNotEmpty = 145;
constexpr uint32_t AlreadyExists = 183;
constexpr uint32_t Timeout = 1460;
constexpr uint32_t GenFailure = 31;
// The name no longer leads to the item that was found there (ERROR_FILE_INVALID).
constexpr uint32_t ItemChanged = 1006;
// The volume stores another time than the one given (it clamps the value to its range).
constexpr uint32_t TimeOutOfRange = 1901;
}  // namespace oserr

// Outcome of one platform call: a Windows-style code for the callers' tests, the native code and
// the failing operation for log lines.
struct TOsResult {
  uint32_t Code = oserr::Success;
  int NativeCode = 0;
  std::string Operation;  // e.g. "utimensat"; empty on success

  [[nodiscard]] bool Ok() const { return Code == oserr::Success; }
  explicit operator bool() const { return Ok(); }
  // "utimensat failed: error 5 (Permission denied)" — for log lines; empty on success.
  [[nodiscard]] std::string Describe() const;

  static TOsResult Success() { return {}; }
  static TOsResult Failure(uint32_t code, int native, std::string operation) {
    return {code, native, std::move(operation)};
  }
};

// A file-system time exactly as the volume keeps it: seconds and nanoseconds since
// 1970-01-01 00:00:00 UTC. Nanoseconds are kept so that a rollback restores times exactly.
struct TFileTime {
  int64_t Seconds = 0;
  uint32_t Nanoseconds = 0;  // 0 .. 999'999'999

  friend bool operator==(const TFileTime&, const TFileTime&) = default;
  friend auto operator<=>(const TFileTime&, const TFileTime&) = default;
};

// The Windows FILETIME count (100 ns since 1601-01-01 UTC) of a file time, and back.
// The conversion to ticks drops the nanoseconds below 100 ns; keep TFileTime for exact work.
[[nodiscard]] int64_t FileTimeToTicks(const TFileTime& t);
[[nodiscard]] TFileTime TicksToFileTime(int64_t ticks);

// What the platform layer needs to change an item without looking it up again, as a look-up or a
// listing found it; opaque to everyone else.
struct TNativeState {
  uint32_t Mode = 0;
  uint32_t StoredAttributes = 0;
  bool HasStoredAttributes = false;
  bool Valid = false;

  friend bool operator==(const TNativeState&, const TNativeState&) = default;
};

// The base of every interface whose realisations own an operating-system handle: such an object
// is never copied (a copy would close the handle twice), only owned (unique_ptr, shared_ptr).
class THandleOwner {
public:
  THandleOwner(const THandleOwner&) = delete;
  THandleOwner& operator=(const THandleOwner&) = delete;

protected:
  THandleOwner() = default;
  ~THandleOwner() = default;
};

// Which item a look-up found: the volume's number and the item's number on it (device and inode
// on Linux, volume serial and file index on Windows). A name that now gives another identity
// leads to another item than the one found.
struct TFileId {
  uint64_t Volume = 0;
  uint64_t Index = 0;  // 0: not known

  [[nodiscard]] bool Known() const { return Index != 0; }
  friend bool operator==(const TFileId&, const TFileId&) = default;
};

// An open folder. The items in it are found and changed relative to it, so that a folder or a
// link put in place of one of the folders above meanwhile cannot lead a change elsewhere.
class IFolderHandle : private THandleOwner {
 public:
  virtual ~IFolderHandle() = default;
  [[nodiscard]] virtual const std::string& Path() const = 0;  // as it was opened; for log lines
  [[nodiscard]] virtual const TFileId& Id() const = 0;
};

// Where an item is: an entry of an open folder, or (no folder) a path. The last component is
// never followed when it is a link. With a known Id, an item found there with another identity
// is refused with ItemChanged instead of being read or changed.
struct TItemLocation {
  std::shared_ptr<IFolderHandle> Folder;
  std::string Name;  // the entry's name in Folder; the whole path when Folder is null
  TFileId Id;

  [[nodiscard]] static TItemLocation ByPath(std::string path) { return {nullptr, std::move(path), {}}; }
  // Folder path + "/" + Name, or the path; for log lines and path-based calls.
  [[nodiscard]] std::string Path() const;
};

// What a walk's own work on an entry found ahead of the entry's turn (see IEntryWork).
struct TEntryExtra {
  virtual ~TEntryExtra() = default;
};

class IItemHandle;

// One directory entry or one looked-up item (links are never followed).
struct TFindData {
  std::string Name;         // last path component, as the file system spells it
  uint32_t Attributes = 0;  // attr:: bits; Directory and ReparsePoint reported
  uint64_t Size = 0;        // files only
  TFileTime Created;        // birth time; equals Modified when the volume keeps none
  TFileTime Accessed;
  TFileTime Modified;
  bool HasBirthTime = false;
  uint64_t LinkCount = 1;
  TFileId Id;
  // A FIFO, socket or device node (or what ntfs-3g shows of a tiny System file): its contents
  // are never opened, since opening one may block or act on a device.
  bool Special = false;
  bool HasItemData = false;  // everything above was read, not only Name and the kind bits
  // Attributes holds the bits a volume keeps apart from the permission bits (Hidden, System,
  // Archive, ...) too; false when the walk did not want them (IEntryWork::WantsStoredAttributes).
  bool StoredAttributesRead = true;
  TNativeState Native;
  std::shared_ptr<const TEntryExtra> Extra;  // from the walk's IEntryWork, when it had any to do
  // The item itself, opened when the listing read it (TListing::ReadAheadOpened): the very item
  // listed, whatever its name leads to by the time it is changed. May be null.
  std::shared_ptr<IItemHandle> Opened;
};

// Reading a walk wants done for the entries of a listing that reads ahead, on its worker threads,
// once an entry's item data is read: the result travels with the entry. It runs at the moment the
// entry's data is read, under the same rules, and must only read (a change of the item by the
// walk comes later, at the entry's turn). Called from several threads at once.
class IEntryWork {
 public:
  virtual ~IEntryWork() = default;
  // Null when there is nothing to carry; an exception counts as nothing.
  [[nodiscard]] virtual std::shared_ptr<const TEntryExtra> Run(const std::string& path,
                                                               const TFindData& entry) = 0;
  // Whether the entries read ahead need the attribute bits kept apart from the permission bits
  // (where a volume keeps all its bits in one field, NTFS, they come with the rest anyway).
  // Without them they are still read for a read-only item, since a change of its times clears
  // and restores its read-only bit, which writes them.
  [[nodiscard]] virtual bool WantsStoredAttributes() const { return true; }
};

class IFolderEnum : private THandleOwner {
 public:
  virtual ~IFolderEnum() = default;
  // The next entry ("." and ".." are never returned); NoMoreFiles at the end.
  [[nodiscard]] virtual TOsResult Next(TFindData& entry) = 0;
};

// What a folder listing gives with each entry (see IFileSystem::ListFolder).
enum class TListing {
  Items,     // the item data of every entry, read at the caller's turn
  // The name and the Directory and ReparsePoint bits only (Normal for anything else), whether it
  // is a special file, and the Id of an entry that is no folder (as the listing numbers it).
  Names,
  ReadAhead,       // item data read shortly before the caller asks, where it may be (see ListFolder)
  ReadAheadOpened  // the same, each entry read ahead also opened for changes (TFindData::Opened)
};

// One item, opened for changes of its times, attributes and compression. It stays the item that
// was opened whatever happens to its name meanwhile; opening never follows a symbolic link.
class IItemHandle : private THandleOwner {
 public:
  virtual ~IItemHandle() = default;
  [[nodiscard]] virtual const std::string& Path() const = 0;  // for log lines
};

// Reading a file's bytes in pieces, so a reader can stop before the image data.
class IReadFile : private THandleOwner {
 public:
  virtual ~IReadFile() = default;
  [[nodiscard]] virtual uint64_t Size() const = 0;
  // Reads up to `count` bytes at `offset`; `got` receives how many were read (short at the end).
  [[nodiscard]] virtual TOsResult ReadAt(uint64_t offset, void* buffer, size_t count, size_t& got) = 0;
  // The file's modified time as of opening, where the file system gives it with the handle
  // (saves a look-up); false otherwise.
  [[nodiscard]] virtual bool ModifiedTime(TFileTime& time) const {
    (void)time;
    return false;
  }
  // The identity of the file opened, where the file system gives it with the handle.
  [[nodiscard]] virtual TFileId Id() const { return {}; }
};

// A file opened to be read and then changed in place through the same handle.
class IPatchFile : public IReadFile {
 public:
  // IFileSystem::PatchFileContents on this file.
  [[nodiscard]] virtual TOsResult Patch(uint64_t offset, std::string_view expected, std::string_view data,
                                        bool& matched) = 0;
  // After a Patch that matched: the change was written into this very file (its identity, birth
  // time and streams are as they were), not into a new file put in its place.
  [[nodiscard]] virtual bool PatchedInPlace() const { return false; }
};

// What became of a photo rewrite that was cut short (killed, power lost), found by its leftovers.
enum class TRecoveryOutcome {
  Cleaned,   // the photo was intact; the leftovers are removed
  Restored,  // the photo was torn: its old contents are back from the backup, the leftovers removed
  Busy,      // a rewrite that is still running owns the leftovers: left alone
  Kept,      // could not be repaired or told safe to remove: left as found (Detail says why)
};
struct TRecoveredRewrite {
  std::string Path;  // the photo, or the leftover itself when no photo is concerned
  TRecoveryOutcome Outcome = TRecoveryOutcome::Cleaned;
  std::string Detail;
};

// Whether a folder entry's name is one of the photo rewrite's own files (".<name>.fw-….tmp"):
// never an item of a walk.
[[nodiscard]] bool IsRewriteLeftover(std::string_view name);

// The file-system operations of the engine. Virtual so that tests can wrap the real one and make
// the N-th call of an operation fail. The engine reaches every item it walks through its folder's
// handle (the ...At calls); the calls by path are for selected items and the program's own use.
class IFileSystem {
 public:
  virtual ~IFileSystem() = default;

  // One item's data; FileNotFound/PathNotFound when it does not exist.
  [[nodiscard]] virtual TOsResult FindItemAt(const TItemLocation& at, TFindData& data) = 0;
  // A folder to list and to reach its entries through. Never a link: a link gives PathNotFound,
  // another item than `at.Id` ItemChanged.
  [[nodiscard]] virtual TOsResult OpenFolderAt(const TItemLocation& at,
                                               std::shared_ptr<IFolderHandle>& folder) = 0;
  // The folder that holds the item at `path`, as the path names it: links on the way there are
  // followed, as a path given by the user means; the item itself is `name` in it. NotSupported
  // for a path without a folder ("/").
  [[nodiscard]] virtual TOsResult OpenParentFolder(const std::string& path,
                                                   std::shared_ptr<IFolderHandle>& folder,
                                                   std::string& name) = 0;
  // Enumerates the folder's entries in file-system order; an unreadable folder gives AccessDenied.
  // With ReadAhead an entry comes with its item data read (HasItemData) shortly before the caller
  // asks for it, or with its name and kind bits only (a folder, an item with several hard links,
  // one that could not be read), which the caller then reads itself at its turn. Nothing past a
  // folder entry is read before the caller comes back for the next entry, so a walk that
  // descends into that folder first never sees stale data. `work`, when given, runs on each
  // entry read ahead. An entry may be gone by the time the caller reads it.
  [[nodiscard]] virtual TOsResult ListFolder(IFolderHandle& folder, TListing kind,
                                             std::unique_ptr<IFolderEnum>& folderEnum,
                                             IEntryWork* work = nullptr) = 0;
  // Opens the item for changes; another item than `at.Id` gives ItemChanged.
  [[nodiscard]] virtual TOsResult OpenItemAt(const TItemLocation& at,
                                             std::unique_ptr<IItemHandle>& handle) = 0;

  // The settable bits are ReadOnly, Hidden, System, Archive, Temporary, Offline, NotContentIndexed
  // (Normal = none of them); the others are ignored. On NTFS the volume's own attribute field is
  // written, elsewhere read-only maps to the write permission bits and the rest to user.DOSATTRIB.
  // `known`: the item's state as read moments ago and not changed since, which the platform may
  // work from instead of looking it up again.
  [[nodiscard]] virtual TOsResult SetAttributes(IItemHandle& handle, uint32_t attributes,
                                                const TNativeState* known = nullptr) = 0;
  // Puts back the attributes an item had when `native` was read of it: the raw stored form (the
  // permission bits and the stored attribute word, or its absence) where the platform keeps one,
  // else `attributes` as SetAttributes writes them. Used to undo a run exactly.
  [[nodiscard]] virtual TOsResult RestoreNativeState(IItemHandle& handle, uint32_t attributes,
                                                     const TNativeState& native) {
    (void)native;
    return SetAttributes(handle, attributes);
  }
  // Sets the times that are given (nullptr keeps one) and reads them back. A created time equal
  // to the stored birth time is a no-op; a different one on a volume that cannot store it fails
  // with NotSupported; a time the volume stores otherwise (clamped to its range) TimeOutOfRange.
  [[nodiscard]] virtual TOsResult SetTimes(IItemHandle& handle, const TFileTime* created,
                                           const TFileTime* accessed, const TFileTime* modified) = 0;
  // format: 0 = none, 1 = default compression.
  [[nodiscard]] virtual TOsResult SetCompression(IItemHandle& handle, uint16_t format) = 0;
  // Renames the entry within its folder (`newName`: a whole path when `at` has no folder). Never
  // replaces an existing item (FileExists/AlreadyExists); a change of letter case only works.
  [[nodiscard]] virtual TOsResult RenameAt(const TItemLocation& at, const std::string& newName) = 0;
  // Waits a short while at most until the volume has done what this thread's renames and
  // replacements left it to do once the items' handles are closed: a FUSE volume removes then
  // the names it kept for items open at their rename, which changes their folder. Called with
  // those handles closed, before a folder is changed or its state recorded. False when some is
  // left (another program holds the item open).
  virtual bool SettleRenames() { return true; }

  // The same by path, for items that are not reached through a walk.
  [[nodiscard]] TOsResult FindItem(const std::string& path, TFindData& data) {
    return FindItemAt(TItemLocation::ByPath(path), data);
  }
  [[nodiscard]] TOsResult OpenFolder(const std::string& folder, std::unique_ptr<IFolderEnum>& folderEnum) {
    return OpenListing(folder, TListing::Items, folderEnum, nullptr);
  }
  [[nodiscard]] TOsResult OpenFolderNames(const std::string& folder,
                                          std::unique_ptr<IFolderEnum>& folderEnum) {
    return OpenListing(folder, TListing::Names, folderEnum, nullptr);
  }
  [[nodiscard]] TOsResult OpenFolderItems(const std::string& folder, std::unique_ptr<IFolderEnum>& folderEnum,
                                          IEntryWork* work = nullptr) {
    return OpenListing(folder, TListing::ReadAhead, folderEnum, work);
  }
  // attr::Invalid when the path does not exist.
  [[nodiscard]] uint32_t GetAttributes(const std::string& path);
  [[nodiscard]] TOsResult SetAttributes(const std::string& path, uint32_t attributes);
  [[nodiscard]] TOsResult OpenItem(const std::string& path, std::unique_ptr<IItemHandle>& handle) {
    return OpenItemAt(TItemLocation::ByPath(path), handle);
  }
  [[nodiscard]] TOsResult Rename(const std::string& oldPath, const std::string& newPath) {
    return RenameAt(TItemLocation::ByPath(oldPath), newPath);
  }

  // "NTFS", "ext4", "tmpfs", … for the volume holding the path.
  [[nodiscard]] virtual TOsResult VolumeFileSystemName(const std::string& path, std::string& name) = 0;
  // Short (8.3) components expanded; identity where there are none.
  [[nodiscard]] virtual std::string LongPathName(const std::string& path) = 0;

  // Alternate data streams; on Linux the item's user.* extended attributes (full names).
  [[nodiscard]] virtual TOsResult ListStreams(const std::string& path, std::vector<std::string>& names) = 0;
  [[nodiscard]] virtual TOsResult ReadStream(const std::string& path, const std::string& name,
                                             std::string& data) = 0;
  [[nodiscard]] virtual TOsResult WriteStream(const std::string& path, const std::string& name,
                                              const std::string& data) = 0;
  // The same through the item's folder handle (as the whole-file ...At calls below); the defaults
  // go by path.
  [[nodiscard]] virtual TOsResult ListStreamsAt(const TItemLocation& at, std::vector<std::string>& names) {
    return ListStreams(at.Path(), names);
  }
  [[nodiscard]] virtual TOsResult ReadStreamAt(const TItemLocation& at, const std::string& name,
                                               std::string& data) {
    return ReadStream(at.Path(), name, data);
  }
  [[nodiscard]] virtual TOsResult WriteStreamAt(const TItemLocation& at, const std::string& name,
                                                const std::string& data) {
    return WriteStream(at.Path(), name, data);
  }

  // Whole-file access for the photo reader and writer.
  [[nodiscard]] virtual TOsResult OpenRead(const std::string& path, std::unique_ptr<IReadFile>& file) = 0;
  [[nodiscard]] virtual TOsResult ReadWholeFile(const std::string& path, std::string& data) = 0;
  // Replaces a file's contents crash-safely: at every moment the path holds either the complete
  // old or the complete new contents, or — for a file rewritten in place (hard links, an owner a
  // new file cannot be given) — a state that RecoverRewrite puts back to the old one. Permissions,
  // owner, extended attributes (streams) and hard links are kept; times are not (the caller
  // restores them). Identical contents write nothing; a small same-size change is written in
  // place (inode and birth time kept): inside one page with one write, over more pages under a
  // record of its old and new bytes that RecoverRewrite uses to take an interrupted patch back. A
  // file that is no longer at its path when the change would land (deleted, renamed) is left
  // alone: FileNotFound.
  [[nodiscard]] virtual TOsResult ReplaceFileContents(const std::string& path, const std::string& data) = 0;
  // Puts `data` in place of the bytes at `offset` when they still hold `expected` (the sizes may
  // differ), as safely as ReplaceFileContents; `matched` is false, and nothing is written, when
  // they do not. The default reads the whole file and replaces it.
  [[nodiscard]] virtual TOsResult PatchFileContents(const std::string& path, uint64_t offset,
                                                    std::string_view expected, std::string_view data,
                                                    bool& matched);
  // Opens a file for reading and patching with one handle (one open for a photo's date change).
  // The default gives NotSupported: the caller then reads and patches by path.
  [[nodiscard]] virtual TOsResult OpenPatch(const std::string& path, std::unique_ptr<IPatchFile>& file) {
    file.reset();
    (void)path;
    return TOsResult::Failure(oserr::NotSupported, 0, "OpenPatch");
  }
  // Opening a file for reading or patching through its folder's handle; the defaults go by path.
  // Never a special file: one is refused with AccessDenied, unopened.
  [[nodiscard]] virtual TOsResult OpenReadAt(const TItemLocation& at, std::unique_ptr<IReadFile>& file) {
    return OpenRead(at.Path(), file);
  }
  [[nodiscard]] virtual TOsResult OpenPatchAt(const TItemLocation& at, std::unique_ptr<IPatchFile>& file) {
    return OpenPatch(at.Path(), file);
  }
  // The whole-file calls above through the item's folder handle, with the same safety; another
  // item than `at.Id` found there gives ItemChanged and is neither read nor changed. The defaults
  // go by path.
  [[nodiscard]] virtual TOsResult ReadWholeFileAt(const TItemLocation& at, std::string& data) {
    return ReadWholeFile(at.Path(), data);
  }
  [[nodiscard]] virtual TOsResult ReplaceFileContentsAt(const TItemLocation& at, const std::string& data) {
    return ReplaceFileContents(at.Path(), data);
  }
  [[nodiscard]] virtual TOsResult PatchFileContentsAt(const TItemLocation& at, uint64_t offset,
                                                      std::string_view expected, std::string_view data,
                                                      bool& matched) {
    return PatchFileContents(at.Path(), offset, expected, data, matched);
  }
  // Reading the contents of an item a listing opened (TFindData::Opened): the very item listed,
  // whatever its name leads to now; the file keeps the handle. Never a special file
  // (AccessDenied); NotSupported where the handle cannot be read through.
  [[nodiscard]] virtual TOsResult OpenReadItem(const std::shared_ptr<IItemHandle>& handle,
                                               std::unique_ptr<IReadFile>& file) {
    (void)handle;
    file.reset();
    return TOsResult::Failure(oserr::NotSupported, 0, "OpenReadItem");
  }
  // Repairs the interrupted rewrite that `path` — a photo, or a leftover beside one — belongs to,
  // and says what it found (nothing: an empty list). For a photo without leftovers this is one
  // look-up.
  [[nodiscard]] virtual TOsResult RecoverRewrite(const std::string& path, std::vector<TRecoveredRewrite>& found) {
    (void)path;
    found.clear();
    return TOsResult::Success();
  }
  // The same for the entry `at` (`at.Id` is not checked: a record names the photo it may act on),
  // its folder reached through its handle: a link put in place of that folder or of one above
  // leads the repair nowhere. The default goes by path.
  [[nodiscard]] virtual TOsResult RecoverRewriteAt(const TItemLocation& at,
                                                   std::vector<TRecoveredRewrite>& found) {
    return RecoverRewrite(at.Path(), found);
  }
  // A file replaced through a new one is complete on disk before it takes the name; making the
  // renames themselves durable is left to this call, which a run makes before it reports its end.
  [[nodiscard]] virtual TOsResult FlushPendingChanges() { return TOsResult::Success(); }

 private:
  TOsResult OpenListing(const std::string& folder, TListing kind, std::unique_ptr<IFolderEnum>& folderEnum,
                        IEntryWork* work);
};

// The real file system of this machine. Process-wide, thread-safe, never null.
[[nodiscard]] IFileSystem& SystemFileSystem();

// ---- Everything else the program needs from the operating system --------------------------

namespace platform {

constexpr char PathDelimiter = '/';

// A civil date and time, no zone.
struct TCivilTime {
  int Year = 1970, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
  friend bool operator==(const TCivilTime&, const TCivilTime&) = default;
};

// The layer's own start-up check (on Linux: the kernel features relied on: statx, renameat2).
[[nodiscard]] bool SystemSupported();

[[nodiscard]] std::string GetEnv(const std::string& name);  // empty when unset
[[nodiscard]] std::string ExecutablePath();
[[nodiscard]] int ProcessId();
[[nodiscard]] uint64_t TickCountMs();  // milliseconds since boot
[[nodiscard]] TFileTime NowUtc();
[[nodiscard]] bool RandomBytes(void* buffer, size_t count);  // from the system's secure source

// UTC seconds since 1970 <-> local civil time with the zone rules in force on that date.
[[nodiscard]] bool UtcToLocal(int64_t unixSeconds, TCivilTime& local);
// The same local time as seconds since 1970-01-01 00:00 local time.
// `count` values at once (the zone is looked at once); false when one could not be converted.
[[nodiscard]] bool UtcToLocalSeconds(const int64_t* unixSeconds, int64_t* localSeconds, size_t count);
// A local time in the spring-forward gap maps forward past the gap; one in the autumn overlap
// takes the earlier (daylight-saving) instant.
[[nodiscard]] bool LocalToUtc(const TCivilTime& local, int64_t& unixSeconds);

// While one is alive, the conversions above take the zone as each thread last saw it, without
// looking at TZ again: a run converts the times of every item, and nothing changes TZ under it.
// Outside, a change of TZ is followed at the next conversion.
class TZonePin {
 public:
  TZonePin();
  ~TZonePin();
  TZonePin(const TZonePin&) = delete;
  TZonePin& operator=(const TZonePin&) = delete;
};

// The user's LC_TIME formats.
[[nodiscard]] std::string FormatLocaleShortDate(const TCivilTime& t);  // %x
[[nodiscard]] std::string FormatLocaleLongTime(const TCivilTime& t);   // %X (12-hour locales: with AM/PM)
[[nodiscard]] bool Is24HourClock();  // true unless the locale's time format is a 12-hour one
[[nodiscard]] std::string LocaleAmPmDesignator(const TCivilTime& t);  // "AM"/"PM" or empty

// Folders.
[[nodiscard]] std::string TempFolder();     // TEMP, else $XDG_CACHE_HOME or ~/.cache; never a shared /tmp
[[nodiscard]] std::string ConfigFolder();   // $XDG_CONFIG_HOME or ~/.config
[[nodiscard]] std::string DesktopFolder();  // XDG_DESKTOP_DIR (user-dirs.dirs) or ~/Desktop; empty on failure
[[nodiscard]] std::string DataHomeFolder(); // $XDG_DATA_HOME or ~/.local/share
[[nodiscard]] std::string StateFolder();    // $XDG_STATE_HOME or ~/.local/state
// The system's search lists: $XDG_DATA_DIRS (else /usr/local/share, /usr/share) and $XDG_CONFIG_DIRS
// (else /etc/xdg); entries that are not absolute paths are left out.
[[nodiscard]] std::vector<std::string> DataFolders();
[[nodiscard]] std::vector<std::string> ConfigFolders();
[[nodiscard]] std::string CurrentFolder();  // empty on failure
// The path with every symbolic link resolved; the path itself when that fails (a missing item).
[[nodiscard]] std::string ResolvedPath(const std::string& path);
// Removes a file or a link, never a folder; FileNotFound when there is none.
[[nodiscard]] TOsResult RemoveFile(const std::string& path);
// Removes a folder only when it is empty (DirNotEmpty otherwise).
[[nodiscard]] TOsResult RemoveEmptyFolder(const std::string& path);
// Sets or clears the execute permission wherever the item is readable (owner, group, others).
[[nodiscard]] TOsResult SetExecutable(const std::string& path, bool executable);
// Creates the folder and missing parents; new folders are readable by their owner only when ownerOnly.
[[nodiscard]] TOsResult CreateDirectories(const std::string& path, bool ownerOnly);
[[nodiscard]] bool PathExists(const std::string& path);  // without following a final link

// A file opened for appending, never through a symbolic link, created owner-only.
class IAppendFile : private THandleOwner {
 public:
  virtual ~IAppendFile() = default;
  [[nodiscard]] virtual bool Write(const std::string& data) = 0;  // all or false
  [[nodiscard]] virtual bool Flush() = 0;
};
[[nodiscard]] TOsResult OpenAppendFile(const std::string& path, std::unique_ptr<IAppendFile>& file);

// Writes a whole file atomically: temporary file beside it, flush, rename over.
[[nodiscard]] TOsResult WriteFileAtomic(const std::string& path, const std::string& data);
// The same for a file written in pieces: the pieces go to a new owner-only temporary file beside
// the path; Commit flushes it and renames it over the path (a replaced file's permission bits
// kept), so the path holds the old file or the whole new one. A failed step, or destruction
// without Commit, removes the temporary file.
class IAtomicFile : private THandleOwner {
public:
  virtual ~IAtomicFile() = default;
  [[nodiscard]] virtual TOsResult Write(std::string_view data) = 0;
  [[nodiscard]] virtual TOsResult Commit() = 0;
};
[[nodiscard]] TOsResult CreateAtomicFile(const std::string& path, std::unique_ptr<IAtomicFile>& file);
[[nodiscard]] TOsResult ReadTextFile(const std::string& path, std::string& data);
// What tells one state of a file from the next (any write or replace changes it), by one look-up.
struct TFileVersion {
  uint64_t Device = 0, Inode = 0, Size = 0;
  TFileTime Modified, Changed;
  friend bool operator==(const TFileVersion&, const TFileVersion&) = default;
};
[[nodiscard]] TOsResult FileVersion(const std::string& path, TFileVersion& version);
// Renames a file aside (used for a corrupt settings file); never replaces.
[[nodiscard]] TOsResult MoveAside(const std::string& path, const std::string& newPath);

// ---- Private records (the run journal): the user's own, owner-only, never reached through a link.

// What a check of a private file or folder found.
enum class TPrivateCheck { Ok, Missing, Link, NotOwned, WrongKind };
// Checks the item at `path` itself (a final link is not followed, and is Link).
[[nodiscard]] TPrivateCheck CheckPrivateItem(const std::string& path, bool folder);
// Creates the folder owner-only (missing parents too), or accepts the user's own folder there and
// makes it owner-only; AccessDenied for a link or another user's folder.
[[nodiscard]] TOsResult CreatePrivateFolder(const std::string& path);
// The entry names of a private folder ("." and ".." left out); AccessDenied as above.
[[nodiscard]] TOsResult ListPrivateFolder(const std::string& path, std::vector<std::string>& names);
// A private file whole; AccessDenied for a link, another user's file or not a regular file.
[[nodiscard]] TOsResult ReadPrivateFile(const std::string& path, std::string& data);
// Up to `count` bytes of it from `offset`, and its whole size.
[[nodiscard]] TOsResult ReadPrivateFileRange(const std::string& path, uint64_t offset, size_t count,
                                             std::string& data, uint64_t& fileSize);
// A new owner-only file with `data`, flushed to the disk; FileExists when the name is taken.
[[nodiscard]] TOsResult WritePrivateFile(const std::string& path, std::string_view data);
// Gives a private file its name, never replacing one (FileExists), the folder flushed after.
[[nodiscard]] TOsResult PublishPrivateFile(const std::string& from, const std::string& to);
// Removes a file or link, or a folder with the files in it; never follows a link.
[[nodiscard]] TOsResult RemovePrivateItem(const std::string& path);

// A new owner-only file that records are appended to. Each Append reaches the kernel before it
// returns (a process killed afterwards loses nothing of it) without a system call on most
// appends; Sync puts what was appended on the disk, and so does a background flush every
// `flushIntervalMs` (0: none) while appends come. The file is grown ahead in large steps, its room
// taken then, so that a full disk fails an Append instead of a later write.
class IRecordFile : private THandleOwner {
public:
  virtual ~IRecordFile() = default;
  [[nodiscard]] virtual TOsResult Append(std::string_view data) = 0;
  [[nodiscard]] virtual TOsResult Sync() = 0;
  // Syncs and cuts the file to what was appended; nothing can be appended afterwards.
  [[nodiscard]] virtual TOsResult Close() = 0;
  [[nodiscard]] virtual uint64_t Size() const = 0;  // bytes appended
};
// FileExists when the name is taken. The file is locked while it is open for appending; its name
// is not flushed (see PublishPrivateFile).
[[nodiscard]] TOsResult CreateRecordFile(const std::string& path, uint32_t flushIntervalMs,
                                         std::unique_ptr<IRecordFile>& file);
// Whether a process (this one or another) still has the record file open for appending.
[[nodiscard]] bool RecordFileInUse(const std::string& path);

// An exclusive inter-process lock on a lock file, released when the object is destroyed.
class IFileLock : private THandleOwner {
 public:
  virtual ~IFileLock() = default;
};
[[nodiscard]] TOsResult LockFile(const std::string& lockPath, std::unique_ptr<IFileLock>& lock);

// Named shared memory and named events for the shell hand-off. Names are the Windows names
// ("Local\FWDATA_Map_{…}"); the layer maps "Local\" to a per-user name. Objects that do not belong
// to the current user are rejected (AccessDenied).
class ISharedMemory : private THandleOwner {
 public:
  virtual ~ISharedMemory() = default;
  [[nodiscard]] virtual const uint8_t* Data() const = 0;
  [[nodiscard]] virtual uint8_t* MutableData() = 0;  // nullptr for a read-only view
  // The mapped region's size: a whole number of pages, not the payload size.
  [[nodiscard]] virtual size_t Size() const = 0;
};
// Creates a new owner-only mapping of at least `size` bytes (fails when the name exists).
[[nodiscard]] TOsResult CreateSharedMemory(const std::string& name, size_t size,
                                           std::unique_ptr<ISharedMemory>& shm);
// An object that opens but cannot be mapped (empty, say) gives a view whose Data() is nullptr.
[[nodiscard]] TOsResult OpenSharedMemoryReadOnly(const std::string& name,
                                                 std::unique_ptr<ISharedMemory>& shm);
[[nodiscard]] TOsResult RemoveSharedMemory(const std::string& name);

class INamedEvent : private THandleOwner {
 public:
  virtual ~INamedEvent() = default;
  [[nodiscard]] virtual bool Set() = 0;
  // True when signalled within the time, false on timeout.
  [[nodiscard]] virtual bool Wait(uint32_t timeoutMs) = 0;
};
[[nodiscard]] TOsResult CreateNamedEvent(const std::string& name, std::unique_ptr<INamedEvent>& event);
[[nodiscard]] TOsResult OpenNamedEvent(const std::string& name, std::unique_ptr<INamedEvent>& event);
[[nodiscard]] TOsResult RemoveNamedEvent(const std::string& name);

// A started child process.
class IProcess : private THandleOwner {
 public:
  virtual ~IProcess() = default;
  // True once the process has ended; exitCode then holds its status.
  [[nodiscard]] virtual bool HasExited(int& exitCode) = 0;
};
// Starts `program` with `args` (no shell involved).
[[nodiscard]] TOsResult StartProcess(const std::string& program, const std::vector<std::string>& args,
                                     std::unique_ptr<IProcess>& process);

// Whether standard error is a terminal (for the command-line runner's progress line).
[[nodiscard]] bool StdErrIsTerminal();

}  // namespace platform
}  // namespace fennrow
