#pragma once
// Routes the debug log into a temporary file for a test's lifetime, and reads its lines back.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/UDebugLog.h"
#include "support/UTestSupport.h"

namespace fennrow::test {

class TLogCapture {
 public:
  TLogCapture() : m_Path(m_Dir.Child("log.txt")) { DebugLogInitializeForTest(m_Path); }
  ~TLogCapture() { DebugLogFinalize(); }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  // Empty while nothing was logged yet.
  [[nodiscard]] std::string Text() const {
    std::error_code ec;
    return std::filesystem::exists(m_Path, ec) ? ReadFile(m_Path) : std::string();
  }
  [[nodiscard]] bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
  [[nodiscard]] size_t Count(const std::string& part) const {
    const std::string all = Text();
    size_t n = 0;
    for (size_t pos = all.find(part); pos != std::string::npos; pos = all.find(part, pos + 1)) ++n;
    return n;
  }
  // The text after "<context>: " of each line written with that context (a level included).
  [[nodiscard]] std::vector<std::string> Messages(const std::string& context) const {
    std::vector<std::string> out;
    std::istringstream in(Text());
    std::string line;
    const std::string marker = " " + context + ": ";
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t at = line.find(marker);
      if (at != std::string::npos) out.push_back(line.substr(at + marker.size()));
    }
    return out;
  }
  // The messages of the WARNING lines of one context.
  [[nodiscard]] std::vector<std::string> Warnings(const std::string& context) const {
    std::vector<std::string> out;
    const std::string level = "WARNING ";
    for (const std::string& message : Messages(context)) {
      if (message.compare(0, level.size(), level) == 0) out.push_back(message.substr(level.size()));
    }
    return out;
  }

 private:
  TTempDir m_Dir;
  std::string m_Path;
};

}  // namespace fennrow::test
