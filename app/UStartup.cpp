#include "app/UStartup.h"

#include <cstdio>
#include <exception>

#include "app/UIPC.h"
#include "core/UDebugLog.h"
#include "core/UPlatform.h"
#include "core/URandom.h"
#include "i18n/UMessages.h"

namespace fennrow {

namespace {

constexpr const char* kMainContext = "$main";
constexpr const char* kCaption = "Fennrow";

void ShowStartupError(const TStartupHooks& hooks, const std::string& text) {
  if (hooks.ShowError) {
    hooks.ShowError(text, kCaption);
  } else {
    std::fprintf(stderr, "%s: %s\n", kCaption, text.c_str());
  }
}

}  // namespace

std::vector<std::string> CommandLineParams(int argc, char** argv) {
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i] ? argv[i] : "");
  return params;
}

std::string ReceiveShellPayload(const std::vector<std::string>& params) {
  std::string mappingName;
  std::string eventName;
  if (ValidateIpcSwitches(params, mappingName, eventName)) return ReadShellParamsFromIPC(mappingName, eventName);
  if (!params.empty()) LogWarning("Ignored invalid IPC command line", kMainContext);
  return {};
}

int RunStartup(const std::vector<std::string>& params, const TStartupHooks& hooks) {
  const bool supported = hooks.CheckSystem ? hooks.CheckSystem() : platform::SystemSupported();
  if (!supported) {
    if (hooks.LoadMessages) Messages().Load();
    ShowStartupError(hooks, Messages().Text(TMessageId::MSG_UnsupportedWindows));
    return ExitUnsupportedSystem;
  }

  RandomSeed(platform::TickCountMs());
  DebugLogInitialize();

  int exitCode = 0;
  try {
    LogInfo("Fennrow startup", kMainContext);
    LogInfo("Executable: " + platform::ExecutablePath(), kMainContext);
    LogInfo("Command line parameter count: " + std::to_string(params.size()), kMainContext);
    // After the log is open, so that refused translations are logged.
    if (hooks.LoadMessages) Messages().Load();

    std::string payload = ReceiveShellPayload(params);
    if (hooks.RunApplication) exitCode = hooks.RunApplication(payload);
    LogInfo("Fennrow shutdown", kMainContext);
  } catch (const std::exception& error) {
    LogError("Unhandled application exception", &error, kMainContext);
    exitCode = ExitUnhandledException;
  } catch (...) {
    LogError("Unhandled application exception", nullptr, kMainContext);
    exitCode = ExitUnhandledException;
  }

  DebugLogFinalize();
  return exitCode;
}

}  // namespace fennrow
