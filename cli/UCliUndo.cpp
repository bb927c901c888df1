// fennrow-cli --undo and --list-runs: a run taken back from its journal, and the runs there are.
#include <algorithm>
#include <ostream>

#include "app/UAppContext.h"
#include "cli/UCliRun.h"
#include "core/UDateTime.h"
#include "core/UDebugLog.h"
#include "engine/UUndo.h"
#include "item/URunJournal.h"
#include "report/UReportRows.h"
#include "report/UReportText.h"
#include "report/USummaryLog.h"
#include "settings/USettings.h"

namespace fennrow {

namespace {

constexpr char kProgram[] = "fennrow-cli";

std::string RunState(const TJournalRun& run) {
  if (!run.Closed) return "cut off";
  return run.Cancelled ? "cancelled" : "closed";
}

void PrintProblems(std::ostream& err, const TJournalRun& run) {
  for (const std::string& problem : run.Problems)
    err << kProgram << ": run " << run.Id << ": " << problem << "\n";
}

}  // namespace

bool TCliRun::ListedRuns(const std::string& folder, std::vector<TJournalRun>& runs) {
  std::vector<std::string> problems;
  runs = ListJournalRuns(folder, problems);
  for (const std::string& problem : problems) m_Err << kProgram << ": " << folder << ": " << problem << "\n";
  return problems.empty();
}

bool TCliRun::ReadUndoneRun(const std::string& folder, TJournalRun& run) {
  std::vector<TJournalRun> runs;
  if (!ListedRuns(folder, runs)) return false;
  if (runs.empty()) {
    m_Err << kProgram << ": there is no run to undo (no journal in " << folder << ")\n";
    return false;
  }
  const std::string id = m_Options.UndoRun.empty() ? runs.front().Id : m_Options.UndoRun;
  // Only a listed run: an id is never taken as a path.
  const bool listed = std::any_of(runs.begin(), runs.end(), [&](const TJournalRun& r) { return r.Id == id; });
  if (!listed) {
    m_Err << kProgram << ": there is no run " << id << " (see fennrow-cli --list-runs)\n";
    return false;
  }
  if (ReadJournalRun(folder, id, run)) return true;
  m_Err << kProgram << ": run " << id << " cannot be undone: "
        << (run.Problems.empty() ? std::string("its journal cannot be read") : run.Problems.front()) << "\n";
  return false;
}

int TCliRun::Undo() {
  TAppContext context;
  TSettingsStore settings;
  settings.LoadSettings(context.Profile, context.Global);
  context.Profile.Clear();
  context.Profile.Simulation = m_Options.Simulate;
  TJournalRun run;
  if (!ReadUndoneRun(DefaultJournalFolder(), run)) return CliExitFailure;
  PrintProblems(m_Err, run);

  RefreshStartTime();
  TReportRows rows;
  const bool keepRows = m_Options.Details || m_Options.Export;
  TSummaryLog log(context, keepRows ? &rows : nullptr);
  log.ShowReasons = true;
  log.CountsChanges = true;
  log.Install();
  bool ok = Process(context, log, [&] { UndoJournalRun(context, run); });
  ok = ok && context.Result.FilesFailed + context.Result.FoldersFailed == 0 && run.Problems.empty();
  if (!Report(context, log, rows)) ok = false;
  return ok ? CliExitSuccess : CliExitFailure;
}

int TCliRun::ListRuns() {
  const std::string folder = DefaultJournalFolder();
  std::vector<TJournalRun> runs;
  if (!ListedRuns(folder, runs)) return CliExitFailure;
  if (runs.empty()) {
    m_Err << kProgram << ": no runs recorded in " << folder << "\n";
    return CliExitSuccess;
  }
  m_Out << JoinReportCells({"Run", "Started", "State", "Changed", "Failed", "Undo of", "Selection"}) << "\n";
  for (const TJournalRun& run : runs) {
    std::vector<std::string> cells = {run.Id,
                                      FormatIsoDateTime(run.Started),
                                      RunState(run),
                                      std::to_string(run.Modified),
                                      std::to_string(run.Failed),
                                      run.UndoOf.empty() ? "-" : run.UndoOf};
    cells.insert(cells.end(), run.Selection.begin(), run.Selection.end());
    m_Out << JoinReportCells(cells) << "\n";
  }
  m_Out.flush();
  return CliExitSuccess;
}

}  // namespace fennrow
