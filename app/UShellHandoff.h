#pragma once
// The launcher's side of the shell hand-off (fennrow-shell): the block that carries the payload
// (its text: UShellPayload), the object names and their shared GUID suffix.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/UShellPayload.h"

namespace fennrow {

// The block placed in the shared memory: N as 32-bit little-endian, then the N payload bytes.
[[nodiscard]] std::string EncodeIpcBlock(const std::string& payload);

// A random (version 4) GUID in registry form: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", upper-case
// hex, 38 characters. nullopt when the system's random source fails.
[[nodiscard]] std::optional<std::string> MakeRegistryGuid();
[[nodiscard]] std::string FormatRegistryGuid(const uint8_t (&bytes)[16]);

[[nodiscard]] std::string IpcMappingName(const std::string& suffix);  // "Local\FWDATA_Map_" + suffix
[[nodiscard]] std::string IpcEventName(const std::string& suffix);    // "Local\FWDATA_Event_" + suffix

// What fennrow-shell was asked to do: hand a selection over, or look after the file-manager menus.
enum class TShellCommand { HandOff, InstallMenus, UninstallMenus, ExportMenus };

struct TShellOptions {
  TShellCommand Command = TShellCommand::HandOff;
  bool AtLogin = false;      // --install-menus at the session's start: not when the user removed them
  std::string ExportFolder;  // --export-menus DIR
  int Verb = 0;  // 0 open, 1 use current (first path is the model), 2 use saved
  int X = PayloadNoPosition;
  int Y = PayloadNoPosition;
  std::string Program;  // empty: "fennrow" beside the launcher
  uint32_t TimeoutMs = 30'000;
  std::vector<std::string> Paths;
  bool ShowHelp = false;
};

// `fennrow-shell [--verb 0|1|2] [--position X,Y] [--program PATH] PATH...` (plus the hidden
// --timeout-ms N for tests), or `--install-menus [--at-login]`, `--uninstall-menus`,
// `--export-menus DIR`. False with a one-line reason on a usage error.
[[nodiscard]] bool ParseShellArgs(const std::vector<std::string>& args, TShellOptions& options, std::string& error);
[[nodiscard]] std::string ShellUsage();

inline constexpr int ShellExitOk = 0;
inline constexpr int ShellExitFailed = 1;
inline constexpr int ShellExitUsage = 2;

// Paths relative to `folder` made absolute (a file manager's script may be given bare names).
[[nodiscard]] std::vector<std::string> AbsoluteShellPaths(const std::vector<std::string>& paths,
                                                          const std::string& folder);

// Creates the block and the event, starts the program with the two switches, waits until it
// signals (or ends, or the time runs out) and removes both objects on every path. Use Current
// needs two paths (the model and one to change); a file manager that cannot ask for two gets a
// refusal. Returns the exit code; on failure `error` says why.
[[nodiscard]] int RunShellHandoff(const TShellOptions& options, std::string& error);

}  // namespace fennrow
