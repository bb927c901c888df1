#pragma once
// The program's start-up sequence, shared by the GUI program and the command-line runner: system
// check, random seed, debug log, the "$main" lines, the shell hand-off, then the caller's
// application under one exception guard, and the log's finalisation.

#include <functional>
#include <string>
#include <vector>

namespace fennrow {

struct TStartupHooks {
  // Shows the start-up error (the GUI: a message box with the error icon). Unset: standard error.
  std::function<void(const std::string& text, const std::string& caption)> ShowError;
  // Initialises the application, creates the main window with the payload (empty in portable/drop
  // mode) and runs it; returns the process exit code.
  std::function<int(const std::string& payload)> RunApplication;
  // The system check; unset: platform::SystemSupported.
  std::function<bool()> CheckSystem;
  // Whether start-up loads the message catalogue ("messages.ini" beside the executable).
  bool LoadMessages = true;
};

inline constexpr int ExitUnsupportedSystem = 1;
inline constexpr int ExitUnhandledException = 1;

// The whole sequence; returns the exit code. `params` are the command-line parameters without the
// program name.
[[nodiscard]] int RunStartup(const std::vector<std::string>& params, const TStartupHooks& hooks);

// The hand-off part: validates the switches and reads the payload (which signals the launcher);
// logs "Ignored invalid IPC command line" for invalid switches. Empty in portable/drop mode.
[[nodiscard]] std::string ReceiveShellPayload(const std::vector<std::string>& params);

[[nodiscard]] std::vector<std::string> CommandLineParams(int argc, char** argv);

}  // namespace fennrow
