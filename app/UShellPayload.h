#pragma once
// The selection payload's text: "X|Y|verb|path|path|…", a trailing "|" allowed. A path holding "|"
// cannot be written so: such a payload starts with the marker field "%", and every path in it has
// its "%" and "|" percent-encoded ("%25", "%7C"). A payload without the marker reads exactly as
// before: its first field is then X, an integer, which "%" never is.

#include <string>
#include <string_view>
#include <vector>

namespace fennrow {

inline constexpr int PayloadNoPosition = -99999;
inline constexpr char PayloadEscapeMarker[] = "%";

// The plain form unless a path holds "|"; paths otherwise pass byte for byte.
[[nodiscard]] std::string BuildShellPayload(int x, int y, int verb, const std::vector<std::string>& paths);

// The fields split at "|", an empty last field dropped, the marker field taken off (`escaped` says
// whether there was one). Paths are not decoded yet.
[[nodiscard]] std::vector<std::string> SplitShellPayload(const std::string& payload, bool& escaped);

// A path field of an escaped payload: every "%XX" (two hex digits) is the byte XX. False for a "%"
// without two hex digits, or a decoded byte 0.
[[nodiscard]] bool DecodePayloadPath(std::string_view field, std::string& path);

}  // namespace fennrow
