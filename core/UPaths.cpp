/*
 * Cuts, compares and formats texts, mostly paths, and reads a few file-system facts, keeping no
 * state between calls. The path functions work on the bytes alone, while LongNames, IsNtfs and the
 * stream functions ask an IFileSystem. The stream calls by path wrap it in a TItemLocation and
 * hand over to the versions for locations. FileNameStamp builds on StampDigits, and ShortenPath
 * leaves the measuring to its caller.
 */
#include "core/UPaths.h"

#include <algorithm>
#include <cstring>

namespace fennrow {

namespace {

constexpr char kDelimiter = platform::PathDelimiter;
constexpr char kLongPrefix[] = "\\\\?\\";      // \\?\   (4 characters)
constexpr char kLongUncPrefix[] = "\\\\?\\UNC\\";  // \\?\UNC\   (8 characters)
constexpr char kEllipsis[] = "...";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// When adding, the test for an existing prefix comes first, since a prefixed path also begins with
// two backslashes and would get a second prefix. When stripping, the UNC form comes first, since
// it begins with the plain prefix: otherwise "\\?\UNC\srv\share" would end as "UNC\srv\share".
std::string LongPath(const std::string& path, bool add) {
  if (add) {
    if (StartsWith(path, kLongPrefix)) return path;
    if (StartsWith(path, "\\\\")) return kLongUncPrefix + path.substr(2);
    return kLongPrefix + path;
  }
  // sizeof counts the terminating zero too, so 9 - 1 cuts the 8 characters of the prefix.
  if (StartsWith(path, kLongUncPrefix)) return "\\\\" + path.substr(sizeof kLongUncPrefix - 1);
  if (StartsWith(path, kLongPrefix)) return path.substr(sizeof kLongPrefix - 1);
  return path;
}

// The delimiter stays with the folder, so this followed by ExtractFileName gives the path back:
// "/a/b.jpg" splits into "/a/" and "b.jpg".
std::string ExtractFilePath(const std::string& path) {
  const size_t pos = path.rfind(kDelimiter);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& path) {
  return std::string(FileNameIn(path));
}

// The view points into the caller's text and must not outlive it. A path that ends in a delimiter
// gives an empty name.
std::string_view FileNameIn(std::string_view path) {
  const size_t pos = path.rfind(kDelimiter);
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == kDelimiter) return path;
  return path + kDelimiter;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == kDelimiter) return path.substr(0, path.size() - 1);
  return path;
}

std::string_view WithoutTrailingPathDelimiters(std::string_view path) {
  while (path.size() > 1 && path.back() == kDelimiter) path.remove_suffix(1);
  return path;
}

bool PathsEqual(const std::string& a, const std::string& b) { return a == b; }

// Compares text, not components: "/a/bc" starts with "/a/b".
bool PathStartsWith(const std::string& path, const std::string& prefix) { return StartsWith(path, prefix); }

std::string AsciiLowerCase(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Takes the prefix first, the other way round from PathStartsWith.
bool StartsText(const std::string& prefix, const std::string& text) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool LessText(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

std::string TrimBlanksAndControls(std::string_view text) {
  // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and they would
  // be trimmed as blanks.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string LongNames(IFileSystem& fs, const std::string& path) {
  const std::string expanded = fs.LongPathName(path);
  return expanded.empty() ? path : expanded;
}

std::string LongNames(const std::string& path) { return LongNames(SystemFileSystem(), path); }

bool IsNtfs(IFileSystem& fs, const std::string& path) {
  if (path.empty()) return false;
  std::string name;
  if (!fs.VolumeFileSystemName(path, name)) return false;
  return SameText(name, "NTFS");
}

bool IsNtfs(const std::string& path) { return IsNtfs(SystemFileSystem(), path); }

bool IsJpegName(const std::string& path) {
  // Checked for every item: only the last characters are looked at, and nothing is copied.
  auto endsIn = [&](std::string_view ext) {
    // The size test keeps the index of the dot from going below zero. For "a.jpeg" the try with
    // "jpg" looks at index 2, finds "p" and fails; the one with "jpeg" finds the dot at index 1.
    if (path.size() <= ext.size() || path[path.size() - ext.size() - 1] != '.') return false;
    for (size_t i = 0; i < ext.size(); ++i) {
      const char c = path[path.size() - ext.size() + i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != ext[i]) return false;
    }
    return true;
  };
  return endsIn("jpg") || endsIn("jpeg") || endsIn("jpe");
}

std::string AttributeText(uint32_t attributes) {
  struct Flag {
    uint32_t Bit;
    char Letter;
  };
  static constexpr Flag kFlags[] = {{attr::ReadOnly, 'R'},   {attr::Hidden, 'H'},     {attr::Archive, 'A'},
                                    {attr::System, 'S'},     {attr::Compressed, 'C'}, {attr::NotContentIndexed, 'I'}};
  std::string text;
  // The table's order fixes each letter's place: ReadOnly and Archive together (1 + 32) give
  // "R-A---".
  for (const auto& f : kFlags) text += (attributes & f.Bit) ? f.Letter : '-';
  return text;
}

bool SaveStreams(IFileSystem& fs, const std::string& path, TStreamList& streams) {
  return SaveStreams(fs, TItemLocation::ByPath(path), streams);
}

bool RestoreStreams(IFileSystem& fs, const std::string& path, const TStreamList& streams) {
  return RestoreStreams(fs, TItemLocation::ByPath(path), streams);
}

bool SaveStreams(IFileSystem& fs, const TItemLocation& at, TStreamList& streams) {
  streams.clear();
  std::vector<std::string> names;
  if (!fs.ListStreamsAt(at, names)) return true;
  bool ok = true;
  for (const auto& name : names) {
    if (name.empty() || name == "::$DATA") continue;  // the unnamed default stream is the file itself
    std::string contents;
    if (!fs.ReadStreamAt(at, name, contents)) {
      ok = false;
      continue;
    }
    streams.push_back({name, std::move(contents)});
  }
  return ok;
}

bool RestoreStreams(IFileSystem& fs, const TItemLocation& at, const TStreamList& streams) {
  bool ok = true;
  for (const auto& s : streams) {
    // A failure does not end the loop, so the remaining streams are still written. Streams the
    // item has but the list lacks are not removed.
    if (!fs.WriteStreamAt(at, s.Name, s.Contents)) ok = false;
  }
  return ok;
}

bool Is24HourClock() { return platform::Is24HourClock(); }

std::string StampDigits(const std::string& formatted) {
  std::string out;
  size_t i = 0;
  while (i < formatted.size()) {
    if (formatted[i] < '0' || formatted[i] > '9') {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < formatted.size() && formatted[i] >= '0' && formatted[i] <= '9') ++i;
    // Padding keeps fields apart once the separators are gone: "9:05:30" gives "090530". Longer
    // runs are copied as they are.
    if (i - start == 1) out += '0';
    out.append(formatted, start, i - start);
  }
  return out;
}

std::string FileNameStamp(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  const platform::TCivilTime t{p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second};
  const std::string time = platform::FormatLocaleLongTime(t);
  std::string stamp = StampDigits(platform::FormatLocaleShortDate(t)) + " " + StampDigits(time);
  if (!platform::Is24HourClock()) {
    const std::string designator = platform::LocaleAmPmDesignator(t);
    // The designator is added only when the formatted time shows it. StampDigits has dropped it
    // from the time, and without it 10:43 in the morning and in the evening would give the same
    // stamp.
    if (!designator.empty() && time.find(designator) != std::string::npos) stamp += " " + designator;
  }
  return stamp;
}

// With "/a/b/c/img.jpg" too wide, it tries "/.../b/c/img.jpg", "/.../c/img.jpg" and "/.../img.jpg"
// in turn and returns the first that fits. A relative path has an empty root and starts with the
// ellipsis.
std::string ShortenPath(const std::string& path, int width, const TTextMeasure& measure) {
  if (measure(path) <= width) return path;
  const std::string root = !path.empty() && path.front() == kDelimiter ? std::string(1, kDelimiter) : std::string();
  // The size test keeps the delimiter of "/" from counting as both root and trailing.
  const bool trailing = path.size() > root.size() && path.back() == kDelimiter;
  std::vector<std::string> parts;
  size_t pos = root.size();
  while (pos < path.size()) {
    size_t end = path.find(kDelimiter, pos);
    if (end == std::string::npos) end = path.size();
    // Empty parts, as between doubled delimiters, are skipped.
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  // With a single name there is no folder to drop, so the path comes back whole even when it is
  // too wide.
  if (parts.size() < 2) return path;
  const std::string name = parts.back() + (trailing ? std::string(1, kDelimiter) : std::string());
  std::string candidate;
  // Drop the leading folders one by one, down to root, ellipsis and name.
  for (size_t dropped = 1; dropped < parts.size(); ++dropped) {
    candidate = root + kEllipsis;
    for (size_t i = dropped; i + 1 < parts.size(); ++i) candidate += kDelimiter + parts[i];
    candidate += kDelimiter + name;
    if (measure(candidate) <= width) return candidate;
  }
  return candidate;  // nothing fits: the shortest form that still shows root and name
}

std::string DesktopFolder() { return platform::DesktopFolder(); }

}  // namespace fennrow
