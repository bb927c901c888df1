// fennrow-shell: the launcher that file-manager menu entries call. It hands the selected paths to
// Fennrow through the shared-memory hand-off and returns once Fennrow has read them.

#include <cstdio>

#include "app/UShellHandoff.h"
#include "app/UStartup.h"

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
  int exitCode = RunShellHandoff(options, error);
  if (exitCode != ShellExitOk) std::fprintf(stderr, "fennrow-shell: %s\n", error.c_str());
  return exitCode;
}
