#include "item/UDiskWrite.h"

#include <exception>
#include <vector>

#include "item/URunContext.h"
#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "item/UItemData.h"
#include "item/UPhotoDate.h"
#include "item/URunJournalItem.h"

namespace fennrow {

namespace {

// The bits a write compares to decide whether attributes must be written.
constexpr uint32_t kAttributeWriteMask =
    attr::ReadOnly | attr::Hidden | attr::System | attr::Archive | attr::NotContentIndexed;  // 8231
// The bits DiskSetAttributes passes on.
constexpr uint32_t kSettableMask = kAttributeWriteMask | attr::Temporary | attr::Offline;  // 12583

IFileSystem& FileSystemOf(TRunContext* context) {
  return context ? context->FileSystem() : SystemFileSystem();
}

void LogOsFailure(const std::string& what, const std::string& path, const TOsResult& result,
                  const char* context) {
  LogWarning(what + path + ": " + result.Describe(), context);
}

bool TimeChanges(const TTimestampProfile& target, TDateTime original, TDateTime requested) {
  return target.HasChange() && SecondsBetween(original, requested) != 0;
}

bool CompressionChanges(const TItemData& item) {
  int32_t request = item.Context().Profile.Compress;
  return request != AttrKeep && (request == AttrSet) != item.OriginalCompressed;
}

// The photo writer replaced the file's contents (its birth time may have changed with it).
bool FileRewritten(const TItemData& item) {
  return (item.ExifRewritten && !item.ExifPatchedInPlace) || item.Backup != nullptr;
}

// The times of an item, the created time only where it must be written: when it is requested, or
// when the photo writer replaced the file, which gave it the birth time of the rewrite. A volume
// that cannot store birth times refuses the old one; the other two times are then written alone,
// with a warning, since failing the write would not bring the birth time back either.
bool SetTimesOf(TItemData& item, IItemHandle* handle, const TFileTime& created, const TFileTime& accessed,
                const TFileTime& modified, const char* context, TOsResult* outcome = nullptr) {
  TRunContext* appContext = &item.Context();
  if (CreatedChanges(item))
    return DiskSetDateTime(appContext, handle, &created, &accessed, &modified, outcome);
  if (!FileRewritten(item))
    return DiskSetDateTime(appContext, handle, nullptr, &accessed, &modified, outcome);
  TOsResult tried;
  if (DiskSetDateTime(appContext, handle, &created, &accessed, &modified, &tried)) return true;
  if (outcome) *outcome = tried;
  if (tried.Code != oserr::NotSupported) return false;
  LogWarning(
      "Creation time not kept: the volume cannot store it for the rewritten file " + item.Original.Path,
      context);
  return DiskSetDateTime(appContext, handle, nullptr, &accessed, &modified, outcome);
}

// The requested local time as a file time: its whole seconds with the original sub-second part.
bool RequestedFileTime(TDateTime requested, const TFileTime& raw, TFileTime& value) {
  TFileTime utc;
  if (!LocalToFileTime(requested, utc)) return false;
  value = TFileTime{utc.Seconds, raw.Nanoseconds};
  return true;
}

// Writes the file's bytes back from the backup; the streams are captured first and written again.
bool RestoreBackup(TItemData& item, const std::string& path) {
  IFileSystem& fs = item.FileSystem();
  // A write that failed before replacing the file left it as it was: rewriting it would only cost
  // its birth time on volumes that cannot set one.
  std::string current;
  if (fs.ReadWholeFileAt(item.Location, current).Ok() && current == *item.Backup) return true;
  TStreamList streams;
  bool ok = SaveStreams(fs, item.Location, streams);
  TOsResult replaced = fs.ReplaceFileContentsAt(item.Location, *item.Backup);
  if (!replaced) {
    LogOsFailure("Unable to restore file contents from backup: ", path, replaced, "RestoreOriginalState");
    ok = false;
  }
  // The contents may have gone through a new file, which has the name now.
  TItemLocation restored = item.Location;
  restored.Id = TFileId{};
  if (!RestoreStreams(fs, restored, streams)) ok = false;
  return ok;
}

// What the item's report row says of a failed step.
std::string StepReason(const char* what, const TOsResult& r) {
  if (r.Code == oserr::ItemChanged) return "Item changed before processing";
  if (r.Ok()) return std::string(what) + " failed";
  return std::string(what) + " failed: " + r.Describe();
}

std::string TimeReason(const TOsResult& r) {
  if (r.Code == oserr::TimeOutOfRange) return "the volume cannot store the requested time";
  if (r.Code == oserr::NotSupported) return "the volume cannot store the requested creation time";
  return StepReason("setting the times", r);
}

// A photo write may have put a new file in the item's place: the item is that file now.
void FollowRewrittenFile(TItemData& item) {
  if (!FileRewritten(item)) return;
  TItemLocation now = item.Location;
  now.Id = TFileId{};
  TFindData found;
  if (item.FileSystem().FindItemAt(now, found)) item.Location.Id = found.Id;
}

// ntfs-3g shows a file of no or one byte with the System attribute to Linux as a FIFO or a socket
// (the kernel, which knew it as a file, loses its view of it at once, and the look-up fails).
void WarnWhenNowSpecial(TItemData& item) {
  const bool systemSet = (item.Current.Attributes & ~item.Original.Attributes & attr::System) != 0;
  if (!item.OnNtfs || !item.IsFile || item.IsSpecial || !systemSet || item.Size > 1) return;
  TFindData now;
  if (item.FileSystem().FindItemAt(item.Location, now) && !now.Special) return;
  LogWarning("The System attribute makes this file of " + std::to_string(item.Size) +
                 " byte(s) a FIFO or socket to Linux (as ntfs-3g shows such files); Fennrow still reaches it as "
                 "a file: " +
                 item.Current.Path,
             "DiskSetAttributes");
}

}  // namespace

bool IsSimulation(const TRunContext* context) {
  return context == nullptr || context->IsSimulation();
}

std::unique_ptr<IItemHandle> DiskOpenItem(TRunContext* context, const TItemLocation& at, TOsResult* outcome) {
  const char* ctx = "DiskOpenItem";
  if (outcome) *outcome = TOsResult::Success();
  const std::string path = at.Path();
  if (IsSimulation(context)) {
    LogDebug([&] { return "Open handle suppressed: " + path; }, ctx);
    return nullptr;
  }
  LogDebug([&] { return "Opening write handle: " + path; }, ctx);
  std::unique_ptr<IItemHandle> handle;
  TOsResult result = FileSystemOf(context).OpenItemAt(at, handle);
  if (outcome) *outcome = result;
  if (!result || !handle) {
    LogWarning("Opening write handle failed: " + path, ctx);
    LogOsFailure("Open item failed: ", path, result, ctx);
    return nullptr;
  }
  LogDebug([&] { return "Opening write handle succeeded: " + path; }, ctx);
  return handle;
}

std::unique_ptr<IItemHandle> DiskOpenItem(TRunContext* context, const std::string& path) {
  return DiskOpenItem(context, TItemLocation::ByPath(path));
}

bool DiskSetAttributes(TRunContext* context, IItemHandle* handle, uint32_t attributes,
                       const TNativeState* known, TOsResult* outcome) {
  const char* ctx = "DiskSetAttributes";
  if (outcome) *outcome = TOsResult::Success();
  if (IsSimulation(context)) {
    LogDebug([&] { return "Set attributes suppressed: " + (handle ? handle->Path() : std::string()); }, ctx);
    return true;
  }
  if (!handle) {
    if (outcome) *outcome = TOsResult::Failure(oserr::InvalidHandle, 0, "set attributes");
    return false;
  }
  const std::string& path = handle->Path();
  uint32_t masked = attributes & kSettableMask;
  if (masked == 0) masked = attr::Normal;
  LogDebug(
      [&] {
        return "Setting attributes: " + path + ", attributes=" + std::to_string(masked) + " (" +
               AttributeText(masked) + ")";
      },
      ctx);
  TOsResult result = FileSystemOf(context).SetAttributes(*handle, masked, known);
  if (outcome) *outcome = result;
  LogDebug([&] { return "Set attributes result: " + path + ", success=" + BoolText(result.Ok()); }, ctx);
  if (!result) LogOsFailure("Setting attributes failed: ", path, result, ctx);
  return result.Ok();
}

bool DiskSetAttributes(TRunContext* context, const std::string& path, uint32_t attributes) {
  if (IsSimulation(context)) {
    LogDebug([&] { return "Set attributes suppressed: " + path; }, "DiskSetAttributes");
    return true;
  }
  std::unique_ptr<IItemHandle> handle = DiskOpenItem(context, path);
  return handle && DiskSetAttributes(context, handle.get(), attributes);
}

bool DiskSetCompression(TRunContext* context, IItemHandle* handle, int32_t state, TOsResult* outcome) {
  const char* ctx = "DiskSetCompression";
  if (outcome) *outcome = TOsResult::Failure(oserr::InvalidParameter, 0, "set compression");
  if (IsSimulation(context)) {
    if (outcome) *outcome = TOsResult::Success();
    LogDebug("Compression change suppressed", ctx);
    return true;
  }
  LogDebug([&] { return "Applying compression state=" + std::to_string(state); }, ctx);
  bool ok = false;
  if (handle && (state == 0 || state == 1)) {
    TOsResult result = FileSystemOf(context).SetCompression(*handle, static_cast<uint16_t>(state));
    if (outcome) *outcome = result;
    ok = result.Ok();
    if (!ok) LogOsFailure("Setting compression failed: ", handle->Path(), result, ctx);
  }
  LogDebug([&] { return std::string("Compression result=") + BoolText(ok); }, ctx);
  return ok;
}

bool DiskSetDateTime(TRunContext* context, IItemHandle* handle, const TFileTime* created,
                     const TFileTime* accessed, const TFileTime* modified, TOsResult* outcome) {
  const char* ctx = "DiskSetDateTime";
  if (outcome) *outcome = TOsResult::Success();
  if (IsSimulation(context)) {
    LogDebug("Set file datetime suppressed", ctx);
    return true;
  }
  LogDebug("Setting file datetime", ctx);
  bool ok = false;
  if (!handle && outcome) *outcome = TOsResult::Failure(oserr::InvalidHandle, 0, "set file datetime");
  if (handle) {
    TOsResult result = FileSystemOf(context).SetTimes(*handle, created, accessed, modified);
    if (outcome) *outcome = result;
    ok = result.Ok();
    if (!ok) {
      std::string why =
          result.Code == oserr::NotSupported     ? " (the volume cannot store the requested creation time)"
          : result.Code == oserr::TimeOutOfRange ? " (the volume cannot store the requested time)"
                                                 : std::string();
      LogWarning("Setting file datetime failed: " + handle->Path() + why + ": " + result.Describe(), ctx);
    }
  }
  LogDebug([&] { return std::string("Set file datetime result=") + BoolText(ok); }, ctx);
  return ok;
}

bool DiskRenameItem(TRunContext* context, const std::string& oldPath, const std::string& newPath) {
  return DiskRenameItem(context, TItemLocation::ByPath(oldPath), oldPath, newPath);
}

bool DiskRenameItem(TRunContext* context, const TItemLocation& at, const std::string& oldPath,
                    const std::string& newPath, TOsResult* outcome) {
  const char* ctx = "DiskRenameItem";
  if (outcome) *outcome = TOsResult::Success();
  if (IsSimulation(context)) {
    LogDebug([&] { return "Rename suppressed: " + oldPath + " -> " + newPath; }, ctx);
    return true;
  }
  if (oldPath == newPath) {
    LogDebug([&] { return "Rename not required: " + oldPath; }, ctx);
    return true;
  }
  LogDebug([&] { return "Renaming item: " + oldPath + " -> " + newPath; }, ctx);
  // Within the item's folder, the new name alone; without a folder, the new path.
  const std::string target = at.Folder ? ExtractFileName(newPath) : newPath;
  TOsResult result = FileSystemOf(context).RenameAt(at, target);
  if (outcome) *outcome = result;
  LogDebug([&] { return std::string("Rename result=") + BoolText(result.Ok()); }, ctx);
  if (!result) LogOsFailure("Renaming failed: ", oldPath + " -> " + newPath, result, ctx);
  return result.Ok();
}

bool CreatedChanges(const TItemData& item) {
  return TimeChanges(item.Context().Profile.DateTime.Created, item.Original.Created, item.Current.Created);
}
bool ModifiedChanges(const TItemData& item) {
  return TimeChanges(item.Context().Profile.DateTime.Modified, item.Original.Modified, item.Current.Modified);
}
bool AccessedChanges(const TItemData& item) {
  return TimeChanges(item.Context().Profile.DateTime.Accessed, item.Original.Accessed, item.Current.Accessed);
}

bool SetItemTimes(TItemData& item, IItemHandle* handle) {
  TRunContext* context = &item.Context();
  if (IsSimulation(context)) return true;
  TFileTime created = item.RawCreated, accessed = item.RawAccessed, modified = item.RawModified;
  bool ok =
      (!CreatedChanges(item) || RequestedFileTime(item.Current.Created, item.RawCreated, created)) &&
      (!ModifiedChanges(item) || RequestedFileTime(item.Current.Modified, item.RawModified, modified)) &&
      (!AccessedChanges(item) || RequestedFileTime(item.Current.Accessed, item.RawAccessed, accessed));
  if (!ok) {
    LogWarning("Requested time cannot be converted to a file time: " + item.Original.Path, "SetItemTimes");
    item.NoteReason("the requested time cannot be converted to a file time");
    return false;
  }
  TOsResult outcome;
  item.Touched |= written::Times;
  if (!SetTimesOf(item, handle, created, accessed, modified, "SetItemTimes", &outcome)) {
    item.NoteReason(TimeReason(outcome));
    return false;
  }
  item.ModifiedWritten = modified;
  item.AccessedWritten = accessed;
  item.CreatedWritten = created;
  return true;
}

bool OpenWriteHandle(TItemData& item) {
  if (item.WriteHandle || IsSimulation(&item.Context())) return true;
  // The item as listed, opened then: the item whatever its name leads to now.
  if (item.ListedHandle && !FileRewritten(item) && !item.HandleOpened) {
    item.WriteHandle = std::move(item.ListedHandle);
    item.HandleOpened = true;
    return true;
  }
  item.ListedHandle.reset();
  FollowRewrittenFile(item);
  TOsResult outcome;
  item.WriteHandle = DiskOpenItem(&item.Context(), item.Location, &outcome);
  if (item.WriteHandle) {
    item.HandleOpened = true;
    return true;
  }
  if (outcome.Code == oserr::ItemChanged) {
    LogWarning("Item changed before processing: " + item.Original.Path, "Write");
    // Found so at the write's first look: nothing of it was changed.
    if (!item.HandleOpened) item.ChangedBeforeProcessing = true;
  }
  item.NoteReason(StepReason("opening the item", outcome));
  return false;
}

bool EnsureWriteHandle(TItemData& item) {
  if (!OpenWriteHandle(item)) return false;
  if (item.IsFile && (item.Original.Attributes & attr::ReadOnly) && !item.ReadOnlyCleared) {
    TOsResult outcome;
    item.Touched |= written::Attributes;
    item.ReadOnlyCleared = DiskSetAttributes(&item.Context(), item.WriteHandle.get(),
                                             item.Original.Attributes & ~attr::ReadOnly, nullptr, &outcome);
    if (!item.ReadOnlyCleared) {
      item.NoteReason(StepReason("clearing read-only", outcome));
      return false;
    }
  }
  return true;
}

void CloseWriteHandle(TItemData& item) {
  item.WriteHandle.reset();
}

namespace {

// The steps of a write, in their order; each notes why it failed.

bool WriteCompression(TItemData& item) {
  if (!CompressionChanges(item)) return true;
  if (!item.OnNtfs) {
    LogInfo("Compression skipped on non-NTFS item: " + item.Original.Path, "Write");
    return true;
  }
  if (!EnsureWriteHandle(item)) return false;
  TOsResult outcome;
  item.Touched |= written::Compression;
  if (DiskSetCompression(&item.Context(), item.WriteHandle.get(), item.Context().Profile.Compress,
                         &outcome)) {
    return true;
  }
  item.NoteReason(StepReason("setting the compression", outcome));
  return false;
}

bool WriteTimes(TItemData& item) {
  if (!CreatedChanges(item) && !ModifiedChanges(item) && !AccessedChanges(item)) return true;
  return EnsureWriteHandle(item) && SetItemTimes(item, item.WriteHandle.get());
}

bool WritePhotoDate(TItemData& item) {
  const char* ctx = "Write";
  if (!item.IsFile || !item.IsPhoto || !item.PhotoChange) {
    LogDebug([&] { return "No EXIF write required: " + item.Original.Path; }, ctx);
    return true;
  }
  LogDebug([&] { return "Writing EXIF datetime: " + item.Original.Path; }, ctx);
  // The photo writer opens the file itself, and may put a new one in its place.
  bool result = EnsureWriteHandle(item);
  CloseWriteHandle(item);
  if (result) {
    item.ExifWritten = true;
    result = WriteExifRestoreDateTime(item);
    if (!result) item.NoteReason("writing the photo date failed");
  }
  LogDebug([&] { return std::string("EXIF changes result=") + BoolText(result); }, ctx);
  return result;
}

// Some volumes (FUSE ones that rename through a new link) lose a handle's way to the item with
// its old name: the handle is opened anew by the new name, when that still leads to the item.
bool ReopenAfterRename(TItemData& item, TOsResult* outcome = nullptr) {
  if (!item.WriteHandle || IsSimulation(&item.Context())) return true;
  std::unique_ptr<IItemHandle> renamed = DiskOpenItem(&item.Context(), item.Location, outcome);
  if (!renamed) return false;
  item.WriteHandle = std::move(renamed);
  return true;
}

bool WriteName(TItemData& item) {
  if (item.Context().Profile.NameList == 0) return true;
  TOsResult outcome;
  const bool result =
      DiskRenameItem(&item.Context(), item.Location, item.Original.Path, item.Current.Path, &outcome);
  item.NameMoved = result;
  if (result)
    item.Location.Name = item.Location.Folder ? ExtractFileName(item.Current.Path) : item.Current.Path;
  if (!result) item.NoteReason(StepReason("renaming", outcome));
  if (result && item.Original.Path != item.Current.Path && !ReopenAfterRename(item, &outcome)) {
    item.NoteReason(StepReason("opening the renamed item", outcome));
    return false;
  }
  LogDebug([&] { return std::string("Rename changes result=") + BoolText(result); }, "Write");
  return result;
}

bool WriteAttributes(TItemData& item) {
  const bool differ = ((item.Current.Attributes ^ item.Original.Attributes) & kAttributeWriteMask) != 0;
  if (!item.ExifWritten && !item.ReadOnlyCleared && !differ) {
    LogDebug([&] { return "No attribute write required: " + item.Current.Path; }, "Write");
    return true;
  }
  if (!item.StoredAttributesRead) {
    // Written from a partial read, the bits left unread would be cleared.
    item.NoteReason("setting the attributes failed: they were not read in full");
    return false;
  }
  if (!OpenWriteHandle(item)) return false;
  // The state read is still the item's unless an earlier step changed its attributes (a photo
  // write keeps the file's permissions and extended attributes).
  const bool untouched = !item.ReadOnlyCleared;
  TOsResult outcome;
  item.Touched |= written::Attributes;
  if (!DiskSetAttributes(&item.Context(), item.WriteHandle.get(), item.Current.Attributes,
                         untouched ? &item.Native : nullptr, &outcome)) {
    item.NoteReason(StepReason("setting the attributes", outcome));
    return false;
  }
  WarnWhenNowSpecial(item);
  return true;
}

}  // namespace

bool TItemData::Write() {
  const char* ctx = "Write";
  TRunContext* context = m_Context;
  LogDebug([&] { return "Writing item data: " + Original.Path + " -> " + Current.Path; }, ctx);
  if (IsSimulation(context)) {
    LogDebug([&] { return "Item write suppressed: " + Original.Path; }, ctx);
    return true;
  }
  ReadOnlyCleared = false;
  NameMoved = false;
  ExifWritten = false;
  HandleOpened = false;
  Touched = 0;
  ChangedBeforeProcessing = false;
  ModifiedWritten.reset();
  CreatedWritten.reset();
  AccessedWritten.reset();
  // What cannot be rolled back is checked before anything changes.
  if (!RepairEarlierRewrite(*this) || !PhotoTimesCanBeKept(*this)) return false;
  if (!JournalBefore(*this)) {
    CloseWriteHandle(*this);
    return false;
  }
  const bool result = WriteWithRollback();
  JournalAfter(*this, result);
  return result;
}

bool TItemData::WriteWithRollback() {
  const char* ctx = "Write";

  bool completed = false;
  // Any way out of the steps below without completing them rolls the item back.
  struct TRollbackGuard {
    TItemData& Item;
    bool& Completed;
    ~TRollbackGuard() {
      if (!Completed) RestoreOriginalState(Item);
    }
  };

  try {
    TRollbackGuard guard{*this, completed};
    // The handle stays open to the end, so that a rollback reaches the very item changed.
    bool result = WriteCompression(*this) && WriteTimes(*this);
    LogDebug([&] { return std::string("Filesystem changes result=") + BoolText(result); }, ctx);
    result = result && WritePhotoDate(*this) && WriteName(*this) && WriteAttributes(*this);
    completed = result;
    if (completed) CloseWriteHandle(*this);
    LogDebug([&] { return std::string("Attribute changes result=") + BoolText(result); }, ctx);
    return result;
  } catch (const std::exception& e) {
    LogError("Item write failed: " + Original.Path, &e, ctx);
    NoteReason(std::string("the write failed: ") + e.what());
    return false;
  }
}

namespace {

// Puts the name back; false when it stays changed.
bool RestoreName(TItemData& item) {
  if (!item.NameMoved || item.Original.Path == item.Current.Path) return true;
  TItemLocation renamed = item.Location;
  if (!DiskRenameItem(&item.Context(), renamed, item.Current.Path, item.Original.Path)) return false;
  item.Location.Name = item.Location.Folder ? ExtractFileName(item.Original.Path) : item.Original.Path;
  (void)ReopenAfterRename(item);  // else the handle had before stays: it may still reach the item
  return true;
}

bool RestorePhoto(TItemData& item, const std::string& path) {
  if (!item.ExifWritten) return true;
  FollowRewrittenFile(item);
  if (item.Backup) return RestoreBackup(item, path);
  if (item.ExifRewritten) return RestoreExifDateTimeValues(item, path);
  return true;
}

std::string JoinWhat(const std::vector<const char*>& what) {
  std::string text;
  for (size_t i = 0; i < what.size(); ++i) {
    if (i > 0) text += i + 1 == what.size() ? " and " : ", ";
    text += what[i];
  }
  return text;
}

// Deleted or moved away by someone else meanwhile: nothing at the path stayed changed, and where
// the item went is not known.
bool GoneFromItsPath(TItemData& item) {
  TItemLocation now = item.Location;
  now.Id = TFileId{};
  TFindData found;
  const TOsResult there = item.FileSystem().FindItemAt(now, found);
  return there.Code == oserr::FileNotFound || there.Code == oserr::PathNotFound;
}

}  // namespace

bool RestoreOriginalState(TItemData& item) {
  const char* ctx = "RestoreOriginalState";
  if (item.ChangedBeforeProcessing) return true;  // left alone: nothing to put back
  TRunContext* context = &item.Context();
  std::vector<const char*> stayed;
  try {
    LogWarning("Item write did not complete; rolling back original state: " + item.Original.Path, ctx);
    if (!RestoreName(item)) stayed.push_back("the name");
    const std::string path = item.NameMoved && !stayed.empty() ? item.Current.Path : item.Original.Path;
    if (!RestorePhoto(item, path)) stayed.push_back("the photo's contents");
    // The write's own handle is the item changed, whatever its name leads to now; after a photo
    // write the file at the name is the item.
    std::shared_ptr<IItemHandle> handle = std::move(item.WriteHandle);
    if (!handle || item.ExifWritten) {
      FollowRewrittenFile(item);
      handle = DiskOpenItem(context, item.Location);
    }
    // Everything is put back; what cannot be stayed changed only where this write changed it.
    const bool contents = item.ExifWritten && (item.ExifRewritten || item.Backup);
    const bool times = contents || (item.Touched & written::Times);
    const bool attributes = (item.Touched & written::Attributes) != 0;
    const bool compression = (item.Touched & written::Compression) != 0;
    if (!handle) {
      if (times || attributes || compression) stayed.push_back("the times and attributes");
    } else {
      if (item.OnNtfs && CompressionChanges(item) &&
          !DiskSetCompression(context, handle.get(), item.OriginalCompressed ? 1 : 0) && compression) {
        stayed.push_back("the compression");
      }
      if (!SetTimesOf(item, handle.get(), item.RawCreated, item.RawAccessed, item.RawModified, ctx) && times) {
        stayed.push_back("the times");
      }
      // Attributes not read in full were not written either (WriteAttributes refuses them).
      if (item.StoredAttributesRead ? !DiskSetAttributes(context, handle.get(), item.Original.Attributes) && attributes
                                    : attributes) {
        stayed.push_back("the attributes");
      }
    }
  } catch (const std::exception& e) {
    LogError("Item rollback failed: " + item.Original.Path, &e, ctx);
    stayed.push_back("some changes");
  } catch (...) {
    LogError("Item rollback failed: " + item.Original.Path, nullptr, ctx);
    stayed.push_back("some changes");
  }
  if (stayed.empty()) {
    LogInfo("Item rollback completed successfully: " + item.Original.Path, ctx);
    return true;
  }
  LogWarning("Unable to completely roll back item: " + item.Original.Path, ctx);
  const std::string what = GoneFromItsPath(item) ? "not rolled back: the item is no longer at its path"
                                                 : "not rolled back: " + JoinWhat(stayed) + " stayed changed";
  item.Reason = item.Reason.empty() ? what : item.Reason + "; " + what;
  return false;
}

}  // namespace fennrow
