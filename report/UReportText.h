#pragma once
// Report text as data: a name or folder may hold any bytes on Linux, but a report line is split
// at tabs and line ends. In the tab-separated rows, the summary and the command-line output, TAB,
// CR, LF and backslash are written as \t, \r, \n and \\, and every byte that is not part of
// well-formed UTF-8 as \xHH (two upper-case hex digits). Any other text is written as it is.

#include <string>
#include <string_view>
#include <vector>

namespace fennrow {

[[nodiscard]] std::string EscapeReportText(std::string_view text);
void AppendEscapedReportText(std::string& out, std::string_view text);

// The cells, each escaped, joined by single tabs (no trailing tab).
[[nodiscard]] std::string JoinReportCells(const std::vector<std::string>& cells);

}  // namespace fennrow
