#include "cli/UCli.h"

#include <exception>
#include <ostream>

#include "cli/UCliCompletion.h"
#include "cli/UCliFields.h"
#include "cli/UCliRun.h"
#include "core/UDebugLog.h"
#include "i18n/UMessages.h"
#include "item/URewriteRecovery.h"

namespace fennrow {

namespace {

constexpr char kProgram[] = "fennrow-cli";

}  // namespace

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
    Messages().Load();
    out << CliFieldList(Messages());
    return CliExitSuccess;
  }
  if (options.BashCompletion) {
    out << BashCompletionScript();
    return CliExitSuccess;
  }

  if (options.Recover) {
    std::vector<std::string> lines;
    const bool repaired = RecoverRewrites(SystemFileSystem(), options.Paths, lines);
    for (const std::string& line : lines) out << line << "\n";
    return repaired ? CliExitSuccess : CliExitFailure;
  }
  TCliRun run(options, out, err);
  if (!run.Validate()) return CliExitUsage;
  if (options.ListRuns) return run.ListRuns();

  DebugLogInitialize();
  LogInfo("Fennrow command-line runner startup", "$main");
  LogInfo("Command line parameter count: " + std::to_string(args.size()), "$main");
  Messages().Load();
  int status = CliExitFailure;
  try {
    status = options.Undo ? run.Undo() : run.Run();
  } catch (const std::exception& e) {
    LogError("Unhandled application exception", &e, "$main");
    err << kProgram << ": " << e.what() << "\n";
  }
  LogInfo("Fennrow command-line runner shutdown", "$main");
  DebugLogFinalize();
  return status;
}

}  // namespace fennrow
