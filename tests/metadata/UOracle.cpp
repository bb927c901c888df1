#include "UOracle.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace fennrow::test {

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string RunCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  ::pclose(pipe);
  return out;
}

bool ProgramAvailable(const std::string& name) {
  return !RunCommand("command -v " + name + " 2>/dev/null").empty();
}

namespace {

void AddNumbered(std::map<std::string, std::string>& map, std::string key, std::string value) {
  std::string k = key;
  for (int i = 2; map.count(k); ++i) k = key + "#" + std::to_string(i);
  map[k] = std::move(value);
}

}  // namespace

std::map<std::string, std::string> ExiftoolTags(const std::string& path) {
  std::string json = RunCommand("exiftool -j -a -G1 -struct " + ShellQuote(path) + " 2>/dev/null");
  std::map<std::string, std::string> tags;
  std::istringstream in(json);
  std::string line, key, value;
  auto flush = [&] {
    if (!key.empty() && key.rfind("System:", 0) != 0 && key.rfind("ExifTool:", 0) != 0 &&
        key != "SourceFile") {
      while (!value.empty() && (value.back() == ',' || value.back() == ' ')) value.pop_back();
      AddNumbered(tags, key, value);
    }
    key.clear();
    value.clear();
  };
  while (std::getline(in, line)) {
    // Top-level members are indented by exactly two spaces: "  \"Group:Tag\": value,".
    if (line.size() > 3 && line.compare(0, 3, "  \"") == 0) {
      flush();
      size_t end = line.find("\":", 3);
      key = line.substr(3, end - 3);
      value = end == std::string::npos ? std::string() : line.substr(end + 3);
    } else if (!key.empty() && line != "}]" && line != "[{") {
      value += "\n" + line;
    }
  }
  flush();
  return tags;
}

std::multiset<std::string> ExiftoolWarnings(const std::string& path) {
  std::string out = RunCommand("exiftool -validate -warning -a -s3 " + ShellQuote(path) + " 2>&1");
  std::multiset<std::string> warnings;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // The first line is the summary ("OK", "3 Warnings (1 minor)"), not a warning.
    bool summary = line == "OK" || (line.find(" Warning") != std::string::npos &&
                                    std::isdigit(static_cast<unsigned char>(line[0])));
    if (!line.empty() && !summary) warnings.insert(line);
  }
  return warnings;
}

std::map<std::string, std::string> Exiv2Tags(const std::string& path) {
  std::string out = RunCommand("exiv2 -q -pa " + ShellQuote(path) + " 2>/dev/null");
  std::map<std::string, std::string> tags;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    size_t rest = line.find_first_not_of(' ', space);
    AddNumbered(tags, line.substr(0, space), rest == std::string::npos ? std::string() : line.substr(rest));
  }
  return tags;
}

TJpegParts SplitJpeg(const std::string& b) {
  TJpegParts parts;
  size_t pos = 2;
  while (pos + 4 <= b.size() && static_cast<uint8_t>(b[pos]) == 0xFF) {
    uint8_t type = static_cast<uint8_t>(b[pos + 1]);
    if (type == 0xDA || type == 0xD9) break;
    size_t length = size_t{static_cast<uint8_t>(b[pos + 2])} << 8 | static_cast<uint8_t>(b[pos + 3]);
    parts.Segments.push_back(b.substr(pos, 2 + length));
    pos += 2 + length;
  }
  parts.Scan = b.substr(std::min(pos, b.size()));
  return parts;
}

bool IsExifSegment(const std::string& s) {
  return s.compare(0, 2, "\xFF\xE1") == 0 && s.compare(4, 6, std::string("Exif\0\0", 6)) == 0;
}

std::string WithoutExif(const std::string& jpeg) {
  TJpegParts parts = SplitJpeg(jpeg);
  std::string out = "\xFF\xD8";
  for (const std::string& s : parts.Segments) {
    if (!IsExifSegment(s)) out += s;
  }
  return out + parts.Scan;
}

}  // namespace fennrow::test
