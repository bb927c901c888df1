#include "cli/UCliRun.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <ostream>

#include "app/UAppContext.h"
#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "core/URegistry.h"
#include "engine/UProcess.h"
#include "i18n/UMessages.h"
#include "report/UReportExport.h"
#include "report/UReportRows.h"
#include "report/UReportText.h"
#include "report/USummaryLog.h"
#include "settings/USettings.h"
#include "settings/USettingsFields.h"

namespace fennrow {

namespace {

constexpr char kProgram[] = "fennrow-cli";
constexpr char kContext[] = "fennrow-cli";
constexpr char kReasonCaption[] = "Reason";

// A path as a dropped selection carries it: absolute, normalised, without a trailing delimiter.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) absolute = std::filesystem::path(path);
  return std::string(WithoutTrailingPathDelimiters(absolute.lexically_normal().string()));
}

bool IsFolder(const std::string& path) {
  TFindData data;
  return SystemFileSystem().FindItem(path, data).Ok() && (data.Attributes & attr::Directory) &&
         !(data.Attributes & attr::ReparsePoint);
}

std::string WithLineFeeds(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  return text;
}

}  // namespace

bool TCliRun::ApplySets(TProcessProfile& profile) {
  for (const auto& [name, value] : m_Options.Sets) {
    const TProfileField* field = FindProfileField(name);
    if (!field) {
      m_Err << kProgram << ": --set: unknown field \"" << name
            << "\" (field names are the stored value names, exact spelling; see --list-fields)\n";
      return false;
    }
    std::string error;
    if (!ApplyTextValue(*field, value, profile, error)) {
      m_Err << kProgram << ": --set: " << error << "\n";
      return false;
    }
  }
  return true;
}

std::vector<std::string> TCliRun::ExistingPaths() {
  std::vector<std::string> paths;
  for (const std::string& path : m_Options.Paths) {
    const std::string absolute = AbsolutePath(path);
    TFindData data;
    if (!SystemFileSystem().FindItem(absolute, data)) {
      m_Err << kProgram << ": no such file or folder, skipped: " << path << "\n";
      continue;
    }
    paths.push_back(absolute);
  }
  return paths;
}

void TCliRun::PrintDetails(const TReportRows& rows) {
  const TMessageCatalogue& m = Messages();
  const auto success = SuccessCaptions(m);
  const auto failure = FailureCaptions(m);
  PrintRows({success.begin(), success.end()}, rows.SuccessCount(), [&](size_t i) {
    return rows.SuccessLine(i) + "\t" + EscapeReportText(rows.SuccessReason(i));
  });
  PrintRows({failure.begin(), failure.end()}, rows.FailureCount(), [&](size_t i) {
    return rows.FailureLine(i) + "\t" + EscapeReportText(rows.FailureReason(i));
  });
}

void TCliRun::PrintRows(std::vector<std::string> captions, size_t count,
                        const std::function<std::string(size_t)>& line) {
  // The exported files' columns, and the reason last.
  if (count == 0) return;
  captions.push_back(kReasonCaption);
  m_Out << "\n" << JoinReportCells(captions) << "\n";
  for (size_t i = 0; i < count; ++i) m_Out << line(i) << "\n";
}

bool TCliRun::Export(const TAppContext& context, const TSummaryLog& log, const TReportRows& rows) {
  TExportRequest request;
  request.Folder = m_ExportFolder;
  request.SummaryLines = &log.Lines();
  request.Rows = &rows;
  request.Result = &context.Result;
  request.ExportHeader = context.Profile.ExportHeader;
  request.Moment = Now();
  const TExportOutcome outcome = ExportReports(request);
  if (!outcome.Ok) {
    m_Err << kProgram << ": could not write " << outcome.ErrorPath << ": " << outcome.Error.Describe()
          << "\n";
    LogError("Report export failed: " + outcome.ErrorPath + ": " + outcome.Error.Describe(), nullptr,
             kContext);
    return false;
  }
  m_Err << WithLineFeeds(outcome.Message) << "\n"
        << Messages().Text(TMessageId::MSG_RSLogInfoDir) << " " << m_ExportFolder << "\n";
  return true;
}

bool TCliRun::Validate() {
  TProcessProfile scratch;
  if (!ApplySets(scratch)) return false;
  if (m_Options.Export) {
    m_ExportFolder = AbsolutePath(m_Options.ExportFolder);
    if (!IsFolder(m_ExportFolder)) {
      m_Err << kProgram << ": --export: not a folder: " << m_Options.ExportFolder << "\n";
      return false;
    }
  }
  return true;
}

bool TCliRun::StoredProfileUsable(TSettingsStore& settings) {
  const TRegistryTrouble trouble = settings.Registry().TakeTrouble();
  if (!trouble.Found) return true;
  m_Err << kProgram << ": the stored profile could not be read: ";
  if (trouble.Damaged && !trouble.SetAsidePath.empty()) {
    m_Err << "the settings file was damaged and has been set aside as " << trouble.SetAsidePath;
  } else if (trouble.Damaged) {
    m_Err << "the settings file " << settings.Registry().FilePath() << " is damaged and could not be set aside ("
          << trouble.Error << ")";
  } else {
    m_Err << settings.Registry().FilePath() << ": " << trouble.Error << "; the file was left as it is";
  }
  m_Err << (m_Options.Simulate ? "; the simulation uses the default profile\n" : "; nothing was changed\n");
  return m_Options.Simulate;
}

bool TCliRun::LoadProfile(TSettingsStore& settings, TAppContext& context) {
  settings.LoadSettings(context.Profile, context.Global);
  if (m_Options.Saved) {
    if (!StoredProfileUsable(settings)) return false;
  } else {
    context.Profile.Clear();
  }
  // Checked before anything was touched: these cannot fail now.
  (void)ApplySets(context.Profile);
  for (const std::string& line : m_Options.Patterns) context.Profile.NameFilter.Patterns.push_back(line);
  context.Profile.Simulation = m_Options.Simulate;
  return true;
}

bool TCliRun::Select(TAppContext& context) {
  // As a drop onto the window: a fresh start time, no selection information carried over.
  context.PortableMode = true;
  RefreshStartTime();
  context.ResetSelectionInfo();
  context.SelectItems(ExistingPaths());
  if (context.Scope.TotalCount() > 0) return true;
  m_Err << kProgram << ": nothing to process\n";
  return false;
}

bool TCliRun::Process(TAppContext& context, TSummaryLog& log, const std::function<void()>& run) {
  if (platform::StdErrIsTerminal()) {
    log.OnProgressChanged = [&] {
      m_Err << "\r\x1b[K";
      if (log.ProgressVisible() && !log.ProgressText().empty()) {
        m_Err << log.ProgressText() << "  " << log.CurrentText();
      }
      m_Err.flush();
    };
  }
  LogInfo("Executing processing run", "StartProcessing");
  context.RunState = TRunState::Prepared;
  bool ok = true;
  try {
    if (run) {
      run();
    } else {
      ProcessSelection(&context);
    }
    LogInfo("Processing run completed", "StartProcessing");
  } catch (const std::exception& e) {
    LogError("Processing run execution failed", &e, "StartProcessing");
    m_Err << kProgram << ": the run stopped: " << e.what() << "\n";
    ok = false;
  }
  context.RunState = TRunState::Idle;
  return ok;
}

bool TCliRun::Save(TSettingsStore& settings, const TAppContext& context) {
  const bool saved = settings.Save(context.Profile, context.Global, true);
  if (!saved) m_Err << kProgram << ": the profile could not be saved\n";
  return saved;
}

bool TCliRun::Report(const TAppContext& context, const TSummaryLog& log, const TReportRows& rows) {
  for (const std::string& line : log.Lines()) m_Out << line << "\n";
  if (m_Options.Details) PrintDetails(rows);
  m_Out.flush();
  m_RowsKept = rows.SuccessCount() + rows.FailureCount();
  return !m_Options.Export || Export(context, log, rows);
}

int TCliRun::Run() {
  TAppContext context;
  TSettingsStore settings;
  if (!LoadProfile(settings, context) || !Select(context)) return CliExitFailure;

  // Rows only for what prints or writes them: without, memory stays flat however large the tree.
  TReportRows rows;
  const bool keepRows = m_Options.Details || m_Options.Export;
  TSummaryLog log(context, keepRows ? &rows : nullptr);
  log.ShowReasons = true;
  log.Install();
  bool ok = Process(context, log);
  ok = ok && context.Result.FilesFailed + context.Result.FoldersFailed == 0;
  if (!Report(context, log, rows)) ok = false;
  if (m_Options.Save && !Save(settings, context)) ok = false;
  return ok ? CliExitSuccess : CliExitFailure;
}

}  // namespace fennrow
