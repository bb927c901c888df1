#pragma once
// The bash completion of fennrow-cli (fennrow-cli --bash-completion): option names, field names
// after --set, each field's values and code words after "NAME=", the mode words of the time tasks
// and the values of --case. Written from the program's own tables, so it cannot fall behind them.

#include <string>

namespace fennrow {

[[nodiscard]] std::string BashCompletionScript();

}  // namespace fennrow
