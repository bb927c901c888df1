#include "app/UAppContext.h"

#include <charconv>
#include <exception>

#include "app/UShellPayload.h"
#include "core/UDebugLog.h"
#include "core/UExceptions.h"
#include "core/UPaths.h"
#include "item/UItemData.h"

namespace fennrow {

namespace {

// Strict decimal 32-bit integer, optional sign, nothing else.
bool ParseInt32(const std::string& text, int32_t& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last;
}

uint8_t BitState(uint32_t attributes, uint32_t bit) { return (attributes & bit) ? 1 : 0; }

TAttributeStates StatesOf(uint32_t attributes) {
  TAttributeStates s;
  s.ReadOnly = BitState(attributes, attr::ReadOnly);
  s.Hidden = BitState(attributes, attr::Hidden);
  s.Archive = BitState(attributes, attr::Archive);
  s.System = BitState(attributes, attr::System);
  s.Compress = BitState(attributes, attr::Compressed);
  s.Index = BitState(attributes, attr::NotContentIndexed);
  return s;
}

void MergeState(uint8_t& state, uint8_t item) {
  if (state != item) state = 2;
}

void MergeTime(TDateTime& value, TDateTime item) {
  if (value != item) value = StartTime();
}

}  // namespace

// ---- TAppContext --------------------------------------------------------------------------

TAppContext::TAppContext() {
  try {
    LogInfo("Creating application context", "Create");
    ResetSelectionInfo();
    LogInfo("Initializing run state", "Create");
    Result.Reset();
    ResetRunData();
    ResetGlobalSettings();
    ClearCurrentItem();
    LogInfo("Application context created", "Create");
  } catch (const std::exception& e) {
    LogError("Application context creation failed", &e, "Create");
    throw;
  }
}

void TAppContext::ResetSelectionInfo() {
  Selection = TSelectionInfo{};
  TDateTime start = StartTime();
  Selection.Created = Selection.Modified = Selection.Accessed = Selection.Photo = start;
}

void TAppContext::ResetGlobalSettings() { Global = TGlobalSettings{}; }

TItemQuickInfo TAppContext::ReadQuickInfo(const std::string& path) {
  TItemQuickInfo info;
  TDateTime start = StartTime();
  info.Created = info.Modified = info.Accessed = info.Photo = start;

  TFindData data;
  if (!FileSystem().FindItem(path, data)) return info;
  info.Exists = true;
  info.IsFile = (data.Attributes & attr::Directory) == 0;
  info.IsPhoto = info.IsFile && IsJpegName(path);
  info.Size = info.IsFile ? data.Size : 0;
  info.Attributes = StatesOf(data.Attributes);
  info.Created = FileTimeToLocal(data.Created);
  info.Modified = FileTimeToLocal(data.Modified);
  info.Accessed = FileTimeToLocal(data.Accessed);
  info.OnNtfs = IsNtfs(FileSystem(), path);
  if (info.IsPhoto && (data.Attributes & attr::ReparsePoint) == 0) {
    TExifDateTag dates[3];
    if (ReadExifDates(FileSystem(), path, dates)) {
      for (const TExifDateTag& tag : dates) {
        if (tag.Present && tag.Value != 0) {
          info.Photo = tag.Value;
          info.HasPhotoDate = true;
          break;
        }
      }
    }
  }
  return info;
}

void TAppContext::MergeIntoSelection(const TItemQuickInfo& info) {
  TAttributeStates& s = Selection.Attributes;
  MergeState(s.ReadOnly, info.Attributes.ReadOnly);
  MergeState(s.Hidden, info.Attributes.Hidden);
  MergeState(s.Archive, info.Attributes.Archive);
  MergeState(s.System, info.Attributes.System);
  MergeState(s.Compress, info.Attributes.Compress);
  MergeState(s.Index, info.Attributes.Index);
  MergeTime(Selection.Created, info.Created);
  MergeTime(Selection.Modified, info.Modified);
  MergeTime(Selection.Accessed, info.Accessed);
}

void TAppContext::UpdateVolumeFlags(const TItemQuickInfo& info) {
  AllNtfs = Scope.Count() == 1 ? info.OnNtfs : (AllNtfs && info.OnNtfs);
  if (info.IsFile && info.IsPhoto) HasPhoto = true;
}

void TAppContext::ShellProcessItems(const std::string& payload) {
  const char* ctx = "ShellProcessItems";
  LogInfo("Processing shell payload, length=" + std::to_string(payload.size()), ctx);

  bool escaped = false;
  std::vector<std::string> fields = SplitShellPayload(payload, escaped);
  TPayloadHeader header;
  if (fields.size() < 3 || !ParseInt32(fields[0], header.X) || !ParseInt32(fields[1], header.Y) ||
      !ParseInt32(fields[2], header.Verb) || header.Verb < 0 || header.Verb > 2) {
    LogWarning("Rejected malformed shell payload header", ctx);
    ResetSelectionInfo();
    return;
  }
  Payload = header;
  if (header.Verb > 0) PendingChanges = true;
  LogInfo("Shell payload header: verb=" + std::to_string(header.Verb) + ", position=(" + std::to_string(header.X) +
              "," + std::to_string(header.Y) + "), raw item count=" + std::to_string(fields.size() - 3),
          ctx);

  std::vector<std::string> paths;
  for (size_t i = 3; i < fields.size(); ++i) {
    std::string path;
    if (escaped && !DecodePayloadPath(fields[i], path)) {
      LogWarning("Rejected malformed shell payload item: " + fields[i], ctx);
      continue;
    }
    paths.push_back(escaped ? std::move(path) : std::move(fields[i]));
  }
  AddSelectionItems(header.Verb, paths, ctx);
}

void TAppContext::SelectItems(const std::vector<std::string>& paths) {
  Payload = TPayloadHeader{PayloadNoPosition, PayloadNoPosition, 0};
  AddSelectionItems(0, paths, "SelectItems");
}

void TAppContext::AddSelectionItems(int32_t verb, const std::vector<std::string>& paths, const char* ctx) {
  Scope.Clear();
  AllNtfs = false;
  HasPhoto = false;
  ResetSelectionInfo();
  bool first = true;
  for (const std::string& item : paths) {
    if (item.empty()) {
      LogWarning("Ignored empty shell payload item", ctx);
      continue;
    }
    // POSIX paths carry no long-path prefix; short names expand to themselves.
    std::string path = FileSystem().LongPathName(item);
    TItemQuickInfo info = ReadQuickInfo(path);
    if (!info.Exists) {
      LogWarning("Shell payload item is no longer available: " + path, ctx);
      continue;
    }
    if (first) {
      Selection.Attributes = info.Attributes;
      Selection.Created = info.Created;
      Selection.Modified = info.Modified;
      Selection.Accessed = info.Accessed;
      if (info.HasPhotoDate) Selection.Photo = info.Photo;
      if (verb == 1) {
        first = false;  // the model item lends its values and is not itself selected
        continue;
      }
    }
    first = false;
    if (!Scope.Add(path, info.IsFile, info.Size)) {
      LogWarning("Duplicate selection item ignored: " + path, ctx);
      continue;
    }
    UpdateVolumeFlags(info);
    LogInfo("Selection item added: " + path, ctx);
    if (verb != 1 && Scope.Count() > 1) MergeIntoSelection(info);
  }
  LogInfo("Shell payload processed: files=" + std::to_string(Scope.FileCount()) +
              ", folders=" + std::to_string(Scope.FolderCount()) + ", total items=" + std::to_string(Scope.TotalCount()),
          ctx);
}

void TAppContext::BeginProcessingRun() {
  TRunContext::BeginProcessingRun();
  // A folder chosen for this context (tests, a portable set-up) stays; none kept means none written.
  if (JournalSettings.Folder.empty()) JournalSettings.Folder = DefaultJournalFolder();
  JournalSettings.Keep = Global.JournalRunsKept;
  JournalSettings.Enabled = Global.JournalEnabled && Global.JournalRunsKept > 0;
  PendingChanges = false;
}

}  // namespace fennrow
