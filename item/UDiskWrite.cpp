#include "item/UDiskWrite.h"

#include <exception>

#include "item/URunContext.h"
#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "item/UItemData.h"
#include "item/UPhotoDate.h"

namespace fennrow {

namespace {

// The bits a write compares to decide whether attributes must be written.
constexpr uint32_t kAttributeWriteMask =
    attr::ReadOnly | attr::Hidden | attr::System | attr::Archive | attr::NotContentIndexed;  // 8231
// The bits DiskSetAttributes passes on.
constexpr uint32_t kSettableMask = kAttributeWriteMask | attr::Temporary | attr::Offline;  // 12583

IFileSystem& FileSystemOf(TRunContext* context) { return context ? context->FileSystem() : SystemFileSystem(); }

void LogOsFailure(const std::string& what, const std::string& path, const TOsResult& result, const char* context) {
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
                const TFileTime& modified, const char* context) {
  TRunContext* appContext = &item.Context();
  if (CreatedChanges(item)) return DiskSetDateTime(appContext, handle, &created, &accessed, &modified);
  if (!FileRewritten(item)) return DiskSetDateTime(appContext, handle, nullptr, &accessed, &modified);
  TOsResult outcome;
  if (DiskSetDateTime(appContext, handle, &created, &accessed, &modified, &outcome)) return true;
  if (outcome.Code != oserr::NotSupported) return false;
  LogWarning("Creation time not kept: the volume cannot store it for the rewritten file " + item.Original.Path,
             context);
  return DiskSetDateTime(appContext, handle, nullptr, &accessed, &modified);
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
  if (fs.ReadWholeFile(path, current).Ok() && current == *item.Backup) return true;
  TStreamList streams;
  bool ok = SaveStreams(fs, path, streams);
  TOsResult replaced = fs.ReplaceFileContents(path, *item.Backup);
  if (!replaced) {
    LogOsFailure("Unable to restore file contents from backup: ", path, replaced, "RestoreOriginalState");
    ok = false;
  }
  if (!RestoreStreams(fs, path, streams)) ok = false;
  return ok;
}

}  // namespace

bool IsSimulation(const TRunContext* context) { return context == nullptr || context->IsSimulation(); }

std::unique_ptr<IItemHandle> DiskOpenItem(TRunContext* context, const std::string& path) {
  const char* ctx = "DiskOpenItem";
  if (IsSimulation(context)) {
    LogDebug([&] { return "Open handle suppressed: " + path; }, ctx);
    return nullptr;
  }
  LogDebug([&] { return "Opening write handle: " + path; }, ctx);
  std::unique_ptr<IItemHandle> handle;
  TOsResult result = FileSystemOf(context).OpenItem(path, handle);
  if (!result || !handle) {
    LogWarning("Opening write handle failed: " + path, ctx);
    LogOsFailure("Open item failed: ", path, result, ctx);
    return nullptr;
  }
  LogDebug([&] { return "Opening write handle succeeded: " + path; }, ctx);
  return handle;
}

bool DiskSetAttributes(TRunContext* context, const std::string& path, uint32_t attributes, const TNativeState* known) {
  const char* ctx = "DiskSetAttributes";
  if (IsSimulation(context)) {
    LogDebug([&] { return "Set attributes suppressed: " + path; }, ctx);
    return true;
  }
  uint32_t masked = attributes & kSettableMask;
  if (masked == 0) masked = attr::Normal;
  LogDebug(
      [&] {
        return "Setting attributes: " + path + ", attributes=" + std::to_string(masked) + " (" +
               AttributeText(masked) + ")";
      },
      ctx);
  IFileSystem& fs = FileSystemOf(context);
  TOsResult result = known ? fs.SetAttributesKnown(path, masked, *known) : fs.SetAttributes(path, masked);
  LogDebug([&] { return "Set attributes result: " + path + ", success=" + BoolText(result.Ok()); }, ctx);
  if (!result) LogOsFailure("Setting attributes failed: ", path, result, ctx);
  return result.Ok();
}

bool DiskSetCompression(TRunContext* context, IItemHandle* handle, int32_t state) {
  const char* ctx = "DiskSetCompression";
  if (IsSimulation(context)) {
    LogDebug("Compression change suppressed", ctx);
    return true;
  }
  LogDebug([&] { return "Applying compression state=" + std::to_string(state); }, ctx);
  bool ok = false;
  if (handle && (state == 0 || state == 1)) {
    TOsResult result = FileSystemOf(context).SetCompression(*handle, static_cast<uint16_t>(state));
    ok = result.Ok();
    if (!ok) LogOsFailure("Setting compression failed: ", handle->Path(), result, ctx);
  }
  LogDebug([&] { return std::string("Compression result=") + BoolText(ok); }, ctx);
  return ok;
}

bool DiskSetDateTime(TRunContext* context, IItemHandle* handle, const TFileTime* created, const TFileTime* accessed,
                     const TFileTime* modified, TOsResult* outcome) {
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
      std::string why = result.Code == oserr::NotSupported ? " (the volume cannot store the requested creation time)"
                                                            : std::string();
      LogWarning("Setting file datetime failed: " + handle->Path() + why + ": " + result.Describe(), ctx);
    }
  }
  LogDebug([&] { return std::string("Set file datetime result=") + BoolText(ok); }, ctx);
  return ok;
}

bool DiskRenameItem(TRunContext* context, const std::string& oldPath, const std::string& newPath) {
  const char* ctx = "DiskRenameItem";
  if (IsSimulation(context)) {
    LogDebug([&] { return "Rename suppressed: " + oldPath + " -> " + newPath; }, ctx);
    return true;
  }
  if (oldPath == newPath) {
    LogDebug([&] { return "Rename not required: " + oldPath; }, ctx);
    return true;
  }
  LogDebug([&] { return "Renaming item: " + oldPath + " -> " + newPath; }, ctx);
  TOsResult result = FileSystemOf(context).Rename(oldPath, newPath);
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
  bool ok = (!CreatedChanges(item) || RequestedFileTime(item.Current.Created, item.RawCreated, created)) &&
            (!ModifiedChanges(item) || RequestedFileTime(item.Current.Modified, item.RawModified, modified)) &&
            (!AccessedChanges(item) || RequestedFileTime(item.Current.Accessed, item.RawAccessed, accessed));
  if (!ok) {
    LogWarning("Requested time cannot be converted to a file time: " + item.Original.Path, "SetItemTimes");
    return false;
  }
  if (!SetTimesOf(item, handle, created, accessed, modified, "SetItemTimes")) return false;
  item.ModifiedWritten = modified;
  return true;
}

bool EnsureWriteHandle(TItemData& item) {
  TRunContext* context = &item.Context();
  if (item.IsFile && (item.Original.Attributes & attr::ReadOnly) && !item.ReadOnlyCleared) {
    item.ReadOnlyCleared = DiskSetAttributes(context, item.Original.Path, item.Original.Attributes & ~attr::ReadOnly);
    if (!item.ReadOnlyCleared) return false;
  }
  if (!item.WriteHandle) item.WriteHandle = DiskOpenItem(context, item.Original.Path);
  return item.WriteHandle != nullptr;
}

void CloseWriteHandle(TItemData& item) { item.WriteHandle.reset(); }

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
  ModifiedWritten.reset();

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
    const TProcessProfile& profile = context->Profile;
    bool result = true;

    if (CompressionChanges(*this)) {
      if (!OnNtfs) {
        LogInfo("Compression skipped on non-NTFS item: " + Original.Path, ctx);
      } else {
        result = EnsureWriteHandle(*this) && DiskSetCompression(context, WriteHandle.get(), profile.Compress);
      }
    }
    if (result && (CreatedChanges(*this) || ModifiedChanges(*this) || AccessedChanges(*this))) {
      result = EnsureWriteHandle(*this) && SetItemTimes(*this, WriteHandle.get());
    }
    CloseWriteHandle(*this);
    LogDebug([&] { return std::string("Filesystem changes result=") + BoolText(result); }, ctx);
    if (!result) return false;

    if (!IsFile || !IsPhoto || !PhotoChange) {
      LogDebug([&] { return "No EXIF write required: " + Original.Path; }, ctx);
    } else {
      LogDebug([&] { return "Writing EXIF datetime: " + Original.Path; }, ctx);
      result = EnsureWriteHandle(*this);
      CloseWriteHandle(*this);
      if (result) {
        ExifWritten = true;
        result = WriteExifRestoreDateTime(*this);
      }
      LogDebug([&] { return std::string("EXIF changes result=") + BoolText(result); }, ctx);
      if (!result) return false;
    }

    if (profile.NameList != 0) {
      result = DiskRenameItem(context, Original.Path, Current.Path);
      NameMoved = result;
      LogDebug([&] { return std::string("Rename changes result=") + BoolText(result); }, ctx);
      if (!result) return false;
    }

    if (ExifWritten || ReadOnlyCleared || ((Current.Attributes ^ Original.Attributes) & kAttributeWriteMask) != 0) {
      // The state read is still the item's unless an earlier step changed its attributes (a photo
      // write keeps the file's permissions and extended attributes).
      const bool untouched = !ReadOnlyCleared;
      result = DiskSetAttributes(context, Current.Path, Current.Attributes, untouched ? &Native : nullptr);
    } else {
      LogDebug([&] { return "No attribute write required: " + Current.Path; }, ctx);
    }
    completed = result;
    LogDebug([&] { return std::string("Attribute changes result=") + BoolText(result); }, ctx);
    return result;
  } catch (const std::exception& e) {
    LogError("Item write failed: " + Original.Path, &e, ctx);
    return false;
  }
}

bool RestoreOriginalState(TItemData& item) {
  const char* ctx = "RestoreOriginalState";
  TRunContext* context = &item.Context();
  bool ok = true;
  try {
    LogWarning("Item write did not complete; rolling back original state: " + item.Original.Path, ctx);
    CloseWriteHandle(item);
    std::string path = item.Original.Path;
    if (item.NameMoved && !DiskRenameItem(context, item.Current.Path, item.Original.Path)) {
      path = item.Current.Path;
      ok = false;
    }
    if (item.ExifWritten) {
      if (item.Backup) {
        if (!RestoreBackup(item, path)) ok = false;
      } else if (item.ExifRewritten) {
        if (!RestoreExifDateTimeValues(item, path)) ok = false;
      }
    }
    std::unique_ptr<IItemHandle> handle = DiskOpenItem(context, path);
    if (!handle) {
      ok = false;
    } else {
      if (item.OnNtfs && CompressionChanges(item) &&
          !DiskSetCompression(context, handle.get(), item.OriginalCompressed ? 1 : 0)) {
        ok = false;
      }
      if (!SetTimesOf(item, handle.get(), item.RawCreated, item.RawAccessed, item.RawModified, ctx)) ok = false;
      handle.reset();
    }
    if (!DiskSetAttributes(context, path, item.Original.Attributes)) ok = false;
  } catch (const std::exception& e) {
    LogError("Item rollback failed: " + item.Original.Path, &e, ctx);
    ok = false;
  } catch (...) {
    LogError("Item rollback failed: " + item.Original.Path, nullptr, ctx);
    ok = false;
  }
  if (ok) {
    LogInfo("Item rollback completed successfully: " + item.Original.Path, ctx);
  } else {
    LogWarning("Unable to completely roll back item: " + item.Original.Path, ctx);
  }
  return ok;
}

}  // namespace fennrow
