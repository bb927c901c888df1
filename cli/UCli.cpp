#include "cli/UCli.h"

#include <exception>
#include <ostream>

#include "cli/UCliRun.h"
#include "core/UDebugLog.h"
#include "i18n/UMessages.h"
#include "settings/USettingsFields.h"

namespace fennrow {

namespace {

constexpr char kProgram[] = "fennrow-cli";

std::string Fields() {
  std::string text;
  for (const TProfileField& field : ProfileFields()) {
    text += "  " + std::string(field.Name) + ": " + AcceptedValues(field) + "\n";
  }
  return text;
}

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
