#include "engine/UUndoItem.h"

#include <cstdio>
#include <exception>
#include <tuple>

#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "item/UItemData.h"
#include "item/UPhotoDate.h"
#include "item/URunContext.h"
#include "metadata/UImgInfo.h"

namespace fennrow {

namespace {

constexpr char kContext[] = "UndoJournalRun";

std::string StepReason(const char* what, const TOsResult& r) {
  return std::string(what) + " failed: " + r.Describe();
}

// The attributes alone, compared as the journal compares states (the bits kept apart from the
// permission bits only where both states read them).
bool SameAttributes(const TJournalState& found, const TJournalState& expected) {
  TJournalState a = expected, b = expected;
  b.Attributes = found.Attributes;
  b.Native = found.Native;
  b.StoredAttributesRead = found.StoredAttributesRead;
  return SameJournalState(a, b);
}

// Reading an item (a file manager's listing, a viewer) moves its access time on: that is no
// change. A folder's may also go back: ntfs-3g keeps the move a listing makes in memory only, and
// drops it when it lets the folder go from its cache, so the time the run saw may not last.
bool AccessedAsLeft(const TJournalState& found, const TJournalState& expected) {
  return expected.IsFolder || found.Accessed >= expected.Accessed;
}

std::string TimeText(const TFileTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%lld.%09u", static_cast<long long>(t.Seconds), t.Nanoseconds);
  return text;
}

}  // namespace

bool SameItemState(const TJournalState& found, const TJournalState& expected, bool ignoreModified) {
  // The name alone: the folders above may have other names in a simulation.
  if (!AccessedAsLeft(found, expected) || FileNameIn(found.Path) != FileNameIn(expected.Path)) return false;
  return SameJournalState(expected, found, {.Path = true, .Accessed = true, .Modified = ignoreModified});
}

std::string StateDifference(const TJournalState& found, const TJournalState& expected) {
  // A time that differs is given as found and as the run left it, which tells who changed it.
  const auto times = [](const TFileTime& now, const TFileTime& then) {
    return " " + TimeText(now) + ", the run left " + TimeText(then);
  };
  const std::tuple<bool, const char*, std::string> checks[] = {
      {found.Id == expected.Id, "identity", {}},
      {SameAttributes(found, expected), "attributes", {}},
      {found.Created == expected.Created, "created time", times(found.Created, expected.Created)},
      {AccessedAsLeft(found, expected), "accessed time", times(found.Accessed, expected.Accessed)},
      {found.Modified == expected.Modified, "modified time", times(found.Modified, expected.Modified)},
      {found.Size == expected.Size, "size", {}},
      {ExtractFileName(found.Path) == ExtractFileName(expected.Path), "name", {}},
  };
  std::string text;
  for (const auto& [same, what, detail] : checks) {
    if (!same) text += (text.empty() ? "" : ", ") + std::string(what) + detail;
  }
  return text;
}

namespace {

// A listing's work that reads nothing more, and no stored attribute form unless asked to.
class TListingWork final : public IEntryWork {
 public:
  explicit TListingWork(bool stored) : m_Stored(stored) {}
  std::shared_ptr<const TEntryExtra> Run(const std::string&, const TFindData&) override { return nullptr; }
  bool WantsStoredAttributes() const override { return m_Stored; }

 private:
  bool m_Stored;
};

TListingWork g_WithStored(true), g_WithoutStored(false);

void ListFolder(IFileSystem& fs, const std::string& parent, const std::shared_ptr<IFolderHandle>& folder,
                TFolderCache& cache, bool stored) {
  cache.Clear();
  cache.Path = parent;
  cache.Folder = folder;
  cache.Stored = stored;
  if (!fs.ListFolder(*folder, TListing::ReadAheadOpened, cache.Listing,
                     stored ? &g_WithStored : &g_WithoutStored))
    cache.Listing.reset();
}

// The entry as its folder's listing read it, taken once: a later look-up reads the disk.
bool FromListing(TFolderCache& cache, const std::string& path, const TFileId& id, TFoundItem& found,
                 bool stored) {
  auto it = cache.Entries.find(found.Name);
  TFindData entry;
  while (it == cache.Entries.end() && cache.Listing && cache.Listing->Next(entry)) {
    const bool wanted = entry.Name == found.Name;
    if (entry.HasItemData) it = cache.Entries.emplace(entry.Name, std::move(entry)).first;
    if (!wanted) it = cache.Entries.end();
    entry = TFindData{};
  }
  if (it == cache.Entries.end() || (stored && !it->second.StoredAttributesRead)) return false;
  found.State = JournalStateOf(it->second, path);
  if (id.Known() && !(it->second.Id == id)) found.State = TJournalState{};
  found.Opened = std::move(it->second.Opened);
  cache.Entries.erase(it);
  return true;
}

}  // namespace

bool LocateItem(IFileSystem& fs, const std::string& path, const TFileId& id, TFoundItem& found,
                TFolderCache* cache, bool stored) {
  found = TFoundItem{};
  const std::string parent = ExtractFilePath(path);
  if (cache && cache->Folder && cache->Path == parent && !parent.empty()) {
    found.Folder = cache->Folder;
    found.Name = ExtractFileName(path);
    if (FromListing(*cache, path, id, found, stored)) return found.State.Id == id || !id.Known();
  } else {
    if (!fs.OpenParentFolder(path, found.Folder, found.Name)) return false;
    if (cache) {
      ListFolder(fs, parent, found.Folder, *cache, stored);
      if (FromListing(*cache, path, id, found, stored)) return found.State.Id == id || !id.Known();
    }
  }
  TFindData data;
  if (!fs.FindItemAt(TItemLocation{found.Folder, found.Name, id}, data)) return false;
  found.State = JournalStateOf(data, path);
  return true;
}

bool LocateInFolder(IFileSystem& fs, const std::string& path, const TFileId& id, TFoundItem& found) {
  found = TFoundItem{};
  if (!id.Known() || !fs.OpenParentFolder(path, found.Folder, found.Name)) return false;
  std::unique_ptr<IFolderEnum> entries;
  if (!fs.ListFolder(*found.Folder, TListing::Names, entries) || !entries) return false;
  TFindData entry;
  while (entries->Next(entry)) {
    TFindData data;
    if (!fs.FindItemAt(TItemLocation{found.Folder, entry.Name, id}, data)) continue;
    found.Name = entry.Name;
    found.State = JournalStateOf(data, ExtractFilePath(path) + entry.Name);
    return true;
  }
  return false;
}

bool ReadDateTags(IFileSystem& fs, const std::string& path, TJournalDateTag (&tags)[3]) {
  try {
    TImgInfo info(mdkind::Exif, &fs);
    info.LoadFromFile(path);
    const TExifData* exif = info.ExifData();
    for (size_t i = 0; i < 3; ++i) {
      const TTag* tag = exif ? exif->TagByName(ExifDateTagNames[i]) : nullptr;
      tags[i] = tag ? TJournalDateTag{tag->Type, tag->Raw} : TJournalDateTag{};
    }
    return true;
  } catch (const std::exception& e) {
    LogWarning("Unable to read the photo dates of " + path + ": " + e.what(), kContext);
    return false;
  }
}

IFileSystem& TItemRestore::Fs() const {
  return m_Context.FileSystem();
}

bool TItemRestore::OpenHandle(std::string& reason) {
  if (m_Handle) return true;
  std::unique_ptr<IItemHandle> handle;
  TOsResult opened = Fs().OpenItemAt(m_Item.Location(), handle);
  m_Handle = std::move(handle);
  if (opened && m_Handle) return true;
  reason = StepReason("opening the item", opened);
  return false;
}

// The run's new name goes back to the original one, never replacing an item that took it.
bool TItemRestore::Name(std::string& reason) {
  const std::string original = ExtractFileName(m_Entry.Before.Path);
  if (original == m_Item.Name) return true;
  TOsResult renamed = Fs().RenameAt(m_Item.Location(), original);
  if (!renamed) {
    reason = renamed.Code == oserr::FileExists || renamed.Code == oserr::AlreadyExists
                 ? "its original name is taken by another item"
                 : StepReason("renaming", renamed);
    return false;
  }
  m_Item.Name = original;
  m_Item.State.Path = ExtractFilePath(m_Item.State.Path) + original;
  m_Handle.reset();  // some volumes lose a handle's way to an item with its old name
  m_FolderChanged = true;
  return true;
}

// A file the run made read-only is made writable for the moment of its contents' change.
bool TItemRestore::MakeWritable(std::string& reason) {
  if ((m_Item.State.Attributes & attr::ReadOnly) == 0 || m_Item.State.IsFolder) return true;
  if (!OpenHandle(reason)) return false;
  TOsResult cleared = Fs().SetAttributes(*m_Handle, m_Item.State.Attributes & ~attr::ReadOnly);
  if (cleared) {
    m_Item.State.Attributes &= ~attr::ReadOnly;
    m_AttributesTouched = true;  // the stored form read is no longer the item's
    return true;
  }
  reason = StepReason("clearing read-only", cleared);
  return false;
}

// After a write that may have put a new file in the item's place: the item is that file now.
void TItemRestore::FollowNewFile() {
  TFindData data;
  if (Fs().FindItemAt(TItemLocation{m_Item.Folder, m_Item.Name, {}}, data)) {
    m_Item.State = JournalStateOf(data, m_Item.State.Path);
  }
  m_Handle.reset();
}

bool TItemRestore::RestoreBackupFile(const std::string& path, std::string& reason) {
  std::string original;
  TOsResult read = Fs().ReadWholeFile(m_Entry.BackupFile, original);
  if (!read) {
    reason = "the photo's original contents could not be read from the journal: " + read.Describe();
    return false;
  }
  TStreamList streams;
  const bool saved = SaveStreams(Fs(), path, streams);
  TOsResult replaced = Fs().ReplaceFileContents(path, original);
  if (!replaced) {
    reason = StepReason("putting the photo's original contents back", replaced);
    return false;
  }
  if (!saved || !RestoreStreams(Fs(), path, streams)) {
    reason = "the photo's extended attributes could not be kept";
    return false;
  }
  return true;
}

bool TItemRestore::RestoreDateTags(const std::string& path, std::string& reason) {
  TItemData photo(&m_Context);
  photo.Location = m_Item.Location();  // the photo writer reaches the very item through it
  for (size_t i = 0; i < 3; ++i) {
    const TJournalDateTag& tag = m_Entry.DateTags[i];
    photo.ExifDates[i].Present = tag.Type != 0;
    photo.ExifDates[i].OverwrittenType = tag.Type;
    photo.ExifDates[i].OverwrittenRaw = tag.Raw;
  }
  if (RestoreExifDateTimeValues(photo, path)) return true;
  reason = "the photo's original dates could not be written back";
  return false;
}

// The photo's original bytes: the whole file the run kept, or its date tags written back.
bool TItemRestore::Contents(std::string& reason) {
  if (!m_Entry.PhotoChange || m_Item.State.IsFolder) return true;
  if (!MakeWritable(reason)) return false;
  const std::string path = m_Item.State.Path;
  const bool restored =
      m_Entry.BackupFile.empty() ? RestoreDateTags(path, reason) : RestoreBackupFile(path, reason);
  FollowNewFile();
  m_FolderChanged = true;
  return restored;
}

bool TItemRestore::Attributes(std::string& reason) {
  const TJournalState& before = m_Entry.Before;
  // A run that did not read the stored form changed no attributes: written from its record, bits
  // it never read would be lost.
  if (!before.StoredAttributesRead && !m_AttributesTouched) return true;
  if (!m_AttributesTouched && m_Item.State.Attributes == before.Attributes &&
      m_Item.State.Native == before.Native)
    return true;
  if (!OpenHandle(reason)) return false;
  TOsResult set = Fs().RestoreNativeState(*m_Handle, before.Attributes, before.Native);
  m_AttributesSet = set.Ok();
  if (set) return true;
  reason = StepReason("setting the attributes", set);
  return false;
}

// After the contents: reading and rewriting a photo changes its times. A volume may refuse to
// change the times of a read-only file: it is made writable first, as a run does.
bool TItemRestore::Times(std::string& reason) {
  const TJournalState& before = m_Entry.Before;
  if (!MakeWritable(reason) || !OpenHandle(reason)) return false;
  const bool created = before.HasBirthTime && !(m_Item.State.Created == before.Created);
  TOsResult set =
      Fs().SetTimes(*m_Handle, created ? &before.Created : nullptr, &before.Accessed, &before.Modified);
  if (set) {
    m_TimesSet = m_CreatedSet = true;
    return true;
  }
  if (created && set.Code == oserr::NotSupported) {
    // A photo put back through a new file got a new birth time, which this volume cannot set.
    set = Fs().SetTimes(*m_Handle, nullptr, &before.Accessed, &before.Modified);
    m_TimesSet = set.Ok();
    reason =
        set ? "the volume cannot store the original creation time" : StepReason("setting the times", set);
    return set.Ok();
  }
  reason = StepReason("setting the times", set);
  return false;
}

void TItemRestore::Done(TJournalState& state) const {
  if (m_AttributesSet) {
    state.Attributes = m_Entry.Before.Attributes;
    state.Native = m_Entry.Before.Native;
  }
  if (!m_TimesSet) return;
  state.Accessed = m_Entry.Before.Accessed;
  state.Modified = m_Entry.Before.Modified;
  if (m_CreatedSet && state.HasBirthTime) state.Created = m_Entry.Before.Created;
  if (!state.HasBirthTime) state.Created = state.Modified;  // as a look-up reports it
}

}  // namespace fennrow
