#include "engine/UUndo.h"

#include <algorithm>
#include <unordered_set>

#include "core/UDateTime.h"
#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "engine/UUndoItem.h"
#include "item/UDiskWrite.h"
#include "item/URunContext.h"
#include "item/URunJournal.h"

namespace fennrow {

namespace {

constexpr char kContext[] = "UndoJournalRun";

std::string DisplayTime(const TFileTime& t) {
  return FormatDisplayDateTime(FileTimeToLocal(t));
}

bool SameTimes(const TJournalState& a, const TJournalState& b) {
  return a.Created == b.Created && a.Accessed == b.Accessed && a.Modified == b.Modified;
}

// A folder whose times the undo put back: renames of its entries later in the undo change its
// modified time again, so its times are set once more at the end.
struct TRestoredFolder {
  std::string Path;
  TJournalState Before;
};

class TUndo {
 public:
  TUndo(TRunContext& context, const TJournalRun& run)
      : m_Context(context), m_Run(run), m_Simulation(IsSimulation(&context)) {}

  void Run() {
    Prepare();
    bool cancelled = false;
    for (const TJournalEntry* entry : UndoOrder()) {
      m_Context.ProcessPendingMessages();
      if (m_Context.IsCancelRequested()) {
        cancelled = true;
        break;
      }
      UndoEntry(*entry);
    }
    if (cancelled) LogWarning("Undo stopping after cancellation", kContext);
    // The handles of the last listing go first: on ntfs-3g closing a file renamed while open
    // changes its folder, once the volume gets to it.
    m_Folders.Clear();
    (void)Fs().SettleRenames();
    (void)Fs().FlushPendingChanges();
    ReapplyFolderTimes();
    const TOsResult flushed = m_Context.FileSystem().FlushPendingChanges();
    if (!flushed) LogWarning("Unable to flush the changed folders to disk: " + flushed.Describe(), kContext);
    Finish(cancelled);
  }

 private:
  IFileSystem& Fs() const { return m_Context.FileSystem(); }

  // The reverse of the run's order, where it matters: a folder before what the run changed in it
  // earlier. Files one after the other in one folder depend on each other in nothing, and keep the
  // run's order among themselves, which is their folder's listing order as its listing reads ahead.
  std::vector<const TJournalEntry*> UndoOrder() const {
    std::vector<const TJournalEntry*> order;
    order.reserve(m_Run.Entries.size());
    const auto folderOf = [](const TJournalEntry& e) { return ExtractFilePath(e.Before.Path); };
    for (size_t end = m_Run.Entries.size(); end > 0;) {
      size_t begin = end - 1;
      const TJournalEntry& last = m_Run.Entries[begin];
      if (!last.Before.IsFolder) {
        const std::string folder = folderOf(last);
        while (begin > 0 && !m_Run.Entries[begin - 1].Before.IsFolder &&
               folderOf(m_Run.Entries[begin - 1]) == folder)
          --begin;
      }
      for (size_t i = begin; i < end; ++i) order.push_back(&m_Run.Entries[i]);
      end = begin;
    }
    return order;
  }

  void Prepare() {
    LogInfo("Undoing run " + m_Run.Id + ": " + std::to_string(m_Run.Entries.size()) +
                " items, simulation=" + BoolText(m_Simulation),
            kContext);
    for (const std::string& problem : m_Run.Problems)
      LogWarning("Journal " + m_Run.Id + ": " + problem, kContext);
    m_Context.Scope.Clear();
    for (const std::string& path : m_Run.Selection) {
      TFindData data;
      const bool found = Fs().FindItem(path, data).Ok();
      (void)m_Context.Scope.Add(path, !found || (data.Attributes & attr::Directory) == 0,
                                found ? data.Size : 0);
    }
    m_Context.JournalUndoOf = m_Run.Id;
    m_Context.BeginProcessingRun();
    m_Context.ClearCurrentItem();
    m_Context.ReportProgress();
    m_Context.RunState = TRunState::Processing;
    m_Context.OpenJournal();
    m_Journal = m_Context.Journal.get();
  }

  void Finish(bool cancelled) {
    m_Context.RunState = TRunState::Finishing;
    m_Context.Result.Finish(cancelled);
    m_Journal = nullptr;
    m_Context.CloseJournal(cancelled);
    m_Context.JournalUndoOf.clear();
    m_Context.ClearCurrentItem();
    m_Context.ReportProgress();
    m_Context.RunState = cancelled ? TRunState::FinishedCancelled : TRunState::Finished;
    LogInfo("Undo of run " + m_Run.Id + " finished, cancelled=" + BoolText(cancelled), kContext);
  }

  // Where an item the journal names is now: in a simulation the folders above it still have the
  // names the run gave them.
  std::string Actual(const std::string& path) const {
    std::string actual = path;
    for (auto it = m_SimulatedRenames.rbegin(); it != m_SimulatedRenames.rend(); ++it) {
      const std::string prefix = IncludeTrailingPathDelimiter(it->first);
      if (actual.compare(0, prefix.size(), prefix) == 0) {
        actual = IncludeTrailingPathDelimiter(it->second) + actual.substr(prefix.size());
      }
    }
    return actual;
  }

  // The item the entry is about, when it is still the one the run changed; false leaves it alone.
  bool Find(const TJournalEntry& entry, TFoundItem& item) {
    if (entry.HasAfter) {
      TJournalState expected = entry.After;
      std::string path = Actual(expected.Path);
      // A journal without the stored form (a run that set times only) needs none read.
      const bool stored = expected.StoredAttributesRead || entry.Before.StoredAttributesRead;
      // A folder is looked up on its own: listing its parent for it would drop the listing of
      // the folder whose files come next, and list the parent again for every folder.
      TFolderCache* const folders = expected.IsFolder ? nullptr : &m_Folders;
      bool located = LocateItem(Fs(), path, expected.Id, item, folders, stored);
      // A failed write was rolled back: its name may be the original one again.
      if (!located && entry.Failed && entry.Before.Path != expected.Path) {
        expected.Path = entry.Before.Path;
        path = Actual(expected.Path);
        located = LocateItem(Fs(), path, expected.Id, item, folders, stored);
      }
      if (!located) return false;
      const bool touched = m_TouchedFolders.count(PathIdentity(path)) != 0;
      return SameItemState(item.State, expected, touched && expected.IsFolder);
    }
    // Cut off during its write: the name may or may not have changed yet.
    const std::string path = Actual(entry.Before.Path);
    return LocateItem(Fs(), path, entry.Before.Id, item) || LocateInFolder(Fs(), path, entry.Before.Id, item);
  }

  void UndoEntry(const TJournalEntry& entry) {
    // A folder is compared with the run's record, and changed, only once what the undo of its
    // entries left the volume to do is done.
    if (entry.Before.IsFolder) (void)Fs().SettleRenames();
    if (entry.PhotoChange && !m_Simulation) RepairCutRewrite(entry);
    TFoundItem item;
    const bool found = Find(entry, item);
    m_Context.ClearCurrentItem();
    ShowBefore(found ? item.State : (entry.HasAfter ? entry.After : entry.Before));
    if (!found) {
      const TJournalState& expected = entry.HasAfter ? entry.After : entry.Before;
      const std::string what =
          item.State.Path.empty() ? std::string("not found") : StateDifference(item.State, expected);
      LogWarning("Changed since the run, left alone: " + expected.Path + " (" + what + ")", kContext);
      Report(entry, false, ChangedSinceRunReason);
      return;
    }
    // A photo's date bytes change neither its size nor, once its times are put back, its state.
    if (!entry.PhotoChange && SameItemState(item.State, entry.Before, false) &&
        item.State.Accessed == entry.Before.Accessed) {
      LogDebug([&] { return "Nothing to undo: " + entry.Before.Path; }, kContext);
      Report(entry, true, {});
      return;
    }
    if (m_Simulation) {
      Simulate(entry, item);
      return;
    }
    Restore(entry, item);
  }

  // A run killed while it rewrote a photo left the rewrite's files beside it (a torn photo is
  // put back from them): repaired first, as the next run would.
  void RepairCutRewrite(const TJournalEntry& entry) {
    std::vector<TRecoveredRewrite> found;
    for (const std::string* path : {&entry.After.Path, &entry.Before.Path}) {
      if (path->empty()) continue;
      if (!Fs().RecoverRewrite(Actual(*path), found)) continue;
      for (const TRecoveredRewrite& f : found)
        LogInfo("Interrupted photo rewrite found: " + f.Path + ": " + f.Detail, kContext);
    }
  }

  void Simulate(const TJournalEntry& entry, const TFoundItem& item) {
    if (item.State.IsFolder && ExtractFileName(item.State.Path) != ExtractFileName(entry.Before.Path)) {
      m_SimulatedRenames.emplace_back(entry.Before.Path, item.State.Path);
    }
    Report(entry, true, {});
  }

  void Restore(const TJournalEntry& entry, TFoundItem& item) {
    TJournalEntry own;
    if (!BeginOwnEntry(entry, item, own)) {
      Report(entry, false, "the undo's journal could not be written; the item was not changed");
      return;
    }
    TItemRestore restore(m_Context, entry, item);
    std::string reason, step;
    bool ok = true;
    auto run = [&](bool (TItemRestore::*s)(std::string&)) {
      step.clear();
      if (!(restore.*s)(step)) ok = false;
      if (reason.empty()) reason = step;
    };
    run(&TItemRestore::Name);
    run(&TItemRestore::Contents);
    if (restore.FolderChanged()) m_TouchedFolders.insert(PathIdentity(ExtractFilePath(item.State.Path)));
    if (restore.FolderChanged() && item.State.IsFolder) m_Folders.Clear();
    // The attributes last, as a run sets them: NTFS marks a file whose times change for archiving.
    run(&TItemRestore::Times);
    run(&TItemRestore::Attributes);
    // Not looked up again: a look-up of a link reads it, which would move its access time.
    TJournalState after = item.State;
    restore.Done(after);
    if (m_Journal) m_Journal->After(own, after, !ok);
    if (ok && entry.Before.IsFolder) m_RestoredFolders.push_back({item.State.Path, entry.Before});
    if (!ok) LogWarning("Undo incomplete: " + item.State.Path + ": " + reason, kContext);
    Report(entry, ok, reason);
  }

  // The undo's own record of the item, so that the undo can be undone: the item as it is now,
  // and for a photo its dates now (or its whole file, where the run kept the whole original).
  bool BeginOwnEntry(const TJournalEntry& entry, const TFoundItem& item, TJournalEntry& own) {
    if (!m_Journal) return true;
    own.Before = item.State;
    own.PhotoChange = entry.PhotoChange && !item.State.IsFolder;
    bool whole = !entry.BackupFile.empty();
    if (own.PhotoChange && !whole) whole = !ReadDateTags(Fs(), item.State.Path, own.DateTags);
    if (!m_Journal->Before(own)) return false;
    if (!own.PhotoChange || !whole) return true;
    std::string contents;
    return Fs().ReadWholeFile(item.State.Path, contents).Ok() && m_Journal->KeepBackup(own, contents);
  }

  void ReapplyFolderTimes() {
    if (m_Simulation) return;
    for (const TRestoredFolder& folder : m_RestoredFolders) {
      TFoundItem item;
      if (!LocateItem(Fs(), folder.Path, folder.Before.Id, item) || SameTimes(item.State, folder.Before))
        continue;
      std::unique_ptr<IItemHandle> handle;
      if (!Fs().OpenItemAt(item.Location(), handle) || !handle) continue;
      const bool created = folder.Before.HasBirthTime && !(item.State.Created == folder.Before.Created);
      const TOsResult set = Fs().SetTimes(*handle, created ? &folder.Before.Created : nullptr,
                                          &folder.Before.Accessed, &folder.Before.Modified);
      if (!set)
        LogWarning("Unable to put the folder's times back: " + folder.Path + ": " + set.Describe(), kContext);
    }
  }

  void ShowBefore(const TJournalState& state) {
    m_Context.SetCurrentItemPath(state.Path, !state.IsFolder);
    TCurrentItemTexts& c = m_Context.Current;
    c.IsFolder = state.IsFolder;
    if (!m_Context.OnProgress || m_Context.CurrentDetail != TItemTextDetail::Columns) return;
    c.AttributesBefore = c.AttributesAfter = AttributeText(state.Attributes);
    c.CreatedBefore = c.CreatedAfter = DisplayTime(state.Created);
    c.ModifiedBefore = c.ModifiedAfter = DisplayTime(state.Modified);
    c.AccessedBefore = c.AccessedAfter = DisplayTime(state.Accessed);
  }

  void ShowAfter(const TJournalState& state) {
    TCurrentItemTexts& c = m_Context.Current;
    c.NameAfter = ExtractFileName(std::string(WithoutTrailingPathDelimiters(state.Path)));
    if (!m_Context.OnProgress || m_Context.CurrentDetail != TItemTextDetail::Columns) return;
    c.AttributesAfter = AttributeText(state.Attributes);
    c.CreatedAfter = DisplayTime(state.Created);
    c.ModifiedAfter = DisplayTime(state.Modified);
    c.AccessedAfter = DisplayTime(state.Accessed);
  }

  void Report(const TJournalEntry& entry, bool success, const std::string& reason) {
    if (success) ShowAfter(entry.Before);
    m_Context.Current.Success = success;
    m_Context.Current.Reason = reason;
    m_Context.RunData.LastResult = success;
    m_Context.Result.CountOutcome(!entry.Before.IsFolder, success);
    m_Context.ReportProgress();
  }

  TRunContext& m_Context;
  const TJournalRun& m_Run;
  const bool m_Simulation;
  TRunJournal* m_Journal = nullptr;  // the context's, while the undo runs
  std::unordered_set<std::string> m_TouchedFolders;
  TFolderCache m_Folders;
  std::vector<TRestoredFolder> m_RestoredFolders;
  std::vector<std::pair<std::string, std::string>> m_SimulatedRenames;  // original path, path now
};

bool SameSelection(std::vector<std::string> a, std::vector<std::string> b) {
  for (auto* list : {&a, &b}) {
    for (std::string& path : *list) path = PathIdentity(path);
    std::sort(list->begin(), list->end());
  }
  return a == b;
}

}  // namespace

void UndoJournalRun(TRunContext& context, const TJournalRun& run) {
  TUndo(context, run).Run();
}

bool FindUndoableRun(const std::string& folder, const std::vector<std::string>& selection, TJournalRun& run) {
  for (TJournalRun& candidate : ListJournalRuns(folder)) {
    if (!SameSelection(candidate.Selection, selection)) continue;
    if (candidate.Modified == 0 && candidate.Failed == 0 && candidate.Closed) return false;
    run = std::move(candidate);
    return true;
  }
  return false;
}

}  // namespace fennrow
