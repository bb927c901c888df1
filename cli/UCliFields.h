#pragma once
// fennrow-cli --list-fields: every stored profile value by group (a timestamp's Date, Time, Value,
// List and Advanced together), with its default and the values it accepts, and each code with its
// catalogue text and its word.

#include <string>
#include <string_view>

namespace fennrow {

class TMessageCatalogue;
struct TProfileField;

// The heading of the group a field is listed under; empty for a field no group claims.
[[nodiscard]] std::string_view FieldGroupTitle(const TProfileField& field);

[[nodiscard]] std::string CliFieldList(const TMessageCatalogue& catalogue);

}  // namespace fennrow
