#pragma once
// One file or folder during a run: its original state, the requested state, and what the write
// and the rollback need. Units: UItemData.cpp (read), UApplyProfile.cpp (date computation),
// URandomize.cpp (random dates), UNameCase.cpp (letter case), UDiskWrite.cpp (writes, rollback),
// UPhotoDate.cpp (the EXIF photo date).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/UDateTime.h"
#include "core/UPlatform.h"
#include "item/URunJournal.h"

namespace fennrow {

class TRunContext;
class TImgInfo;

// The state an item has on disk, or is asked to take.
struct TItemState {
  std::string Path;
  uint32_t Attributes = 0;
  TDateTime Created = 0;
  TDateTime Modified = 0;
  TDateTime Accessed = 0;
  TDateTime Photo = 0;
};

// One of the three EXIF date tags as found when the item was read.
struct TExifDateTag {
  bool Present = false;
  TDateTime Value = 0;
  // The tag's type and value bytes as the photo write found them (type 0: no such tag). The
  // rollback writes these back, so that a text the date parser rejects survives it unchanged.
  uint16_t OverwrittenType = 0;
  std::string OverwrittenRaw;
};

enum class TExifDateTagIndex { DateTimeOriginal = 0, DateTimeDigitized = 1, DateTime = 2 };
// Named with their directories: the photo date is the main image's, and the thumbnail directory's
// DateTime is neither read nor written.
inline constexpr const char* ExifDateTagNames[3] = {"EXIF.DateTimeOriginal", "EXIF.DateTimeDigitized",
                                                    "IFD0.DateTime"};

namespace written {
constexpr uint32_t Compression = 1;
constexpr uint32_t Times = 2;
constexpr uint32_t Attributes = 4;
}  // namespace written

class TItemData {
public:
  // Throws EArgument "TItemData requires an explicit TAppContext context" without a context.
  explicit TItemData(TRunContext* context);
  ~TItemData();
  TItemData(const TItemData&) = delete;
  TItemData& operator=(const TItemData&) = delete;

  [[nodiscard]] TRunContext& Context() const { return *m_Context; }
  [[nodiscard]] IFileSystem& FileSystem() const;

  // Reads the item's attributes, times and photo date; false (with a warning) when it is missing.
  // `listed`: the item's data as its folder's listing gave it; used when it has item data,
  // instead of looking the item up again. The item is found through the folder the path names.
  [[nodiscard]] bool Read(const std::string& path, const TFindData* listed = nullptr);
  // The same for an entry of an open folder (a walk's), known by `path` in log lines and reports.
  [[nodiscard]] bool ReadAt(const std::string& path, TItemLocation location, const TFindData* listed = nullptr);
  // A walk's entry from what its listing alone gave (TListing::Names: its name, kind and number),
  // for a simulation that shows and takes nothing else from its items: nothing is read (the times
  // stay the run's start time, a photo's date unread), and the item is never to be written.
  void ReadListed(const std::string& path, TItemLocation location, const TFindData& listed);
  // The item filters of the run's profile: names, then date, size, attributes.
  [[nodiscard]] bool MatchesFilters() const;
  // Computes the requested state (name, attributes, times, photo date).
  [[nodiscard]] bool ApplyProfile();
  // Carries the requested state to the disk; rolls back on any failure.
  [[nodiscard]] bool Write();

  // State. After Read, Current == Original; ApplyProfile turns Current into the requested state.
  TItemState Current;
  TItemState Original;
  // The raw times exactly as the volume stores them; the rollback writes these back.
  TFileTime RawCreated, RawAccessed, RawModified;
  TNativeState Native;  // the platform's view of the item as read, for a first attribute change
  // Attributes were read in full; a walk that neither shows nor changes them may leave out the
  // bits kept apart from the permission bits, and nothing may then write the attributes back.
  bool StoredAttributesRead = true;
  bool ItemDataRead = true;  // false after ReadListed
  bool HasBirthTime = false;  // the volume keeps a birth time (else RawCreated is RawModified)
  // Where the item is: its folder's handle, its name there (the new one once renamed) and the
  // identity it was read with. Every change of the item is made through it, never by path, and
  // is refused when another item has taken the name ("Item changed before processing"). A write
  // that puts a new file in the item's place gives Location.Id the new file's identity.
  TItemLocation Location;

  bool IsFile = true;
  bool IsReparsePoint = false;
  bool IsSpecial = false;  // a FIFO, socket or device: its contents are never opened
  bool OnNtfs = false;
  bool OriginalCompressed = false;
  uint64_t Size = 0;

  bool IsPhoto = false;
  bool HasPhotoDate = false;
  TExifDateTag ExifDates[3];
  bool PhotoChange = false;
  // The photo's EXIF data as its listing read it ahead, for the photo write (may be absent).
  std::unique_ptr<TImgInfo> PhotoModel;
  bool ExifRewritten = false;
  bool ExifPatchedInPlace = false;  // the photo write kept the file itself (same birth time)
  // The whole original file, kept only before a new EXIF block is inserted.
  std::unique_ptr<std::string> Backup;

  // The item as its listing opened it, for the write (may be null).
  std::shared_ptr<IItemHandle> ListedHandle;
  // Bookkeeping of one Write, read by the rollback.
  std::shared_ptr<IItemHandle> WriteHandle;
  bool ReadOnlyCleared = false;
  bool NameMoved = false;
  bool ExifWritten = false;
  bool HandleOpened = false;             // a write handle was had once in this write
  // What this write set out to change (written:: bits): a rollback that cannot put back what
  // was never changed leaves nothing changed.
  uint32_t Touched = 0;
  bool ChangedBeforeProcessing = false;  // the write found another item in its place and left it alone
  std::optional<TFileTime> ModifiedWritten;  // the modified time a step of this write gave the item
  std::optional<TFileTime> CreatedWritten, AccessedWritten;  // the same for the other two
  // This write's entry in the run journal (Sequence 0: none).
  TJournalEntry Journal;

  // Why a requested change was not made, or what the first failing step said; empty when
  // everything asked for was done. The first note wins: later steps only follow from it.
  std::string Reason;
  void NoteReason(std::string reason) {
    if (Reason.empty()) Reason = std::move(reason);
  }

private:
  [[nodiscard]] bool WriteWithRollback();
  void ResetToDefaults();
  void ReadPhotoDate(const TFindData* listed);
  void TakeNameAndKind(const std::string& path, const TFindData& data);
  void FinishReading(const TFindData* listed);

  TRunContext* m_Context;
};

// Reads the three EXIF date tags of a file with a JPEG name. False when the metadata reader does not
// accept the file as a JPEG image; a reader error is logged as a warning and also gives false.
[[nodiscard]] bool ReadExifDates(IFileSystem& fileSystem, const std::string& path, TExifDateTag (&dates)[3]);

// The same, read ahead of the item's turn by a folder listing's workers: nothing is logged until
// the item reads it.
struct TPhotoDatesRead final : TEntryExtra {
  TPhotoDatesRead();
  ~TPhotoDatesRead() override;
  // The EXIF data read, once, by the walking thread (the listing hands the entry over whole).
  [[nodiscard]] std::unique_ptr<TImgInfo> TakeModel() const;

  bool IsJpeg = false;
  TExifDateTag Dates[3];
  std::string Warning;  // the reader's complaint, for the item's turn
  // Kept only for a run that writes photo dates, within the work's memory budget.
  mutable std::unique_ptr<TImgInfo> Model;
  std::shared_ptr<std::atomic<int64_t>> Held;  // the budget the model counts against
  mutable int64_t Charge = 0;
};

// The work a walk hands its listings: the photo dates of files with a JPEG name, and, for a run
// that writes photo dates, the EXIF data the write starts from (at most kModelBudget bytes held).
class TPhotoDatesAhead final : public IEntryWork {
public:
  static constexpr int64_t kModelBudget = 16 << 20;
  explicit TPhotoDatesAhead(IFileSystem& fileSystem, bool keepModels = false, bool storedAttributes = true)
      : m_FileSystem(fileSystem), m_KeepModels(keepModels), m_StoredAttributes(storedAttributes) {}
  [[nodiscard]] std::shared_ptr<const TEntryExtra> Run(const std::string& path, const TFindData& entry) override;
  [[nodiscard]] bool WantsStoredAttributes() const override { return m_StoredAttributes; }

private:
  IFileSystem& m_FileSystem;
  bool m_KeepModels;
  bool m_StoredAttributes;
  std::shared_ptr<std::atomic<int64_t>> m_Held = std::make_shared<std::atomic<int64_t>>(0);
};

}  // namespace fennrow
