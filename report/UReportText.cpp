#include "report/UReportText.h"

#include <unicode/utf8.h>

namespace fennrow {

namespace {

// The escape of a byte that separates cells or lines, or the escape character itself.
const char* SeparatorEscape(unsigned char c) {
  switch (c) {
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '\n':
      return "\\n";
    case '\\':
      return "\\\\";
    default:
      return nullptr;
  }
}

bool NeedsEscape(unsigned char c) {
  return c >= 0x80 || SeparatorEscape(c) != nullptr;
}

void AppendHexByte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// The length of the well-formed UTF-8 character at the start of `text`, 0 when it is ill-formed.
size_t Utf8CharLength(std::string_view text) {
  // A character is at most 4 bytes: the decoder looks at no more (its positions are 32-bit).
  const int32_t length = text.size() > 4 ? 4 : static_cast<int32_t>(text.size());
  int32_t at = 0;
  UChar32 code = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, length, code);
  return code < 0 ? 0 : static_cast<size_t>(at);
}

}  // namespace

void AppendEscapedReportText(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t plain = i;
    while (plain < text.size() && !NeedsEscape(static_cast<unsigned char>(text[plain]))) ++plain;
    out.append(text.substr(i, plain - i));
    i = plain;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (const char* escape = SeparatorEscape(c)) {
      out += escape;
      ++i;
    } else if (const size_t length = Utf8CharLength(text.substr(i)); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // One ill-formed byte at a time: the next one may start a well-formed character.
      AppendHexByte(out, c);
      ++i;
    }
  }
}

std::string EscapeReportText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedReportText(out, text);
  return out;
}

std::string JoinReportCells(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += '\t';
    AppendEscapedReportText(line, cells[i]);
  }
  return line;
}

}  // namespace fennrow
