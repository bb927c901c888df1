/*
 * Holds the selection a run works on and the state kept while it goes through the items.
 * BeginProcessingRun clears what the last run left and ends in Prepared; OpenJournal belongs after
 * it, because the journal takes its start time from RunData and its paths from Scope. An item's
 * display texts gather in Current: SetCurrentItem fills them in the Before phase and then updates
 * them in the After phase, which relies on what Before left there. ReportProgress hands Current to
 * the callback, and without a callback the texts are not filled at all.
 */
#include "item/URunContext.h"

#include "core/UDebugLog.h"
#include "core/UExceptions.h"
#include "core/UPaths.h"
#include "item/UItemData.h"

namespace fennrow {

namespace {

// Splits a path into its folder (no trailing delimiter; the root stays "/") and last component,
// assigned in place so that the texts keep their buffers from one item to the next.
void SplitPath(std::string_view path, std::string& folder, std::string& name) {
  const std::string_view p = WithoutTrailingPathDelimiters(path);
  const size_t slash = p.rfind(platform::PathDelimiter);
  if (slash == std::string_view::npos) {
    folder.clear();
    name.assign(p);
  } else {
    // A delimiter at position 0 is the root and is kept: "/a.jpg" gives "/" and "a.jpg",
    // "/p/a.jpg" gives "/p" and "a.jpg", and "/" alone gives "/" and an empty name.
    folder.assign(slash == 0 ? p.substr(0, 1) : p.substr(0, slash));
    name.assign(p.substr(slash + 1));
  }
}

}  // namespace

std::string PathIdentity(const std::string& path) {
  return std::string(WithoutTrailingPathDelimiters(path));
}

// ---- TProcessingScope ---------------------------------------------------------------------

bool TProcessingScope::Add(const std::string& path, bool isFile, uint64_t size) {
  // The identity is inserted before anything else changes, so a duplicate leaves the items, counts
  // and size as they were. "/p/q" and "/p/q/" share one identity, and the first spelling stays in
  // the list.
  if (!m_Identities.insert(PathIdentity(path)).second) return false;
  m_Items.push_back(path);
  m_IsFile.push_back(isFile);
  // The size counts for files only; whatever is passed for a folder is ignored.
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
  // Checked while the index is still signed: a negative one cast to size_t would become a huge
  // position.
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

// ---- TRunContext --------------------------------------------------------------------------

TRunContext::TRunContext() {
  // Result goes first, because ResetRunData copies its StartTime.
  Result.Reset();
  ResetRunData();
  ClearCurrentItem();
}

void TRunContext::ResetRunData() {
  RunData = TRunData{};
  RunData.StartTime = Result.StartTime;
  RunData.SequenceValue = Profile.DateTime.SequenceValue;
  RunData.Is24Hour = platform::Is24HourClock();
  RunState = TRunState::Idle;
}

bool TRunContext::IsSimulation() const {
  return Profile.Simulation;
}

bool TRunContext::IsNtfsItem(const std::string& path, bool isFile) {
  bool inRun = RunState == TRunState::Processing || RunState == TRunState::CancelRequested;
  // Folders, and lookups outside a run, ask the file system directly and neither read nor change
  // the remembered answer.
  if (!isFile || !inRun) return IsNtfs(FileSystem(), path);
  // Most items are in the folder of the one before: known without building the folder's path.
  const size_t slash = path.rfind(platform::PathDelimiter);
  // The remembered folder ends in its delimiter, so equal lengths and an equal prefix mean the
  // very same folder. With "/p/" remembered, "/p/a.jpg" matches (2 + 1 = 3), while "/p/q/a.jpg"
  // does not (4 + 1 = 5).
  if (!m_NtfsFolder.empty() && slash != std::string::npos && slash + 1 == m_NtfsFolder.size() &&
      path.compare(0, slash + 1, m_NtfsFolder) == 0) {
    return m_NtfsFolderResult;
  }
  std::string folder = ExtractFilePath(path);
  if (folder.empty()) return IsNtfs(FileSystem(), path);
  if (folder != m_NtfsFolder) {
    // The answer is stored before the folder's name: should the query throw, the old name still
    // goes with the old answer.
    m_NtfsFolderResult = IsNtfs(FileSystem(), folder);
    m_NtfsFolder = folder;
  }
  return m_NtfsFolderResult;
}

void TRunContext::ReportProgress() {
  // Calling an empty std::function would throw, and a run may have no callback installed.
  if (OnProgress) OnProgress(Current, RunState);
}

void TRunContext::ProcessPendingMessages() {
  if (OnProcessMessages) OnProcessMessages();
}

void TRunContext::BeginProcessingRun() {
  const char* ctx = "BeginProcessingRun";
  LogInfo("Preparing processing run", ctx);
  Result.Reset();
  ResetRunData();
  // The answer remembered from the last run is dropped, so the first file of this one asks again.
  m_NtfsFolder.clear();
  CurrentDetail = TItemTextDetail::Columns;
  m_DateTexts = TDisplayDateTimeFormatter();  // the locale may have changed since the last run
  RunData.SequenceValue = Profile.DateTime.SequenceValue;
  // Set after ResetRunData, which puts the state back to Idle.
  RunState = TRunState::Prepared;
  LogInfo(std::string("Processing run prepared: simulation=") + BoolText(Profile.Simulation) +
              ", selected files=" + std::to_string(Scope.FileCount()) +
              ", selected folders=" + std::to_string(Scope.FolderCount()),
          ctx);
}

void TRunContext::OpenJournal() {
  // A journal still held here is destroyed without its closing record, so it reads as a run cut
  // short.
  Journal.reset();
  if (IsSimulation() || !JournalSettings.Enabled || JournalSettings.Folder.empty()) return;
  std::string error;
  Journal = TRunJournal::Create(JournalSettings, Scope.Items(), RunData.StartTime, JournalUndoOf, error);
  if (Journal) {
    LogInfo("Run journal opened: " + Journal->Id(), "OpenJournal");
  } else {
    LogWarning("Run journal not written, this run cannot be undone: " + error, "OpenJournal");
  }
}

void TRunContext::CloseJournal(bool cancelled) {
  // Without a journal, or on a second call, there is nothing to close.
  if (!Journal) return;
  Journal->Close(cancelled);
  LogInfo("Run journal closed: " + Journal->Id(), "CloseJournal");
  Journal.reset();
}

void TRunContext::ClearCurrentItem() {
  // Cleared in place: the texts keep their buffers from one item to the next.
  for (std::string* text :
       {&Current.Folder, &Current.NameBefore, &Current.NameAfter, &Current.AttributesBefore,
        &Current.AttributesAfter, &Current.CreatedBefore, &Current.CreatedAfter, &Current.ModifiedBefore,
        &Current.ModifiedAfter, &Current.AccessedBefore, &Current.AccessedAfter, &Current.PhotoBefore,
        &Current.PhotoAfter, &Current.Reason}) {
    text->clear();
  }
  Current.IsFolder = false;
  Current.Success = false;
}

void TRunContext::SetCurrentItemPath(const std::string& path, bool isFile) {
  if (!OnProgress) return;  // only the progress callback reads the texts
  Current.IsFolder = !isFile;
  Current.Success = false;
  SplitPath(path, Current.Folder, Current.NameBefore);
  // SplitPath has put the parent in Folder, but a folder item shows its own path: "/p/q/" ends as
  // Folder "/p/q" and NameBefore "q".
  if (!isFile) Current.Folder.assign(WithoutTrailingPathDelimiters(path));
  Current.NameAfter = Current.NameBefore;
  Current.Reason.clear();
}

void TRunContext::SetCurrentItem(TItemPhase phase, const TItemData& item) {
  if (!OnProgress) return;  // only the progress callback reads the texts
  const TItemState& state = phase == TItemPhase::Before ? item.Original : item.Current;
  Current.IsFolder = !item.IsFile;
  if (phase == TItemPhase::Before) {
    SplitPath(state.Path, Current.Folder, Current.NameBefore);
    // A folder item is shown by its own path.
    if (!item.IsFile) Current.Folder.assign(WithoutTrailingPathDelimiters(state.Path));
    Current.NameAfter = Current.NameBefore;
    Current.Reason.clear();
  } else {
    // A folder keeps the path it had before the change, as a file keeps its folder: a renamed
    // folder's new name is its NameAfter.
    const std::string_view path = WithoutTrailingPathDelimiters(state.Path);
    const size_t slash = path.rfind(platform::PathDelimiter);
    // Only the new name is taken: after "/p/a.jpg" becomes "/p/b.jpg", Folder stays "/p",
    // NameBefore "a.jpg", and NameAfter is "b.jpg". The root gives an empty name.
    Current.NameAfter.assign(slash == std::string_view::npos ? path : path.substr(slash + 1));
    Current.Reason = item.Reason;
  }
  if (CurrentDetail == TItemTextDetail::Columns) SetCurrentColumns(phase, item, state);
}

void TRunContext::SetCurrentColumns(TItemPhase phase, const TItemData& item, const TItemState& state) {
  TCurrentItemTexts& c = Current;
  // Both phases format into the After texts. The Before phase then copies them to the Before
  // texts, so an item reads as unchanged until its After phase; that phase leaves the Before texts
  // alone.
  c.AttributesAfter = AttributeText(state.Attributes);
  m_DateTexts.Format(state.Created, c.CreatedAfter);
  m_DateTexts.Format(state.Modified, c.ModifiedAfter);
  m_DateTexts.Format(state.Accessed, c.AccessedAfter);
  if (phase == TItemPhase::Before) {
    c.AttributesBefore = c.AttributesAfter;
    c.CreatedBefore = c.CreatedAfter;
    c.ModifiedBefore = c.ModifiedAfter;
    c.AccessedBefore = c.AccessedAfter;
    if (item.IsFile && item.HasPhotoDate) {
      m_DateTexts.Format(state.Photo, c.PhotoBefore);
    } else {
      c.PhotoBefore.clear();
    }
    c.PhotoAfter = c.PhotoBefore;
  } else if (item.IsFile && item.HasPhotoDate && item.PhotoChange) {
    m_DateTexts.Format(state.Photo, c.PhotoAfter);
  } else {
    // With no photo date written, the text from the Before phase is repeated, which is empty for
    // an item without a photo date.
    c.PhotoAfter = c.PhotoBefore;
  }
}

}  // namespace fennrow
