#pragma once
// The task options of fennrow-cli: short forms for common jobs (--recursive, --modified TIME,
// --shift, --attributes +R-H, --case lower-ext, …). Each stands for stored value names, so a task
// is exactly the --set line it expands to; the expansion comes before the --set values, which
// therefore win where both name a field.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fennrow {

struct TCliTasks {
  std::vector<std::pair<std::string, std::string>> Times;  // target ("Modified"), WHEN
  std::optional<std::string> Shift;
  bool Recursive = false;
  bool FilesOnly = false;
  bool FoldersOnly = false;
  std::vector<std::string> Attributes;
  std::optional<std::string> Case;
};

enum class TTaskOption { NotATask, Taken, Failed };

// Takes args[i], and its value after it, when it is a task option; a task option given twice fails.
[[nodiscard]] TTaskOption ParseTaskOption(const std::vector<std::string>& args, size_t& i, TCliTasks& tasks,
                                          std::string& error);

// The value names the tasks stand for, put before those already in `sets`. False with a message
// for a value a task does not accept, or for tasks that contradict each other.
[[nodiscard]] bool ExpandTasks(const TCliTasks& tasks, std::vector<std::pair<std::string, std::string>>& sets,
                               std::string& error);

// "--modified", "--recursive", …, and the values of --case.
[[nodiscard]] const std::vector<std::string_view>& TaskOptionNames();
[[nodiscard]] const std::vector<std::string_view>& CaseTaskValues();

}  // namespace fennrow
