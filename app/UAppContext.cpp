#include "app/UAppContext.h"

#include <charconv>
#include <exception>

#include "core/UDebugLog.h"
#include "core/UExceptions.h"
#include "core/UPaths.h"
#include "item/UItemData.h"

namespace fennrow {

namespace {

const char* BoolText(bool value) { return value ? "True" : "False"; }

// Strict decimal 32-bit integer, optional sign, nothing else.
bool ParseInt32(const std::string& text, int32_t& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last;
}

std::vector<std::string> SplitPayload(const std::string& payload) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t bar = payload.find('|', start);
    if (bar == std::string::npos) {
      fields.push_back(payload.substr(start));
      break;
    }
    fields.push_back(payload.substr(start, bar - start));
    start = bar + 1;
  }
  if (!fields.empty() && fields.back().empty()) fields.pop_back();
  return fields;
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

// Splits a path into its folder (no trailing delimiter; the root stays "/") and last component.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  std::string p = PathIdentity(path) == "/" ? "/" : path;
  while (p.size() > 1 && p.back() == platform::PathDelimiter) p.pop_back();
  size_t slash = p.rfind(platform::PathDelimiter);
  if (slash == std::string::npos) {
    folder.clear();
    name = p;
  } else {
    folder = slash == 0 ? std::string(1, platform::PathDelimiter) : p.substr(0, slash);
    name = p.substr(slash + 1);
  }
}

std::string FolderText(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == platform::PathDelimiter) p.pop_back();
  return p;
}

}  // namespace

std::string PathIdentity(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == platform::PathDelimiter) --end;
  return path.substr(0, end);
}

// ---- TProcessingScope ---------------------------------------------------------------------

bool TProcessingScope::Add(const std::string& path, bool isFile, uint64_t size) {
  if (!m_Identities.insert(PathIdentity(path)).second) return false;
  m_Items.push_back(path);
  m_IsFile.push_back(isFile);
  if (isFile) {
    ++m_FileCount;
    m_TotalSize += size;
  } else {
    ++m_FolderCount;
  }
  m_LastItem = path;
  return true;
}

void TProcessingScope::Clear() {
  m_Items.clear();
  m_IsFile.clear();
  m_Identities.clear();
  m_FileCount = 0;
  m_FolderCount = 0;
  m_TotalSize = 0;
  m_LastItem.clear();
}

void TProcessingScope::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count()) throw EArgument("Processing scope item index is out of range");
}

bool TProcessingScope::IsFile(int32_t index) const {
  CheckIndex(index);
  return m_IsFile[static_cast<size_t>(index)];
}

const std::string& TProcessingScope::Item(int32_t index) const {
  CheckIndex(index);
  return m_Items[static_cast<size_t>(index)];
}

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

void TAppContext::ResetRunData() {
  RunData = TRunData{};
  RunData.StartTime = Result.StartTime;
  RunData.SequenceValue = Profile.DateTime.SequenceValue;
  RunData.Is24Hour = platform::Is24HourClock();
  RunState = TRunState::Idle;
}

void TAppContext::ResetGlobalSettings() {
  AlwaysOnTop = false;
  SaveOnExit = true;
  ShowAlwaysReport = true;
  ShowConfirmation = true;
  ShowContextCurrent = true;
  ShowContextDefault = true;
  ShowContextIcon = true;
  ShowContextSaved = true;
  WindowPosition = "-99999,-99999";
}

bool TAppContext::IsSimulation() const { return Profile.Simulation; }

bool TAppContext::IsNtfsItem(const std::string& path, bool isFile) {
  bool inRun = RunState == TRunState::Processing || RunState == TRunState::CancelRequested;
  if (!isFile || !inRun) return IsNtfs(FileSystem(), path);
  // Most items are in the folder of the one before: known without building the folder's path.
  const size_t slash = path.rfind(platform::PathDelimiter);
  if (!m_NtfsFolder.empty() && slash != std::string::npos && slash + 1 == m_NtfsFolder.size() &&
      path.compare(0, slash + 1, m_NtfsFolder) == 0) {
    return m_NtfsFolderResult;
  }
  std::string folder = ExtractFilePath(path);
  if (folder.empty()) return IsNtfs(FileSystem(), path);
  if (folder != m_NtfsFolder) {
    m_NtfsFolderResult = IsNtfs(FileSystem(), folder);
    m_NtfsFolder = folder;
  }
  return m_NtfsFolderResult;
}

void TAppContext::ReportProgress() {
  if (OnProgress) OnProgress(Current, RunState);
}

void TAppContext::ProcessPendingMessages() {
  if (OnProcessMessages) OnProcessMessages();
}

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

  std::vector<std::string> fields = SplitPayload(payload);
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

  Scope.Clear();
  AllNtfs = false;
  HasPhoto = false;
  ResetSelectionInfo();
  bool first = true;
  for (size_t i = 3; i < fields.size(); ++i) {
    if (fields[i].empty()) {
      LogWarning("Ignored empty shell payload item", ctx);
      continue;
    }
    // POSIX paths carry no long-path prefix; short names expand to themselves.
    std::string path = FileSystem().LongPathName(fields[i]);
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
      if (header.Verb == 1) {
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
    if (header.Verb != 1 && Scope.Count() > 1) MergeIntoSelection(info);
  }
  LogInfo("Shell payload processed: files=" + std::to_string(Scope.FileCount()) +
              ", folders=" + std::to_string(Scope.FolderCount()) + ", total items=" + std::to_string(Scope.TotalCount()),
          ctx);
}

void TAppContext::BeginProcessingRun() {
  const char* ctx = "BeginProcessingRun";
  LogInfo("Preparing processing run", ctx);
  Result.Reset();
  ResetRunData();
  PendingChanges = false;
  m_NtfsFolder.clear();
  RunData.SequenceValue = Profile.DateTime.SequenceValue;
  RunState = TRunState::Prepared;
  LogInfo(std::string("Processing run prepared: simulation=") + BoolText(Profile.Simulation) +
              ", selected files=" + std::to_string(Scope.FileCount()) +
              ", selected folders=" + std::to_string(Scope.FolderCount()),
          ctx);
}

void TAppContext::ClearCurrentItem() {
  // Cleared in place: the texts keep their buffers from one item to the next.
  for (std::string* text : {&Current.Folder, &Current.NameBefore, &Current.NameAfter, &Current.AttributesBefore,
                            &Current.AttributesAfter, &Current.CreatedBefore, &Current.CreatedAfter,
                            &Current.ModifiedBefore, &Current.ModifiedAfter, &Current.AccessedBefore,
                            &Current.AccessedAfter, &Current.PhotoBefore, &Current.PhotoAfter, &Current.Reason}) {
    text->clear();
  }
  Current.IsFolder = false;
  Current.Success = false;
}

void TAppContext::SetCurrentItemPath(const std::string& path, bool isFile) {
  if (!OnProgress) return;  // only the progress callback reads the texts
  Current.IsFolder = !isFile;
  Current.Success = false;
  SplitPath(path, Current.Folder, Current.NameBefore);
  if (!isFile) Current.Folder = FolderText(path);
  Current.NameAfter = Current.NameBefore;
  Current.Reason.clear();
}

void TAppContext::SetCurrentItem(TItemPhase phase, const TItemData& item) {
  if (!OnProgress) return;  // only the progress callback reads the texts
  const TItemState& state = phase == TItemPhase::Before ? item.Original : item.Current;
  Current.IsFolder = !item.IsFile;
  std::string folder, name;
  SplitPath(state.Path, folder, name);
  if (!item.IsFile) folder = FolderText(state.Path);
  std::string attributes = AttributeText(state.Attributes);
  std::string created = FormatDisplayDateTime(state.Created);
  std::string modified = FormatDisplayDateTime(state.Modified);
  std::string accessed = FormatDisplayDateTime(state.Accessed);
  if (phase == TItemPhase::Before) {
    Current.Folder = folder;
    Current.NameBefore = name;
    Current.NameAfter = name;
    Current.AttributesBefore = Current.AttributesAfter = attributes;
    Current.CreatedBefore = Current.CreatedAfter = created;
    Current.ModifiedBefore = Current.ModifiedAfter = modified;
    Current.AccessedBefore = Current.AccessedAfter = accessed;
    bool photo = item.IsFile && item.HasPhotoDate;
    Current.PhotoBefore = Current.PhotoAfter = photo ? FormatDisplayDateTime(state.Photo) : std::string();
    Current.Reason.clear();
  } else {
    // A folder keeps the path it had before the change, as a file keeps its folder: a renamed
    // folder's new name is its NameAfter.
    Current.NameAfter = name;
    Current.AttributesAfter = attributes;
    Current.CreatedAfter = created;
    Current.ModifiedAfter = modified;
    Current.AccessedAfter = accessed;
    bool photo = item.IsFile && item.HasPhotoDate && item.PhotoChange;
    Current.PhotoAfter = photo ? FormatDisplayDateTime(state.Photo) : Current.PhotoBefore;
    Current.Reason = item.Reason;
  }
}

}  // namespace fennrow
