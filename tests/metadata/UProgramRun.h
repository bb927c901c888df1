#pragma once
// The command-line program run as a user runs it, for the tests that repair what a killed writer
// left.

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "UOracle.h"

namespace fennrow::test {

// fennrow-cli with `args`, its settings, state and debug log in `home`, its output in
// `home`/out.txt; its exit status.
inline int RunProgram(const std::string& home, const std::vector<std::string>& args) {
  std::string command = "XDG_CONFIG_HOME=" + ShellQuote(home) + " XDG_STATE_HOME=" + ShellQuote(home) +
                        " TEMP=" + ShellQuote(home) + " " +
                        ShellQuote(std::string(FENNROW_BINARY_DIR) + "/fennrow-cli");
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  const int raw = std::system((command + " >" + ShellQuote(home + "/out.txt") + " 2>&1 </dev/null").c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace fennrow::test
