// What the run journal records of an item as the write goes.

#include "item/URunJournalItem.h"

#include "core/UDebugLog.h"
#include "item/UItemData.h"
#include "item/URunContext.h"

namespace fennrow {

namespace {

constexpr const char* kCtx = "RunJournal";

TRunJournal* JournalOf(const TItemData& item) {
  return item.Journal.Sequence != 0 ? item.Context().Journal.get() : nullptr;
}

const std::string& PathNow(const TItemData& item) {
  return item.NameMoved ? item.Current.Path : item.Original.Path;
}

// Whether the item's state after the write is known without a look-up: the write set times (to
// the values it gave), the name, attributes it already had, and a photo date patched into the
// file itself, on a volume that stores times as given. Saves a system call per item on the
// common runs; anything else is looked up.
bool AfterKnown(const TItemData& item, bool succeeded) {
  // A folder is read before its entries are changed, which changes its modified time.
  if (!succeeded || !item.IsFile || item.OnNtfs || item.ReadOnlyCleared || (item.Touched & written::Compression))
    return false;
  if ((item.Touched & written::Attributes) && item.Current.Attributes != item.Original.Attributes)
    return false;
  return !item.ExifWritten || (item.ExifPatchedInPlace && !item.Backup);
}

// Whether the date written over this tag stays in the tag's own bytes, so that the tags as they
// were give the file back: the EXIF writer puts a date text into the slot of an old text with
// room for its 19 characters. Any other tag has its value moved, and the block's layout with it.
bool TakesDateInPlace(const TExifDateTag& tag) {
  constexpr uint16_t kAscii = 2;
  constexpr size_t kDateCharacters = 19;
  return tag.OverwrittenType == kAscii && tag.OverwrittenRaw.size() >= kDateCharacters;
}

// In place: an item's entry is reused by the next item, so its strings keep their room.
void KnownAfter(const TItemData& item, TJournalState& after) {
  after = item.Journal.Before;
  after.Path = PathNow(item);
  after.Id = item.Location.Id;
  if (item.CreatedWritten) after.Created = *item.CreatedWritten;
  if (item.AccessedWritten) after.Accessed = *item.AccessedWritten;
  if (item.ModifiedWritten) after.Modified = *item.ModifiedWritten;
  if (!after.HasBirthTime) after.Created = after.Modified;  // as a look-up reports it
}

void FillState(const TItemData& item, TJournalState& s) {
  s.Path = item.Original.Path;
  s.Id = item.Location.Id;
  s.IsFolder = !item.IsFile;
  s.Attributes = item.Original.Attributes;
  s.Native = item.Native;
  s.Created = item.RawCreated;
  s.Accessed = item.RawAccessed;
  s.Modified = item.RawModified;
  s.HasBirthTime = item.HasBirthTime;
  s.Size = item.IsFile ? item.Size : 0;
  s.StoredAttributesRead = item.StoredAttributesRead;
}

void FillState(const TFindData& data, const std::string& path, TJournalState& s) {
  s.Path = path;
  s.Id = data.Id;
  s.IsFolder = (data.Attributes & attr::Directory) != 0;
  s.Attributes = data.Attributes;
  s.Native = data.Native;
  s.Created = data.Created;
  s.Accessed = data.Accessed;
  s.Modified = data.Modified;
  s.HasBirthTime = data.HasBirthTime;
  s.Size = s.IsFolder ? 0 : data.Size;
  s.StoredAttributesRead = data.StoredAttributesRead;
}

}  // namespace

TJournalState JournalStateOf(const TFindData& data, const std::string& path) {
  TJournalState s;
  FillState(data, path, s);
  return s;
}

// Field by field, not through copies: an undo compares every item twice, and a copy of a state
// is a copy of its path. Every field of TJournalState is named here.
bool SameJournalState(const TJournalState& recorded, const TJournalState& now, TStateFieldsIgnored ignored) {
  if (!ignored.Path && recorded.Path != now.Path) return false;
  if (!ignored.Accessed && recorded.Accessed != now.Accessed) return false;
  if (!ignored.Modified && recorded.Modified != now.Modified) return false;
  if (recorded.Id != now.Id || recorded.IsFolder != now.IsFolder || recorded.Created != now.Created ||
      recorded.HasBirthTime != now.HasBirthTime || recorded.Size != now.Size)
    return false;
  if (recorded.StoredAttributesRead && now.StoredAttributesRead)
    return recorded.Attributes == now.Attributes && recorded.Native == now.Native;
  // What the permission bits and the item's kind give, read either way.
  constexpr uint32_t kAlwaysRead = attr::ReadOnly | attr::Directory | attr::ReparsePoint;
  return (recorded.Attributes & kAlwaysRead) == (now.Attributes & kAlwaysRead);
}

bool JournalBefore(TItemData& item) {
  TJournalEntry& entry = item.Journal;
  entry.Sequence = 0;
  entry.PhotoChange = false;
  entry.BackupFile.clear();
  entry.HasAfter = entry.Failed = false;
  TRunJournal* journal = item.Context().Journal.get();
  if (!journal) return true;
  FillState(item, entry.Before);
  if (journal->Before(entry)) return true;
  entry.Sequence = 0;
  LogWarning("Item not changed, its record could not be written to the run journal: " + item.Original.Path,
             kCtx);
  item.NoteReason("not changed: the run journal could not be written");
  return false;
}

bool JournalPhotoOriginal(TItemData& item) {
  TRunJournal* journal = JournalOf(item);
  if (!journal) return true;
  TJournalEntry& entry = item.Journal;
  entry.PhotoChange = true;
  bool sameLayout = true;
  for (size_t i = 0; i < 3; ++i) {
    const TExifDateTag& tag = item.ExifDates[i];
    entry.DateTags[i] = {tag.OverwrittenType, tag.OverwrittenRaw};
    if (tag.OverwrittenType != 0 && !TakesDateInPlace(tag)) sameLayout = false;
  }
  bool kept = journal->PhotoTags(entry);
  if (kept && item.Backup) {
    kept = journal->KeepBackup(entry, *item.Backup);
  } else if (kept && !sameLayout) {
    std::string original;
    kept = item.FileSystem().ReadWholeFileAt(item.Location, original).Ok() &&
           journal->KeepBackup(entry, original);
  }
  if (kept) return true;
  item.NoteReason("photo date not written: the run journal could not keep the photo's original");
  return false;
}

void JournalAfter(TItemData& item, bool succeeded) {
  TRunJournal* journal = JournalOf(item);
  if (!journal) return;
  TJournalEntry& entry = item.Journal;
  TJournalState& after = entry.After;
  if (AfterKnown(item, succeeded)) {
    KnownAfter(item, after);
  } else if (TFindData found; item.FileSystem().FindItemAt(item.Location, found)) {
    FillState(found, PathNow(item), after);
  } else {
    // Gone or replaced: an undo finds the item unlike this and leaves it alone.
    after = entry.Before;
  }
  entry.HasAfter = true;
  entry.Failed = !succeeded;
  journal->After(entry, after, !succeeded);
}

}  // namespace fennrow
