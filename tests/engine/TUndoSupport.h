#pragma once
// Helpers of the undo tests: a journal kept in memory (it reads back as the run it recorded), a
// run written by hand (each change made by the test between the item's two records), and a run
// of the undo through an application context with its report rows.

#include <map>
#include <string>
#include <vector>

#include "app/UAppContext.h"
#include "engine/TProcessFixtures.h"
#include "engine/UUndo.h"
#include "engine/UUndoItem.h"
#include "item/URunJournal.h"
#include "report/UReportRows.h"
#include "report/USummaryLog.h"

namespace fennrow::test {

inline TJournalState StateAt(const std::string& path) {
  TFindData data;
  EXPECT_TRUE(SystemFileSystem().FindItem(path, data)) << path;
  return JournalStateOf(data, path);
}

class TMemoryJournal final : public TRunJournal {
 public:
  explicit TMemoryJournal(std::string id = "memory") { m_Run.Id = std::move(id); }
  const std::string& Id() const override { return m_Run.Id; }
  bool Before(TJournalEntry& entry) override {
    entry.Sequence = m_Run.Entries.size() + 1;
    m_Run.Entries.push_back(entry);
    return true;
  }
  bool PhotoTags(TJournalEntry& entry) override {
    m_Run.Entries[entry.Sequence - 1] = entry;
    return true;
  }
  bool KeepBackup(TJournalEntry& entry, const std::string& contents) override {
    entry.BackupFile = m_Backups.Child("backup-" + std::to_string(entry.Sequence));
    WriteFile(entry.BackupFile, contents);
    m_Run.Entries[entry.Sequence - 1].BackupFile = entry.BackupFile;
    return true;
  }
  void After(const TJournalEntry& entry, const TJournalState& after, bool failed) override {
    TJournalEntry& kept = m_Run.Entries[entry.Sequence - 1];
    kept.HasAfter = true;
    kept.After = after;
    kept.Failed = failed;
  }
  void Close(bool cancelled) override {
    m_Run.Closed = true;
    m_Run.Cancelled = cancelled;
  }
  [[nodiscard]] const TJournalRun& Run() const { return m_Run; }
  [[nodiscard]] TJournalRun& Run() { return m_Run; }

 private:
  TJournalRun m_Run;
  TTempDir m_Backups;
};

// A run made by the test itself: Begin records the item, the test changes it, End records it again.
class THandRun {
 public:
  explicit THandRun(std::vector<std::string> selection) { m_Journal.Run().Selection = std::move(selection); }
  // `before`: the item as read earlier (a run reads a folder before it changes the folder's entries).
  TJournalEntry& Begin(const std::string& path, const TJournalState* before = nullptr) {
    TJournalEntry entry;
    entry.Before = before ? *before : StateAt(path);
    EXPECT_TRUE(m_Journal.Before(entry));
    return m_Journal.Run().Entries.back();
  }
  void End(const TJournalEntry& entry, const std::string& pathNow) {
    m_Journal.After(entry, StateAt(pathNow), false);
  }
  [[nodiscard]] TJournalRun& Run() { return m_Journal.Run(); }

 private:
  TMemoryJournal m_Journal;
};

// The undo through an application context, as a window or fennrow-cli runs it.
struct TUndoOutcome {
  TProcessResult Result;
  std::vector<std::string> Lines;
  std::map<std::string, std::string> FailureReasons;  // name (as found) -> reason
  size_t Successes = 0;
};

// `journals`: the folder the undo's own journal goes to (none is written without one).
inline TUndoOutcome RunUndo(const TJournalRun& run, const std::string& journals = {}, bool simulate = false) {
  TAppContext context;
  context.Profile.Simulation = simulate;
  context.JournalSettings.Folder = journals;
  context.Global.JournalEnabled = !journals.empty();
  TReportRows rows;
  TSummaryLog log(context, &rows);
  log.Install();
  UndoJournalRun(context, run);
  TUndoOutcome outcome;
  outcome.Result = context.Result;
  outcome.Lines = log.Lines();
  outcome.Successes = rows.SuccessCount();
  for (size_t i = 0; i < rows.FailureCount(); ++i) {
    outcome.FailureReasons[rows.FailureText(i, 0)] = rows.FailureReason(i);
  }
  return outcome;
}

// The newest run journal in `folder`, read whole.
inline TJournalRun NewestRun(const std::string& folder) {
  TJournalRun run;
  const std::vector<TJournalRun> runs = ListJournalRuns(folder);
  EXPECT_FALSE(runs.empty()) << folder;
  if (!runs.empty()) {
    EXPECT_TRUE(ReadJournalRun(folder, runs.front().Id, run));
  }
  return run;
}

}  // namespace fennrow::test
namespace fennrow::test {
inline std::ostream& operator<<(std::ostream& os, const TUndoOutcome& o) {
  os << "successes=" << o.Successes;
  for (const auto& [name, reason] : o.FailureReasons) os << " [" << name << ": " << reason << "]";
  for (const auto& line : o.Lines) os << "\n  " << line;
  return os;
}
}  // namespace fennrow::test
