#pragma once
// Letter-case conversion of names: full Unicode case mapping (root locale, independent of the
// user's locale) and the capitalisation rule. Text that is not valid UTF-8 is left as it is.

#include <cstdint>
#include <string>

namespace fennrow {

// The path with the name and/or extension converted as the rename code (30 .. 38) says; other
// codes return the path unchanged. Folders have no extension.
[[nodiscard]] std::string ConvertNameCase(const std::string& path, bool isFile, int32_t code);

// Full case mapping; the text unchanged when it is not valid UTF-8.
[[nodiscard]] std::string UpperCaseUtf8(const std::string& text);
[[nodiscard]] std::string LowerCaseUtf8(const std::string& text);
// Trimmed of blanks and control characters, lower case, and a capital at the start and after each
// of " +-_()[]{};,.".
[[nodiscard]] std::string CapitalizeUtf8(const std::string& text);

}  // namespace fennrow
