#include "item/UItemData.h"

#include <exception>

#include "item/URunContext.h"
#include "core/UDebugLog.h"
#include "core/UExceptions.h"
#include "core/UPaths.h"
#include "metadata/UImgInfo.h"

namespace fennrow {

namespace {

// The path with its last component spelled as the file system returns it. Trailing delimiters
// are dropped (a folder may be selected as "/photos/"); the root stays as given.
// A path built from its folder's listing already ends in the name the disk spells.
bool EndsInName(const std::string& path, const std::string& diskName) {
  const size_t n = diskName.size();
  return n > 0 && path.size() > n && path.compare(path.size() - n, n, diskName) == 0 &&
         path[path.size() - n - 1] == platform::PathDelimiter;
}

std::string WithDiskName(const std::string& path, const std::string& diskName) {
  std::string p = PathIdentity(path);
  size_t slash = p.rfind(platform::PathDelimiter);
  if (diskName.empty() || p.empty() || p == std::string(1, platform::PathDelimiter)) return p;
  if (slash == std::string::npos) return diskName;
  return p.substr(0, slash + 1) + diskName;
}

}  // namespace

namespace {

// False and the reason when the reader does not take the file as a JPEG image. The dates are the
// EXIF data's only: the other segments are walked over, not interpreted, which fails exactly where
// reading them all would (their own reading errors become warnings). `load` reads the file into
// the TImgInfo it is given; `model`: the loaded data, when the caller wants it.
template <typename TLoad>
bool ReadDates(IFileSystem& fileSystem, const std::string& path, TLoad load, TExifDateTag (&dates)[3],
               std::string& warning, std::unique_ptr<TImgInfo>* model = nullptr) {
  for (TExifDateTag& tag : dates) tag = TExifDateTag{};
  try {
    auto info = std::make_unique<TImgInfo>(mdkind::Exif, &fileSystem);
    load(*info);
    if (!info->IsJpeg()) return false;
    if (const TExifData* exif = info->ExifData()) {
      for (size_t i = 0; i < 3; ++i) {
        const TTag* tag = exif->TagByName(ExifDateTagNames[i]);
        if (tag && tag->IsDateTime()) {
          dates[i].Present = true;
          dates[i].Value = tag->AsDateTime();
        }
      }
    }
    if (model) *model = std::move(info);
    return true;
  } catch (const std::exception& e) {
    // A file that only looks like a photo by its name is an ordinary file: the run goes on.
    warning = "Photo metadata not readable, treated as a plain file: " + path + ": " + e.what();
    return false;
  }
}

// What a kept model costs: its block, the tag values copied out of it, and their bookkeeping.
int64_t ModelCharge(const TImgInfo& info) {
  const TExifData* exif = info.ExifData();
  const int64_t block = exif && exif->Source() ? static_cast<int64_t>(exif->Source()->Block.size()) : 0;
  return 2 * block + (exif ? 128 * static_cast<int64_t>(exif->Count()) : 0) + 1024;
}

// The photo of a walk's entry, read through its folder: the item listed, or nothing.
bool ReadExifDatesAt(IFileSystem& fileSystem, const TItemLocation& at, const std::string& path,
                     TExifDateTag (&dates)[3]) {
  std::string warning;
  const bool read =
      ReadDates(fileSystem, path, [&](TImgInfo& info) { info.LoadFromFileAt(at, path); }, dates, warning);
  if (!warning.empty()) LogWarning(warning, "ReadExifDates");
  return read;
}

// The entry's file opened for reading ahead: the item the listing opened, else the file at the
// path when it is still the item listed. Null when there is none to read now.
std::unique_ptr<IReadFile> OpenAhead(IFileSystem& fileSystem, const std::string& path, const TFindData& entry) {
  std::unique_ptr<IReadFile> file;
  if (entry.Opened) {
    if (!fileSystem.OpenReadItem(entry.Opened, file)) file.reset();
  } else if (!fileSystem.OpenRead(path, file) || !entry.Id.Known() || !(file->Id() == entry.Id)) {
    // The path no longer leads to the item listed (a folder on the way swapped for a link, say).
    file.reset();
  }
  return file;
}

}  // namespace

bool ReadExifDates(IFileSystem& fileSystem, const std::string& path, TExifDateTag (&dates)[3]) {
  return ReadExifDatesAt(fileSystem, TItemLocation::ByPath(path), path, dates);
}

TPhotoDatesRead::TPhotoDatesRead() = default;

TPhotoDatesRead::~TPhotoDatesRead() {
  if (Charge) *Held -= Charge;
}

std::unique_ptr<TImgInfo> TPhotoDatesRead::TakeModel() const {
  if (Charge) *Held -= Charge;
  Charge = 0;
  return std::move(Model);
}

std::shared_ptr<const TEntryExtra> TPhotoDatesAhead::Run(const std::string& path, const TFindData& entry) {
  if ((entry.Attributes & (attr::Directory | attr::ReparsePoint)) != 0 || entry.Special || !IsJpegName(path)) {
    return nullptr;
  }
  // Where it cannot be read ahead, the item reads it at its turn.
  std::unique_ptr<IReadFile> file = OpenAhead(m_FileSystem, path, entry);
  if (!file) return nullptr;
  auto read = std::make_shared<TPhotoDatesRead>();
  std::unique_ptr<TImgInfo> model;
  read->IsJpeg = ReadDates(
      m_FileSystem, path, [&](TImgInfo& info) { info.LoadFromOpenFile(path, *file); }, read->Dates, read->Warning,
      m_KeepModels ? &model : nullptr);
  if (model && model->HasExif()) {
    const int64_t charge = ModelCharge(*model);
    if (m_Held->fetch_add(charge) + charge <= kModelBudget) {
      read->Model = std::move(model);
      read->Held = m_Held;
      read->Charge = charge;
    } else {
      *m_Held -= charge;
    }
  }
  return read;
}

TItemData::TItemData(TRunContext* context) : m_Context(context) {
  if (!context) throw EArgument("TItemData requires an explicit TAppContext context");
  ResetToDefaults();
}

TItemData::~TItemData() = default;

IFileSystem& TItemData::FileSystem() const { return m_Context->FileSystem(); }

void TItemData::ResetToDefaults() {
  // In place: an item read again keeps its buffers.
  TDateTime start = StartTime();
  for (TItemState* state : {&Current, &Original}) {
    state->Path.clear();
    state->Attributes = 0;
    state->Created = state->Modified = state->Accessed = state->Photo = start;
  }
  RawCreated = RawAccessed = RawModified = TFileTime{};
  Native = TNativeState{};
  StoredAttributesRead = true;
  ItemDataRead = true;
  HasBirthTime = false;
  Location = TItemLocation{};
  IsFile = true;
  IsReparsePoint = false;
  IsSpecial = false;
  OnNtfs = false;
  OriginalCompressed = false;
  Size = 0;
  IsPhoto = false;
  HasPhotoDate = false;
  for (TExifDateTag& tag : ExifDates) tag = TExifDateTag{};
  PhotoChange = false;
  PhotoModel.reset();
  ExifRewritten = false;
  ExifPatchedInPlace = false;
  Backup.reset();
  ListedHandle.reset();
  WriteHandle.reset();
  ReadOnlyCleared = false;
  NameMoved = false;
  ExifWritten = false;
  HandleOpened = false;
  Touched = 0;
  ChangedBeforeProcessing = false;
  ModifiedWritten.reset();
  Reason.clear();
}

void TItemData::ReadPhotoDate(const TFindData* listed) {
  const auto* ahead = listed ? dynamic_cast<const TPhotoDatesRead*>(listed->Extra.get()) : nullptr;
  if (ahead) {
    if (!ahead->Warning.empty()) LogWarning(ahead->Warning, "ReadExifDates");
    for (size_t i = 0; i < 3; ++i) ExifDates[i] = ahead->Dates[i];
    PhotoModel = ahead->TakeModel();
    if (!ahead->IsJpeg) return;
  } else if (!ReadExifDatesAt(FileSystem(), Location, Current.Path, ExifDates)) {
    return;
  }
  IsPhoto = true;
  for (const TExifDateTag& tag : ExifDates) {
    // A tag whose text is no date (a blank "    :  :  " from some cameras) gives no photo date.
    if (tag.Present && tag.Value != 0) {
      Current.Photo = tag.Value;
      HasPhotoDate = true;
      break;
    }
  }
}

bool TItemData::Read(const std::string& path, const TFindData* listed) {
  // A selected item is reached through the folder its path names, as the user gave it; only
  // the item itself is never followed when it is a link.
  TItemLocation location;
  if (!FileSystem().OpenParentFolder(path, location.Folder, location.Name)) location = TItemLocation::ByPath(path);
  return ReadAt(path, std::move(location), listed);
}

void TItemData::TakeNameAndKind(const std::string& path, const TFindData& data) {
  Location.Id = data.Id;
  // The entry's own spelling: the name the item is changed by.
  if (!data.Name.empty() && Location.Folder) Location.Name = data.Name;
  if (!EndsInName(path, data.Name)) Current.Path = WithDiskName(path, data.Name);
  Current.Attributes = data.Attributes;
  IsFile = (data.Attributes & attr::Directory) == 0;
  IsReparsePoint = (data.Attributes & attr::ReparsePoint) != 0;
  IsSpecial = data.Special;
  OnNtfs = m_Context->IsNtfsItem(Current.Path, IsFile);
}

void TItemData::FinishReading(const TFindData* listed) {
  if (IsFile && !IsReparsePoint && !IsSpecial && IsJpegName(Current.Path)) ReadPhotoDate(listed);
  Original = Current;
}

void TItemData::ReadListed(const std::string& path, TItemLocation location, const TFindData& listed) {
  ResetToDefaults();
  Current.Path = path;
  Location = std::move(location);
  TakeNameAndKind(path, listed);
  StoredAttributesRead = false;
  ItemDataRead = false;
  Original = Current;
}

bool TItemData::ReadAt(const std::string& path, TItemLocation location, const TFindData* listed) {
  const char* ctx = "Read";
  bool debug = DebugLogEnabled();
  if (debug) LogInfo("Reading item data: " + path, ctx);
  ResetToDefaults();
  Current.Path = path;
  Location = std::move(location);

  TFindData found;
  const bool useListed = listed && listed->HasItemData;
  if (!useListed && !FileSystem().FindItemAt(Location, found)) {
    LogWarning("Reading item data failed: " + path, ctx);
    Original.Path = path;
    return false;
  }
  const TFindData& data = useListed ? *listed : found;
  if (useListed) ListedHandle = listed->Opened;
  TakeNameAndKind(path, data);
  Size = IsFile ? data.Size : 0;
  OriginalCompressed = (data.Attributes & attr::Compressed) != 0;
  PhotoChange = false;
  RawCreated = data.Created;
  Native = data.Native;
  StoredAttributesRead = data.StoredAttributesRead;
  HasBirthTime = data.HasBirthTime;
  RawAccessed = data.Accessed;
  RawModified = data.Modified;
  const TFileTime utc[3] = {data.Created, data.Modified, data.Accessed};
  TDateTime local[3];
  FileTimesToLocal(utc, local, 3);
  Current.Created = local[0];
  Current.Modified = local[1];
  Current.Accessed = local[2];

  FinishReading(useListed ? listed : nullptr);
  if (debug) {
    LogInfo("Item data read: " + Current.Path + ", is file=" + BoolText(IsFile) + ", is photo=" + BoolText(IsPhoto) +
                ", has EXIF=" + BoolText(HasPhotoDate),
            ctx);
  }
  return true;
}

}  // namespace fennrow
