#pragma once
// Small stateless helpers on paths, volumes, attributes and streams that several subsystems share.
// Path identity follows the platform's rule: exact bytes on POSIX. Texts the program compares
// ignoring letter case use the ASCII-only SameText family.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/UDateTime.h"
#include "core/UPlatform.h"

namespace fennrow {

// ---- Path texts ----

// The long-path prefix: add turns "C:\x" into "\\?\C:\x" and "\\srv\share" into "\\?\UNC\srv\share";
// strip undoes either. Exact, case-sensitive tests. On POSIX the engine passes paths unprefixed;
// the rules serve the Windows realisation and the stripping of shown paths.
[[nodiscard]] std::string LongPath(const std::string& path, bool add);

// Up to and including the last path delimiter ("" when there is none).
[[nodiscard]] std::string ExtractFilePath(const std::string& path);
// After the last path delimiter (the whole path when there is none).
[[nodiscard]] std::string ExtractFileName(const std::string& path);
// The same without a copy, inside `path`.
[[nodiscard]] std::string_view FileNameIn(std::string_view path);
[[nodiscard]] std::string IncludeTrailingPathDelimiter(const std::string& path);
// Removes one trailing delimiter ("/" becomes "").
[[nodiscard]] std::string ExcludeTrailingPathDelimiter(const std::string& path);
// Removes every trailing delimiter; the root stays "/".
[[nodiscard]] std::string_view WithoutTrailingPathDelimiters(std::string_view path);

// Path identity by the platform's rule.
[[nodiscard]] bool PathsEqual(const std::string& a, const std::string& b);
[[nodiscard]] bool PathStartsWith(const std::string& path, const std::string& prefix);

// ASCII letter case only: other bytes (UTF-8 sequences included) compare exactly.
[[nodiscard]] std::string AsciiLowerCase(const std::string& text);
[[nodiscard]] bool SameText(const std::string& a, const std::string& b);
[[nodiscard]] bool StartsText(const std::string& prefix, const std::string& text);
// Ordering that ignores ASCII letter case.
[[nodiscard]] bool LessText(std::string_view a, std::string_view b);

// Leading and trailing blanks and control characters (bytes up to 0x20, and 0x7F) removed.
[[nodiscard]] std::string TrimBlanksAndControls(std::string_view text);

// ---- File-system facts ----

// Short (8.3) components expanded; the path unchanged when that fails.
[[nodiscard]] std::string LongNames(IFileSystem& fs, const std::string& path);
[[nodiscard]] std::string LongNames(const std::string& path);

// Whether the volume holding the path is NTFS; any failure (a missing path too) gives false.
// Asks the system on every call.
[[nodiscard]] bool IsNtfs(IFileSystem& fs, const std::string& path);
[[nodiscard]] bool IsNtfs(const std::string& path);

// The name's extension (from its last dot), in ASCII lower case, is ".jpg", ".jpeg" or ".jpe".
[[nodiscard]] bool IsJpegName(const std::string& path);

// Six characters R, H, A, S, C, I (read-only, hidden, archive, system, compressed,
// not-content-indexed), each "-" when its bit is clear.
[[nodiscard]] std::string AttributeText(uint32_t attributes);

// ---- Alternate data streams (on Linux the user.* extended attributes) ----

struct TStreamEntry {
  std::string Name;      // as the file system names it
  std::string Contents;  // the whole stream
  friend bool operator==(const TStreamEntry&, const TStreamEntry&) = default;
};
using TStreamList = std::vector<TStreamEntry>;

// Captures every named stream, in enumeration order. A stream that cannot be read makes the
// result false, the others are still captured; a file whose streams cannot be listed gives an
// empty list and success.
[[nodiscard]] bool SaveStreams(IFileSystem& fs, const std::string& path, TStreamList& streams);
// Writes every captured stream anew; one that cannot be written makes the result false.
[[nodiscard]] bool RestoreStreams(IFileSystem& fs, const std::string& path, const TStreamList& streams);
// The same for the item at a location (through its folder's handle).
[[nodiscard]] bool SaveStreams(IFileSystem& fs, const TItemLocation& at, TStreamList& streams);
[[nodiscard]] bool RestoreStreams(IFileSystem& fs, const TItemLocation& at, const TStreamList& streams);

// ---- Locale and shell ----

[[nodiscard]] bool Is24HourClock();

// The locale's short date and long time reduced to their digit runs (a single-digit run padded
// with "0"), joined by a blank; on 12-hour locales followed by a blank and the AM/PM designator.
// Names exported report files: "15122026 104300".
[[nodiscard]] std::string FileNameStamp(TDateTime value);
// The digit-run reduction of one formatted text: "1.2.2026" -> "01022026".
[[nodiscard]] std::string StampDigits(const std::string& formatted);

// Returns a text width in pixels.
using TTextMeasure = std::function<int(const std::string&)>;
// The path itself when it fits; otherwise its root and file name with leading folders replaced
// by "...", dropping folders until it fits ("/.../photos/2026/img.jpg").
[[nodiscard]] std::string ShortenPath(const std::string& path, int width, const TTextMeasure& measure);

// The user's desktop folder; empty on failure. The default report location.
[[nodiscard]] std::string DesktopFolder();

}  // namespace fennrow
