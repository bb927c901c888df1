#pragma once
// fennrow-cli, the command-line runner: one run of the engine over paths given as arguments,
// exactly as the window runs a dropped selection, with the summary log on standard output.

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/UCliOptions.h"

namespace fennrow {

// The whole program; `args` without the program name. Returns the exit status.
[[nodiscard]] int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace fennrow
