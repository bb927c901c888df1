// fennrow-shell: the launcher that file-manager menu entries call. It hands the selected paths to
// Fennrow through the shared-memory hand-off and returns once Fennrow has read them. It also puts
// the file-manager menu entries into place (--install-menus, --uninstall-menus, --export-menus).

#include <cstdio>
#include <memory>

#include "app/UShellHandoff.h"
#include "app/UShellMenus.h"
#include "app/UStartup.h"
#include "core/UPlatform.h"
#include "i18n/UMessages.h"

namespace {

// Started from a menu, nobody reads standard error: the desktop's notification says it too.
void NotifyDesktop(const std::string& text) {
  using fennrow::platform::GetEnv;
  if (fennrow::platform::StdErrIsTerminal() ||
      (GetEnv("DISPLAY").empty() && GetEnv("WAYLAND_DISPLAY").empty()))
    return;
  std::unique_ptr<fennrow::platform::IProcess> process;
  (void)fennrow::platform::StartProcess("notify-send",
                                        {"--app-name=Fennrow", "--icon=fennrow", "Fennrow", text}, process);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fennrow;
  TShellOptions options;
  std::string error;
  if (!ParseShellArgs(CommandLineParams(argc, argv), options, error)) {
    std::fprintf(stderr, "fennrow-shell: %s\n%s", error.c_str(), ShellUsage().c_str());
    return ShellExitUsage;
  }
  if (options.ShowHelp) {
    std::fputs(ShellUsage().c_str(), stdout);
    return ShellExitOk;
  }
  if (options.Command != TShellCommand::HandOff) {
    std::string output;
    const int exitCode = RunShellMenuCommand(options, output, error);
    if (!options.AtLogin) std::fputs(output.c_str(), stdout);
    if (exitCode != ShellExitOk) std::fprintf(stderr, "fennrow-shell: %s\n", error.c_str());
    return exitCode;
  }
  Messages().Load();
  const int exitCode = RunShellHandoff(options, error);
  if (exitCode != ShellExitOk) {
    std::fprintf(stderr, "fennrow-shell: %s\n", error.c_str());
    NotifyDesktop(error);
  }
  return exitCode;
}
