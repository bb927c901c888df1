#pragma once
// The item filters of a run: names, date, size and attributes; all must pass.

#include <string>

namespace fennrow {

class TItemData;

// One name-filter line against an item: "#" comments, "-D" folders, "-F" files, "-T" a folder and
// everything below it, anything else a mask for files and folders. An unparsable mask is logged
// and does not match.
[[nodiscard]] bool MatchNameFilterLine(const TItemData& item, const std::string& line);

[[nodiscard]] bool PassesNameFilter(const TItemData& item);
[[nodiscard]] bool PassesDateFilter(const TItemData& item);
[[nodiscard]] bool PassesSizeFilter(const TItemData& item);
[[nodiscard]] bool PassesAttributeFilter(const TItemData& item);

}  // namespace fennrow
