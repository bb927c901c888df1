#include "item/UPhotoDate.h"

#include <exception>
#include <memory>

#include "item/URunContext.h"
#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "item/UDiskWrite.h"
#include "item/UItemData.h"
#include "item/URewriteRecovery.h"
#include "item/URunJournalItem.h"
#include "metadata/UImgInfo.h"

namespace fennrow {

namespace {

// Only the EXIF data is read and written: the other metadata segments are kept byte for byte.
constexpr uint32_t kDateKinds = mdkind::Exif;

const char* DateTagName(size_t index) {
  return ExifDateTagNames[index];
}

// Looks the tag up by name (or adds it when create is set) and writes value into it; only a
// date-time tag takes a value.
bool SetDateTag(TImgInfo& info, const char* name, bool create, TDateTime value) {
  TExifData* exif = info.ExifData();
  if (!exif) return false;
  TTag* tag = create ? exif->AddTagByName(name) : exif->TagByName(name);
  if (!tag || !tag->IsDateTime()) return false;
  tag->SetDateTime(value);
  return true;
}

// What the rollback needs to put an overwritten date tag back exactly, even one whose text the
// date parser does not accept (cameras without a set clock write "0000:00:00 00:00:00").
void RememberDateTags(TItemData& item, const TImgInfo& info) {
  const TExifData* exif = info.ExifData();
  for (size_t i = 0; i < 3; ++i) {
    TExifDateTag& date = item.ExifDates[i];
    const TTag* tag = exif ? exif->TagByName(DateTagName(i)) : nullptr;
    date.OverwrittenType = tag ? tag->Type : 0;
    date.OverwrittenRaw = tag ? tag->Raw : std::string();
  }
}

// Keeps what the rollback needs, just before the file is replaced: the mark that asks for the old
// date values back, and a copy of the whole file where the block's layout changes (a value-level
// undo cannot give that back).
bool PrepareRollback(TItemData& item, bool markRewritten, bool keepWholeFile, const char* context) {
  if (markRewritten) item.ExifRewritten = true;
  if (!keepWholeFile) return true;
  auto backup = std::make_unique<std::string>();
  TOsResult read = item.FileSystem().ReadWholeFileAt(item.Location, *backup);
  if (!read) {
    LogWarning(
        "Unable to back up the photo before its EXIF write: " + item.Original.Path + ": " + read.Describe(),
        context);
    item.NoteReason("photo date not written: the photo could not be backed up first");
    return false;
  }
  item.Backup = std::move(backup);
  return true;
}

// Where a save left the photo: a save through a new file gave it another identity, and the file at
// its name in its folder is the photo now.
TItemLocation SavedPhoto(const TItemData& item, const TImgInfo& info) {
  TItemLocation saved = item.Location;
  if (!info.SaveKeptFile()) saved.Id = TFileId{};
  return saved;
}

// Writes the loaded metadata back into the file with its streams kept. The streams are captured
// first: a file whose streams cannot be read is not touched.
bool SaveWithStreams(TItemData& item, TImgInfo& info, const char* context, bool markRewritten,
                     bool keepWholeFile) {
  IFileSystem& fs = item.FileSystem();
  const std::string& path = item.Original.Path;
  TStreamList streams;
  if (!SaveStreams(fs, item.Location, streams)) {
    LogWarning("Unable to preserve alternate data streams; EXIF write aborted: " + path, context);
    item.NoteReason("photo date not written: its extended attributes could not be read");
    return false;
  }
  if (!PrepareRollback(item, markRewritten, keepWholeFile, context) || !JournalPhotoOriginal(item)) return false;
  info.SaveToFile(path);
  item.ExifPatchedInPlace = info.SaveKeptFile();
  if (!RestoreStreams(fs, SavedPhoto(item, info), streams)) {
    LogWarning("Unable to restore alternate data streams after EXIF write: " + path, context);
    item.NoteReason("its extended attributes could not be written back after the photo date");
    return false;
  }
  return true;
}

bool WriteExistingExifHeader(TItemData& item, TImgInfo& info) {
  const char* ctx = "WriteExistingExifHeader";
  const std::string& path = item.Original.Path;
  LogInfo("Updating existing EXIF header: " + path, ctx);
  RememberDateTags(item, info);
  bool written = false;
  for (size_t i = 0; i < 3; ++i) {
    if (SetDateTag(info, DateTagName(i), false, item.Current.Photo)) written = true;
  }
  bool added = false;
  if (!written && item.Context().Profile.DateTime.PhotoAddExif) {
    added = written = SetDateTag(info, "DateTimeOriginal", true, item.Current.Photo);
    if (added) item.HasPhotoDate = true;
  }
  if (!written) {
    LogWarning("No writable EXIF datetime tag found: " + path, ctx);
    item.NoteReason(item.Context().Profile.DateTime.PhotoAddExif ? "photo date tag could not be added"
                                                                 : "photo has no date; PhotoAddExif is off");
    return false;
  }
  if (!SaveWithStreams(item, info, ctx, true, added)) return false;
  LogInfo("Existing EXIF header updated: " + path, ctx);
  return true;
}

bool WriteNewExifHeader(TItemData& item, TImgInfo& info) {
  const char* ctx = "WriteNewExifHeader";
  const std::string& path = item.Original.Path;
  LogInfo("Creating new EXIF header: " + path, ctx);
  info.CreateExifData();
  if (!SetDateTag(info, "DateTimeOriginal", true, item.Current.Photo)) {
    LogWarning("Unable to create EXIF datetime tag: " + path, ctx);
    item.NoteReason("photo date tag could not be added");
    item.HasPhotoDate = false;
    return false;
  }
  // A new block has no old date to merge masked parts into: it needs every part of the new one.
  const TDateTimeProfile& dt = item.Context().Profile.DateTime;
  if (!item.PhotoChange || !dt.PhotoAddExif || !dt.AllMaskFlags()) {
    item.NoteReason(!dt.PhotoAddExif ? "photo has no date; PhotoAddExif is off"
                                     : "photo has no date; adding one needs every date and time part");
    item.HasPhotoDate = false;
    return false;
  }
  if (!SaveWithStreams(item, info, ctx, false, true)) return false;
  item.HasPhotoDate = true;
  LogInfo("New EXIF header written: " + path, ctx);
  return true;
}

// Puts one date tag back as it was before the write: its overwritten bytes when the write saw
// them, otherwise the value read with the item.
bool RestoreDateTag(TExifData& exif, const TExifDateTag& date, const char* name) {
  TTag* tag = exif.AddTagByName(name);
  if (!tag || !tag->IsDateTime()) return false;
  if (date.OverwrittenType != 0) {
    const uint32_t size = TypeSize(date.OverwrittenType);
    if (size == 0 || date.OverwrittenRaw.size() % size != 0) return false;
    tag->Type = date.OverwrittenType;
    tag->Raw = date.OverwrittenRaw;
    tag->Count = static_cast<uint32_t>(date.OverwrittenRaw.size() / size);
  } else {
    tag->SetDateTime(date.Value);
  }
  return true;
}

std::string RepairReason(const TRecoveredRewrite& found) {
  switch (found.Outcome) {
    case TRecoveryOutcome::Restored:
      return "an interrupted earlier rewrite of the photo was undone; nothing else was changed";
    case TRecoveryOutcome::Busy:
      return "another rewrite of the photo is running";
    default:
      return "an interrupted earlier rewrite of the photo could not be repaired: " + found.Detail;
  }
}

// The reason of a write the metadata layer refused.
void NoteWriteFailure(TItemData& item, const std::exception& e) {
  TFindData found;
  const TOsResult there = item.FileSystem().FindItemAt(item.Location, found);
  if (there.Code == oserr::ItemChanged || (there && item.Location.Id.Known() && !(found.Id == item.Location.Id))) {
    LogWarning("Item changed before processing: " + item.Original.Path, "WriteExifRestoreDateTime");
    item.NoteReason("Item changed before processing");
  } else if (!there) {
    item.NoteReason("photo date not written: the photo was deleted, renamed or replaced meanwhile");
  } else {
    item.NoteReason(std::string("photo date not written: ") + e.what());
  }
}

}  // namespace

bool RepairEarlierRewrite(TItemData& item) {
  const char* ctx = "RepairEarlierRewrite";
  if (!item.IsFile || (item.IsPhoto && !item.PhotoChange) || !IsJpegName(item.Original.Path)) return true;
  std::vector<TRecoveredRewrite> found;
  TOsResult looked = item.FileSystem().RecoverRewriteAt(item.Location, found);
  if (!looked) {
    LogWarning("Unable to look for an interrupted rewrite of " + item.Original.Path + ": " + looked.Describe(),
               ctx);
  }
  bool usable = true;
  for (const TRecoveredRewrite& f : found) {
    LogRecovery(f, ctx);
    if (f.Outcome == TRecoveryOutcome::Cleaned || !usable) continue;
    usable = false;
    // This comes before any reason the read gave: what was read was the torn photo.
    item.Reason = RepairReason(f);
  }
  return usable;
}

bool PhotoTimesCanBeKept(TItemData& item) {
  if (!item.IsFile || !item.IsPhoto || !item.PhotoChange || IsSimulation(&item.Context())) return true;
  // A write that sets times finds out itself, before the photo is touched.
  if (CreatedChanges(item) || ModifiedChanges(item) || AccessedChanges(item)) return true;
  TOsResult outcome;
  if (!OpenWriteHandle(item)) return false;
  if (DiskSetDateTime(&item.Context(), item.WriteHandle.get(), nullptr, &item.RawAccessed, &item.RawModified,
                      &outcome)) {
    return true;
  }
  CloseWriteHandle(item);
  item.NoteReason(outcome.Code == oserr::AccessDenied
                      ? "photo date not written: its times could not be kept (not the file's owner)"
                      : "photo date not written: its times could not be kept (" + outcome.Describe() + ")");
  LogWarning("EXIF write not started: " + item.Original.Path + ": " + item.Reason, "PhotoTimesCanBeKept");
  return false;
}

bool WriteExifRestoreDateTime(TItemData& item) {
  const char* ctx = "WriteExifRestoreDateTime";
  if (IsSimulation(&item.Context())) return true;
  const std::string& path = item.Original.Path;
  LogInfo("Calling EXIF writer: " + path, ctx);
  LogInfo("EXIF writer started: " + path, ctx);
  bool result = false;
  try {
    // The data the listing read ahead, while the file is still as it was then; else read now.
    std::unique_ptr<TImgInfo> info = std::move(item.PhotoModel);
    const TFileTime* modified = item.ModifiedWritten ? &*item.ModifiedWritten : nullptr;
    if (!info || !info->ResumeToChangeAt(item.Location, path, &item.FileSystem(), modified)) {
      info = std::make_unique<TImgInfo>(kDateKinds, &item.FileSystem());
      info->LoadFromFileToChangeAt(item.Location, path);
    }
    result = info->HasExif() ? WriteExistingExifHeader(item, *info) : WriteNewExifHeader(item, *info);
  } catch (const std::exception& e) {
    LogError("EXIF writer failed: " + path, &e, ctx);
    NoteWriteFailure(item, e);
    result = false;
  }
  LogInfo("EXIF writer completed: " + path + ", success=" + BoolText(result), ctx);
  LogInfo(std::string("EXIF writer result=") + BoolText(result), ctx);
  if (!result) return false;

  // The rewrite gave the file new times: the requested ones for timestamps with a change, the
  // original ones for the others.
  bool timesSet = EnsureWriteHandle(item) && SetItemTimes(item, item.WriteHandle.get());
  CloseWriteHandle(item);
  if (!timesSet) item.NoteReason("its times could not be set after the photo date was written");
  return timesSet;
}

bool RestoreExifDateTimeValues(TItemData& item, const std::string& path) {
  const char* ctx = "RestoreExifDateTimeValues";
  try {
    TImgInfo info(kDateKinds, &item.FileSystem());
    info.LoadFromFileToChangeAt(item.Location, path);
    TExifData* exif = info.ExifData();
    if (!info.HasExif() || !exif) {
      LogWarning("No EXIF data to restore the datetime fields of: " + path, ctx);
      return false;
    }
    bool restored = true;
    for (size_t i = 0; i < 3; ++i) {
      const TExifDateTag& date = item.ExifDates[i];
      if (date.Present) {
        if (!RestoreDateTag(*exif, date, DateTagName(i))) restored = false;
      } else if (exif->TagByName(DateTagName(i))) {
        (void)exif->DeleteTagByName(DateTagName(i));
      }
    }
    if (!restored) {
      LogWarning("Unable to restore EXIF datetime fields for " + path, ctx);
      return false;
    }
    // Putting the dates back matters more than the streams: a file whose streams cannot be read is
    // still restored, and the failure is reported.
    IFileSystem& fs = item.FileSystem();
    TStreamList streams;
    bool ok = SaveStreams(fs, item.Location, streams);
    info.SaveToFile(path);
    if (!RestoreStreams(fs, SavedPhoto(item, info), streams)) ok = false;
    if (!ok) LogWarning("Unable to restore alternate data streams after EXIF restore: " + path, ctx);
    return ok;
  } catch (const std::exception& e) {
    LogError("Unable to restore EXIF datetime fields for " + path, &e, ctx);
    return false;
  }
}

}  // namespace fennrow
