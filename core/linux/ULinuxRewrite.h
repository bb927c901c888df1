#pragma once
// The files a photo rewrite keeps beside the photo, and the routes that use them: a new file that
// takes the photo's name, or, where that would lose something (hard links, an owner a new file
// cannot be given), a journaled rewrite of the file itself. ULinuxRecovery repairs what a rewrite
// that was cut short (killed, power lost) left behind.
//
// Names, all hidden and ending in ".fw-….tmp": ".<base>.fw-<8 random>.tmp" for a new file, the
// new contents and the backup of a rewrite in place, and ".<base>.fw-intent.tmp" for the record
// that names them while the photo itself is being overwritten. A same-size change spread over
// several pages is patched in place under a record of the same name that holds, for each changed
// span, its old and its new bytes (no other file). <base> is the photo's name, or for
// a name too long to take a suffix, a prefix of it with a hash of the whole name.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/linux/ULinuxSupport.h"

namespace fennrow::posix {

// A photo's folder, opened once, and the photo's name in it: the steps of one rewrite all work
// relative to that folder.
struct TEntryRef {
  TFd Folder;
  std::string FolderPath;
  std::string Name;
  [[nodiscard]] std::string PathOf(const std::string& name) const;
};
[[nodiscard]] TOsResult OpenEntryRef(const std::string& path, TEntryRef& ref);
// Whether `name` in the folder is the item `st` describes (links are not followed).
[[nodiscard]] bool NameIs(const TEntryRef& at, const std::string& name, const struct stat& st);

// New contents described by what changes: the open file's bytes with [Offset, Offset + Removed)
// replaced by Data. The bytes that stay need not pass through memory.
struct TSplice {
  uint64_t Offset = 0, Removed = 0;
  std::string_view Data;
};
// Copies `count` bytes at `offset` of `from` to the current position of `to`; fails when `from`
// ends early.
[[nodiscard]] bool CopyRange(int from, uint64_t offset, uint64_t count, int to);
// Writes the first `size` bytes of `from` over the whole of `to` in one pass, and flushes it.
[[nodiscard]] bool Overwrite(int from, uint64_t size, int to);
// Fails, too, when the old file's size changed meanwhile.
[[nodiscard]] bool WriteSpliced(int from, uint64_t size, const TSplice& s, int to);

[[nodiscard]] std::string RewriteBase(std::string_view photo);
[[nodiscard]] std::string IntentName(std::string_view photo);
[[nodiscard]] std::string RandomLeftoverName(std::string_view photo);
struct TLeftoverName {
  std::string Base;
  bool IsIntent = false;
};
[[nodiscard]] bool ParseLeftoverName(std::string_view name, TLeftoverName& parsed);
// The photo name a base stands for; false for the hashed base of a long name.
[[nodiscard]] bool PhotoNameOfBase(const std::string& base, std::string& photo);

// What the intent record of a rewrite in place says.
struct TIntentRecord {
  std::string Photo, Old, New;  // names in the folder: the photo, its backup, its new contents
  uint64_t Device = 0, Inode = 0, OldSize = 0, NewSize = 0;
  TFileTime Accessed, Modified;  // the photo's times before the rewrite
};
[[nodiscard]] std::string FormatIntent(const TIntentRecord& record);
enum class TIntentText { Complete, Unfinished, Foreign };
// Unfinished: a record cut short while it was written (the photo was not touched yet); Foreign:
// not a record of ours at all.
[[nodiscard]] TIntentText ParseIntent(std::string_view text, TIntentRecord& record);

// One changed span of a same-size change: where it lies, its bytes as they are and as they are to be
// (of the same size).
struct TPatchSpan {
  uint64_t Offset = 0;
  std::string Old, New;
};
// A change is patched in place under a record only while the record stays small (it is read whole
// by a recovery); a larger one goes through a new file.
constexpr size_t kPatchSpanLimit = 64;
constexpr size_t kPatchByteLimit = 8 * 1024;  // changed bytes, all spans together

// What the record of a patch in place says.
struct TPatchRecord {
  std::string Photo;  // its name in the folder
  uint64_t Device = 0, Inode = 0, Size = 0;
  TFileTime Accessed, Modified;   // the photo's times before the patch
  std::vector<TPatchSpan> Spans;  // in file order, none overlapping
};
[[nodiscard]] std::string FormatPatchIntent(const TPatchRecord& record);
// As ParseIntent; the record of a rewrite is Foreign here, and a patch's record there.
[[nodiscard]] TIntentText ParsePatchIntent(std::string_view text, TPatchRecord& record);

// A new file of this rewrite, locked for as long as `fd` is open: the lock tells a recovery that
// runs meanwhile that the file is in use. Fails with SharingViolation when a recovery got there
// first.
[[nodiscard]] TOsResult CreateLeftover(const TEntryRef& at, const std::string& name, TFd& fd);
// The same under a fresh random name, returned in `name`.
[[nodiscard]] TOsResult CreateRandomLeftover(const TEntryRef& at, std::string& name, TFd& fd);
// Takes the lock of a leftover found on disk; false while its writer still works with it.
[[nodiscard]] bool LockLeftover(int fd);

// Gives the photo's name to the finished new file `temp` (kept open as `tempFd` until then), only
// while the name still refers to the file that was read (`st`, open as `fd`): a photo deleted or
// renamed meanwhile does not come back, and the new file is removed (FileNotFound; ItemChanged
// when another file has the name now).
[[nodiscard]] TOsResult ReplaceByRename(const TEntryRef& at, const std::string& temp, TFd& tempFd, int fd,
                                        const struct stat& st);
// Rewrites the open file `fd` itself: the new contents and a full backup are flushed beside it
// and an intent record names both before the file is overwritten in one pass, so that an
// interrupted rewrite can be repaired from the backup.
[[nodiscard]] TOsResult RewriteJournaled(const TEntryRef& at, int fd, const struct stat& st,
                                         const TSplice& splice);

// Patches the open file `fd` itself with a change that would take more than one write: the record
// of its spans is flushed before the first write and removed once the writes are flushed, so that
// an interrupted patch can be found and taken back. A failed write is taken back at once.
[[nodiscard]] TOsResult PatchJournaled(const TEntryRef& at, int fd, const struct stat& st,
                                       const std::vector<TPatchSpan>& spans);

// Repairs the rewrite the leftover or photo `name` belongs to (ULinuxRecovery).
[[nodiscard]] TOsResult RecoverEntry(const TEntryRef& at, const std::string& name,
                                     std::vector<TRecoveredRewrite>& found);
// Repairs the rewrite whose intent record is `intent`; appends what it did.
[[nodiscard]] TOsResult RecoverIntent(const TEntryRef& at, const std::string& intent,
                                      std::vector<TRecoveredRewrite>& found);

}  // namespace fennrow::posix
