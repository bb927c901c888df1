#pragma once
// The command line of fennrow-cli: its options, their parsing and the usage text, and the exit
// statuses.

#include <string>
#include <utility>
#include <vector>

#include "cli/UCliTasks.h"

namespace fennrow {

inline constexpr int CliExitSuccess = 0;  // no item failed
inline constexpr int CliExitFailure = 1;  // an item failed, or the export or the save did
inline constexpr int CliExitUsage = 2;

struct TCliOptions {
  bool Help = false;
  bool ListFields = false;
  bool BashCompletion = false;
  bool Saved = false;
  bool Simulate = false;
  bool Save = false;
  bool Details = false;
  bool Recover = false;
  bool Undo = false;
  std::string UndoRun;  // empty: the newest run
  bool ListRuns = false;
  std::vector<std::pair<std::string, std::string>> Sets;  // name, value: the tasks' expansion first
  TCliTasks Tasks;
  std::vector<std::string> Patterns;
  bool Export = false;
  std::string ExportFolder;
  std::vector<std::string> Paths;
};

// False with a message for anything malformed (unknown option, missing value, "--set" without "=",
// no path, a task value or a code word not accepted). Field names and the other values are checked
// later, against the field table.
[[nodiscard]] bool ParseCliArguments(const std::vector<std::string>& args, TCliOptions& options,
                                     std::string& error);

[[nodiscard]] std::string CliUsage();

}  // namespace fennrow
