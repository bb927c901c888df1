#pragma once
// fennrow-shell's menu commands: --install-menus (the stored settings, the catalogue's captions,
// this launcher in every entry), --uninstall-menus, and --export-menus DIR (the system-wide files
// with the default settings and the launcher looked up on PATH, for an installation).

#include <string>

#include "app/UShellHandoff.h"

namespace fennrow {

// Returns the exit code (ShellExitOk or ShellExitFailed); `output` lists what changed, one line
// each, `error` every failure.
[[nodiscard]] int RunShellMenuCommand(const TShellOptions& options, std::string& output, std::string& error);

}  // namespace fennrow
