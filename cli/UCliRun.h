#pragma once
// One run of fennrow-cli: the arguments checked against the field table, the settings loaded, the
// selection built, the run made with the summary log on standard output, then the details, the
// export and the save.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/UCliOptions.h"

namespace fennrow {

class TAppContext;
struct TJournalRun;
class TProcessProfile;
class TReportRows;
class TSettingsStore;
class TSummaryLog;

class TCliRun {
public:
  TCliRun(const TCliOptions& options, std::ostream& out, std::ostream& err)
      : m_Options(options), m_Out(out), m_Err(err) {}

  // Everything the arguments can get wrong, refused before anything is touched.
  [[nodiscard]] bool Validate();
  // The exit status.
  [[nodiscard]] int Run();
  // --undo and --list-runs (UCliUndo); the exit status.
  [[nodiscard]] int Undo();
  [[nodiscard]] int ListRuns();
  // The report rows the last run kept: none unless --details or --export asked for them.
  [[nodiscard]] size_t RowsKept() const { return m_RowsKept; }

private:
  bool ApplySets(TProcessProfile& profile);
  // The profile the run uses; false when --saved asked for a stored profile that could not be read
  // (a simulation then goes on with the defaults).
  bool LoadProfile(TSettingsStore& settings, TAppContext& context);
  bool StoredProfileUsable(TSettingsStore& settings);
  bool Select(TAppContext& context);
  // The given paths that exist, absolute; each missing one is named on standard error.
  std::vector<std::string> ExistingPaths();
  // False when the run stopped on an exception. `run`: what runs instead of the selection's run.
  bool Process(TAppContext& context, TSummaryLog& log, const std::function<void()>& run = {});
  bool Save(TSettingsStore& settings, const TAppContext& context);
  void PrintDetails(const TReportRows& rows);
  void PrintRows(std::vector<std::string> captions, size_t count, const std::function<std::string(size_t)>& line);
  bool Export(const TAppContext& context, const TSummaryLog& log, const TReportRows& rows);
  // The runs in the journal folder; false, said on standard error, when the folder cannot be read.
  bool ListedRuns(const std::string& folder, std::vector<TJournalRun>& runs);
  // The run --undo names, read whole; false, said on standard error, when it cannot be had.
  bool ReadUndoneRun(const std::string& folder, TJournalRun& run);
  // Prints the summary, the details and the export of a finished run; false when the export failed.
  bool Report(const TAppContext& context, const TSummaryLog& log, const TReportRows& rows);

  const TCliOptions& m_Options;
  std::ostream& m_Out;
  std::ostream& m_Err;
  std::string m_ExportFolder;
  size_t m_RowsKept = 0;
};

}  // namespace fennrow
