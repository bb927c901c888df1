#pragma once
// A reader of the report's escaped text form, written from its description rather than from the
// writer: \t \r \n \\ and \xHH (only for bytes from 80 up). False on anything else, and on a raw
// tab or line end inside a cell.

#include <string>
#include <vector>

namespace fennrow::test {

inline bool UnescapeReportText(const std::string& text, std::string& out) {
  out.clear();
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t' || c == '\r' || c == '\n') return false;  // never raw in a cell
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        if (text.size() - i < 3) return false;
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0) return false;
        const int byte = high * 16 + low;
        if (byte < 0x80) return false;  // only bytes that are not UTF-8 are written so
        out += static_cast<char>(byte);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}


// A line's cells, split at its tabs and each read back; false when one cannot be read.
inline bool ReadReportCells(const std::string& line, std::vector<std::string>& cells) {
  cells.clear();
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    std::string cell;
    if (!UnescapeReportText(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start), cell)) {
      return false;
    }
    cells.push_back(std::move(cell));
    if (tab == std::string::npos) return true;
    start = tab + 1;
  }
}

}  // namespace fennrow::test
