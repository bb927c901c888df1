#pragma once
// The process-wide diagnostic log. Off unless HKCU\Software\Fennrow\DebugEnabled is non-zero;
// then UTF-8 lines appended to <temp>/Fennrow/fwmain-debug.txt.

#include <exception>
#include <string>
#include <type_traits>

namespace fennrow {

void DebugLogInitialize();
void DebugLogFinalize();
[[nodiscard]] bool DebugLogEnabled();
[[nodiscard]] std::string DebugLogPath();

void LogInfo(const std::string& message, const std::string& context = {});
void LogWarning(const std::string& message, const std::string& context = {});
// message + ": " + class name + " - " + what(); without an exception message + ": unknown exception".
void LogError(const std::string& message, const std::exception* error, const std::string& context = {});

// A line built only when the log is on (several are written for every item): `line` is the text,
// or a callable that returns it.
template <typename TLine>
void LogDebug(TLine&& line, const char* context) {
  if (!DebugLogEnabled()) return;
  if constexpr (std::is_invocable_v<TLine&>) {
    LogInfo(line(), context);
  } else {
    LogInfo(line, context);
  }
}

// A flag as log lines spell it.
[[nodiscard]] inline std::string BoolText(bool value) { return value ? "True" : "False"; }

// The class name that error lines print for an exception (the E… name for our own exceptions).
[[nodiscard]] std::string ExceptionClassName(const std::exception& error);

// For tests: route the log to a file without the registry switch, and back off.
void DebugLogInitializeForTest(const std::string& path);

}  // namespace fennrow
