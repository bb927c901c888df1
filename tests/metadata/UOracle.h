#pragma once
// The external programs that check our output: exiftool and exiv2.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace fennrow::test {

// Runs a shell command and returns its standard output.
[[nodiscard]] std::string RunCommand(const std::string& command);
[[nodiscard]] bool ProgramAvailable(const std::string& name);
[[nodiscard]] std::string ShellQuote(const std::string& s);

// exiftool -j -a -G1 -struct: "Group:Tag" → value text (duplicates numbered "#2", …); the System
// and ExifTool groups are left out (file times, names, warnings).
[[nodiscard]] std::map<std::string, std::string> ExiftoolTags(const std::string& path);
// exiftool -validate -warning -a: the warning texts.
[[nodiscard]] std::multiset<std::string> ExiftoolWarnings(const std::string& path);
// exiv2 -pa: key → "type count value" (duplicates numbered).
[[nodiscard]] std::map<std::string, std::string> Exiv2Tags(const std::string& path);

// The JPEG's segments before the scan, each as its bytes, and everything from SOS on.
struct TJpegParts {
  std::vector<std::string> Segments;
  std::string Scan;
};
[[nodiscard]] TJpegParts SplitJpeg(const std::string& bytes);
// A segment (as SplitJpeg gives it) that is an APP1 "Exif" one.
[[nodiscard]] bool IsExifSegment(const std::string& segment);
// The JPEG without its EXIF segments, everything else byte for byte.
[[nodiscard]] std::string WithoutExif(const std::string& jpeg);

}  // namespace fennrow::test
