#pragma once
// The parts of fennrow-cli's --help that describe the task options with the value names they stand
// for, and the worked examples at its end.

#include <string>
#include <string_view>
#include <vector>

namespace fennrow {

struct TCliExample {
  std::string_view Task;
  std::vector<std::string_view> Args;  // the last one is the path the task is shown on
};

[[nodiscard]] const std::vector<TCliExample>& CliExamples();

[[nodiscard]] std::string CliTaskUsage();
[[nodiscard]] std::string CliExampleUsage();

}  // namespace fennrow
