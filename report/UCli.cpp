#include "report/UCli.h"

#include <exception>
#include <filesystem>
#include <ostream>

#include "app/UAppContext.h"
#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "engine/UProcess.h"
#include "i18n/UMessages.h"
#include "report/UReportExport.h"
#include "report/UReportRows.h"
#include "report/USummaryLog.h"
#include "settings/USettings.h"
#include "settings/USettingsFields.h"

namespace fennrow {

namespace {

constexpr char kProgram[] = "fennrow-cli";
constexpr char kContext[] = "fennrow-cli";

// A path as a dropped selection carries it: absolute, normalised, without a trailing delimiter.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) absolute = std::filesystem::path(path);
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == platform::PathDelimiter) text.pop_back();
  return text;
}

bool IsFolder(const std::string& path) {
  TFindData data;
  return SystemFileSystem().FindItem(path, data).Ok() && (data.Attributes & attr::Directory) &&
         !(data.Attributes & attr::ReparsePoint);
}

std::string Fields() {
  std::string text;
  for (const TProfileField& field : ProfileFields()) {
    text += "  " + std::string(field.Name) + ": " + AcceptedValues(field) + "\n";
  }
  return text;
}

std::string WithLineFeeds(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  return text;
}

class TCliRun {
public:
  TCliRun(const TCliOptions& options, std::ostream& out, std::ostream& err)
      : m_Options(options), m_Out(out), m_Err(err) {}

  // Everything the arguments can get wrong, refused before anything is touched.
  [[nodiscard]] bool Validate();
  int Run();

private:
  bool ApplySets(TProcessProfile& profile);
  std::string BuildPayload();
  void PrintDetails(const TReportRows& rows);
  bool Export(const TAppContext& context, const TSummaryLog& log, const TReportRows& rows);

  const TCliOptions& m_Options;
  std::ostream& m_Out;
  std::ostream& m_Err;
  std::string m_ExportFolder;
};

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

std::string TCliRun::BuildPayload() {
  // A dropped selection: no position, verb 0.
  std::string payload = "-99999|-99999|0";
  for (const std::string& path : m_Options.Paths) {
    const std::string absolute = AbsolutePath(path);
    TFindData data;
    if (!SystemFileSystem().FindItem(absolute, data)) {
      m_Err << kProgram << ": no such file or folder, skipped: " << path << "\n";
      continue;
    }
    payload += "|" + absolute;
  }
  return payload;
}

void TCliRun::PrintDetails(const TReportRows& rows) {
  const TMessageCatalogue& m = Messages();
  if (rows.SuccessCount() > 0) {
    const auto captions = SuccessCaptions(m);
    m_Out << "\n";
    for (int i = 0; i < SuccessColumnCount; ++i) m_Out << (i ? "\t" : "") << captions[i];
    m_Out << "\n";
    for (size_t i = 0; i < rows.SuccessCount(); ++i) m_Out << rows.SuccessLine(i) << "\n";
  }
  if (rows.FailureCount() > 0) {
    const auto captions = FailureCaptions(m);
    m_Out << "\n" << captions[0] << "\t" << captions[1] << "\n";
    for (size_t i = 0; i < rows.FailureCount(); ++i) m_Out << rows.FailureLine(i) << "\n";
  }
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
    m_Err << kProgram << ": could not write " << outcome.ErrorPath << ": " << outcome.Error.Describe() << "\n";
    LogError("Report export failed: " + outcome.ErrorPath + ": " + outcome.Error.Describe(), nullptr, kContext);
    return false;
  }
  m_Err << WithLineFeeds(outcome.Message) << "\n"
        << Messages().Text(TMessageId::MSG_RSLogInfoDir) << " " << m_ExportFolder << "\n";
  return true;
}

bool TCliRun::Validate() {
  TProcessProfile scratch;
  if (!ApplySets(scratch)) return false;
  for (const std::string& path : m_Options.Paths) {
    // The selection payload separates its paths by "|".
    if (path.find('|') != std::string::npos) {
      m_Err << kProgram << ": a path with \"|\" cannot be selected: " << path << "\n";
      return false;
    }
  }
  if (m_Options.Export) {
    m_ExportFolder = AbsolutePath(m_Options.ExportFolder);
    if (!IsFolder(m_ExportFolder)) {
      m_Err << kProgram << ": --export: not a folder: " << m_Options.ExportFolder << "\n";
      return false;
    }
  }
  return true;
}

int TCliRun::Run() {
  TAppContext context;
  TSettingsStore settings;
  settings.LoadSettings(context.Profile, context.Global);
  if (!m_Options.Saved) context.Profile.Clear();
  if (!ApplySets(context.Profile)) return CliExitUsage;
  for (const std::string& line : m_Options.Patterns) context.Profile.NameFilter.Patterns.push_back(line);
  context.Profile.Simulation = m_Options.Simulate;

  // As a drop onto the window: a fresh start time, no selection information carried over.
  context.PortableMode = true;
  RefreshStartTime();
  context.ResetSelectionInfo();
  context.ShellProcessItems(BuildPayload());
  if (context.Scope.TotalCount() == 0) {
    m_Err << kProgram << ": nothing to process\n";
    return CliExitFailure;
  }

  TReportRows rows;
  TSummaryLog log(context, &rows);
  log.Install();
  const bool terminal = platform::StdErrIsTerminal();
  if (terminal) {
    log.OnProgressChanged = [&] {
      m_Err << "\r\x1b[K";
      if (log.ProgressVisible() && !log.ProgressText().empty()) m_Err << log.ProgressText() << "  " << log.CurrentText();
      m_Err.flush();
    };
  }

  LogInfo("Executing processing run", "StartProcessing");
  context.RunState = TRunState::Prepared;
  bool runFailed = false;
  try {
    ProcessSelection(&context);
    LogInfo("Processing run completed", "StartProcessing");
  } catch (const std::exception& e) {
    LogError("Processing run execution failed", &e, "StartProcessing");
    m_Err << kProgram << ": the run stopped: " << e.what() << "\n";
    runFailed = true;
  }
  context.RunState = TRunState::Idle;

  for (const std::string& line : log.Lines()) m_Out << line << "\n";
  if (m_Options.Details) PrintDetails(rows);
  m_Out.flush();

  bool ok = !runFailed && context.Result.FilesFailed + context.Result.FoldersFailed == 0;
  if (m_Options.Export && !Export(context, log, rows)) ok = false;
  if (m_Options.Save) {
    const bool saved = settings.WriteProperties(context.Profile) && settings.WriteSettings(context.Profile, context.Global);
    if (!saved) {
      m_Err << kProgram << ": the profile could not be saved completely\n";
      ok = false;
    }
  }
  return ok ? CliExitSuccess : CliExitFailure;
}

}  // namespace

bool ParseCliArguments(const std::vector<std::string>& args, TCliOptions& options, std::string& error) {
  options = {};
  bool pathsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (pathsOnly || arg.empty() || arg[0] != '-' || arg == "-") {
      options.Paths.push_back(arg);
      continue;
    }
    auto value = [&](std::string& target) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      target = args[++i];
      return true;
    };
    if (arg == "--") {
      pathsOnly = true;
    } else if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--list-fields") {
      options.ListFields = true;
    } else if (arg == "--saved") {
      options.Saved = true;
    } else if (arg == "--simulate") {
      options.Simulate = true;
    } else if (arg == "--save") {
      options.Save = true;
    } else if (arg == "--details") {
      options.Details = true;
    } else if (arg == "--set") {
      std::string assignment;
      if (!value(assignment)) return false;
      const size_t eq = assignment.find('=');
      if (eq == std::string::npos || eq == 0) {
        error = "--set expects NAME=VALUE, not \"" + assignment + "\"";
        return false;
      }
      options.Sets.emplace_back(assignment.substr(0, eq), assignment.substr(eq + 1));
    } else if (arg == "--pattern") {
      std::string line;
      if (!value(line)) return false;
      options.Patterns.push_back(line);
    } else if (arg == "--export") {
      if (!value(options.ExportFolder)) return false;
      options.Export = true;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  if (!options.Help && !options.ListFields && options.Paths.empty()) {
    error = "no file or folder given";
    return false;
  }
  return true;
}

std::string CliUsage() {
  return "Usage: fennrow-cli [OPTIONS] PATH...\n"
         "Runs one processing run over the given files and folders, as the Fennrow window runs a dropped\n"
         "selection, and prints the summary log.\n"
         "\n"
         "  --saved            start from the stored profile instead of the defaults\n"
         "  --set NAME=VALUE   set one profile field by its stored value name (repeatable), e.g.\n"
         "                     ReadOnly=1  DateTime=1  ModifiedAdvanced=1  ModifiedList=15  OffsetMonth=1\n"
         "                     \"ModifiedValue=2024-01-02 03:04:05\"  NameList=33  SubDir=1  !Size=1\n"
         "                     booleans 0 or 1, integers in decimal, date-times yyyy-mm-dd hh:nn:ss (local)\n"
         "  --pattern LINE     append a name-filter line (the filter itself: --set !Name=1)\n"
         "  --simulate         compute and report the changes, write nothing\n"
         "  --save             store the profile after the run\n"
         "  --details          print the success and failure rows after the summary (tab-separated)\n"
         "  --export DIR       write the summary, success and failure reports into DIR\n"
         "  --list-fields      list every field name with the values it accepts\n"
         "  --help             show this text\n"
         "  --                 everything after it is a path\n"
         "\n"
         "The debug log is written when DebugEnabled is set in the settings. A progress line goes to\n"
         "standard error when it is a terminal.\n"
         "\n"
         "Exit status: 0 no item failed; 1 an item failed, nothing could be selected, or the export or\n"
         "the save failed; 2 usage error.\n";
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TCliOptions options;
  std::string error;
  if (!ParseCliArguments(args, options, error)) {
    err << kProgram << ": " << error << "\nTry 'fennrow-cli --help'.\n";
    return CliExitUsage;
  }
  if (options.Help) {
    out << CliUsage();
    return CliExitSuccess;
  }
  if (options.ListFields) {
    out << Fields();
    return CliExitSuccess;
  }

  TCliRun run(options, out, err);
  if (!run.Validate()) return CliExitUsage;

  DebugLogInitialize();
  LogInfo("Fennrow command-line runner startup", "$main");
  LogInfo("Command line parameter count: " + std::to_string(args.size()), "$main");
  Messages().Load();
  int status = CliExitFailure;
  try {
    status = run.Run();
  } catch (const std::exception& e) {
    LogError("Unhandled application exception", &e, "$main");
    err << kProgram << ": " << e.what() << "\n";
  }
  LogInfo("Fennrow command-line runner shutdown", "$main");
  DebugLogFinalize();
  return status;
}

}  // namespace fennrow
