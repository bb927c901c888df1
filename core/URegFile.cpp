#include "core/URegFile.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>

#include "core/UPaths.h"

namespace fennrow {

namespace {

constexpr char kHeader[] = "Windows Registry Editor Version 5.00";
constexpr char kRoot[] = "HKEY_CURRENT_USER";
// Hex lines are wrapped before this column, as registry exports do.
constexpr size_t kHexLineWidth = 77;

bool HasLineBreak(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

}  // namespace

bool NormalizeRegKey(const std::string& key, std::string& normalized) {
  normalized.clear();
  size_t pos = 0;
  while (pos <= key.size()) {
    size_t end = key.find('\\', pos);
    if (end == std::string::npos) end = key.size();
    if (end > pos) {
      if (!normalized.empty()) normalized += '\\';
      normalized.append(key, pos, end - pos);
    }
    pos = end + 1;
  }
  return !HasLineBreak(normalized);
}

TRegValue* TRegKeyData::Find(const std::string& name) {
  for (auto& [n, v] : Values) {
    if (SameText(n, name)) return &v;
  }
  return nullptr;
}

TRegKeyData* TRegDocument::Find(const std::string& path) {
  for (auto& k : Keys) {
    if (SameText(k.Path, path)) return &k;
  }
  return nullptr;
}

TRegKeyData& TRegDocument::Create(const std::string& path) {
  size_t pos = 0;
  while (true) {
    const size_t end = path.find('\\', pos);
    const std::string prefix = end == std::string::npos ? path : path.substr(0, end);
    if (!Find(prefix)) Keys.push_back({prefix, {}});
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return *Find(path);
}

namespace {

// ---- UTF-8 <-> UTF-16LE for string values stored in the hex(1) form. ----

bool Utf8ToUtf16Le(const std::string& s, std::string& out) {
  out.clear();
  auto put = [&](uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  for (size_t i = 0; i < s.size();) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, s.size(), c);
    if (c < 0) return false;
    if (U_IS_BMP(c)) {
      put(static_cast<uint32_t>(c));
    } else {
      put(U16_LEAD(c));
      put(U16_TRAIL(c));
    }
  }
  return true;
}

bool Utf16LeToUtf8(const std::string& bytes, std::string& out) {
  out.clear();
  if (bytes.size() % 2 != 0) return false;
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  };
  size_t count = bytes.size() / 2;
  if (count > 0 && unit((count - 1) * 2) == 0) --count;  // the terminating zero
  for (size_t i = 0; i < count; ++i) {
    uint32_t cp = unit(i * 2);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= count) return false;
      const uint32_t low = unit((i + 1) * 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return true;
}

// ---- Writing the .reg text. ----

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

void AppendHex(std::string& out, const std::string& prefix, const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line = prefix;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::string piece{kDigits[b >> 4], kDigits[b & 15]};
    if (i + 1 < bytes.size()) piece += ',';
    if (line.size() + piece.size() > kHexLineWidth) {
      out += line + "\\\r\n";
      line = "  ";
    }
    line += piece;
  }
  out += line + "\r\n";
}

// False when the value cannot be written in any form that reads back to the same bytes.
bool AppendValue(std::string& out, const std::string& name, const TRegValue& value) {
  const std::string prefix = (name.empty() ? std::string("@") : Quote(name)) + "=";
  switch (value.Kind) {
    case TRegValueKind::DWord: {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(value.DWord));
      out += prefix + buffer + "\r\n";
      return true;
    }
    case TRegValueKind::String: {
      if (!HasLineBreak(value.Data)) {
        // Also for bytes that are not UTF-8 (Linux paths): they pass through the quotes unchanged.
        out += prefix + Quote(value.Data) + "\r\n";
        return true;
      }
      std::string utf16;
      if (!Utf8ToUtf16Le(value.Data, utf16)) return false;
      AppendHex(out, prefix + "hex(1):", utf16 + std::string(2, '\0'));
      return true;
    }
    case TRegValueKind::Binary:
      AppendHex(out, prefix + "hex:", value.Data);
      return true;
  }
  return false;
}

}  // namespace

bool CanStoreRegValue(const std::string& name, const TRegValue& value) {
  std::string probe;
  return !HasLineBreak(name) && AppendValue(probe, name, value);
}

bool FormatRegFile(TRegDocument doc, std::string& out) {
  std::stable_sort(doc.Keys.begin(), doc.Keys.end(), [](const TRegKeyData& a, const TRegKeyData& b) {
    // Component by component, so that a key's sub-keys follow it directly.
    std::string pa = a.Path, pb = b.Path;
    std::replace(pa.begin(), pa.end(), '\\', '\x01');
    std::replace(pb.begin(), pb.end(), '\\', '\x01');
    return LessText(pa, pb);
  });
  out = std::string(kHeader) + "\r\n\r\n";
  for (const auto& key : doc.Keys) {
    out += "[" + std::string(kRoot) + (key.Path.empty() ? "" : "\\" + key.Path) + "]\r\n";
    for (const auto& [name, value] : key.Values) {
      if (!AppendValue(out, name, value)) return false;
    }
    out += "\r\n";
  }
  return true;
}

namespace {

// ---- Reading the .reg text. Anything this writer would not produce is refused. ----

bool HexDigit(char c, int& v) {
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else return false;
  return true;
}

std::string TrimRight(const std::string& s) {
  size_t end = s.size();
  while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) --end;
  return s.substr(0, end);
}

std::string TrimLeft(const std::string& s) {
  size_t pos = 0;
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  return s.substr(pos);
}

// Reads a quoted text at `pos` (which holds the opening quote); pos ends after the closing quote.
bool ParseQuoted(const std::string& line, size_t& pos, std::string& text) {
  if (pos >= line.size() || line[pos] != '"') return false;
  text.clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (++pos >= line.size()) return false;
      c = line[pos];
      if (c != '\\' && c != '"') return false;
    }
    text += c;
  }
  return false;
}

bool ParseHexBytes(const std::string& text, std::string& bytes) {
  bytes.clear();
  size_t pos = 0;
  const std::string s = TrimRight(text);
  while (pos < s.size()) {
    int hi = 0, lo = 0;
    if (s.size() - pos < 2 || !HexDigit(s[pos], hi) || !HexDigit(s[pos + 1], lo)) return false;
    bytes += static_cast<char>(hi * 16 + lo);
    pos += 2;
    if (pos == s.size()) break;
    if (s[pos] != ',' || pos + 1 == s.size()) return false;
    ++pos;
  }
  return true;
}

bool ParseData(const std::string& data, TRegValue& value) {
  if (!data.empty() && data[0] == '"') {
    size_t pos = 0;
    value.Kind = TRegValueKind::String;
    return ParseQuoted(data, pos, value.Data) && TrimRight(data.substr(pos)).empty();
  }
  if (StartsText("dword:", data)) {
    const std::string digits = TrimRight(data.substr(6));
    if (digits.size() != 8) return false;
    uint32_t v = 0;
    for (char c : digits) {
      int d = 0;
      if (!HexDigit(c, d)) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    value.Kind = TRegValueKind::DWord;
    value.DWord = v;
    return true;
  }
  if (StartsText("hex:", data)) {
    value.Kind = TRegValueKind::Binary;
    return ParseHexBytes(data.substr(4), value.Data);
  }
  if (StartsText("hex(1):", data)) {
    std::string bytes;
    value.Kind = TRegValueKind::String;
    return ParseHexBytes(data.substr(7), bytes) && Utf16LeToUtf8(bytes, value.Data);
  }
  return false;
}

}  // namespace

bool ParseRegFile(const std::string& text, TRegDocument& doc) {
  doc.Keys.clear();
  std::vector<std::string> lines;
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  bool headerSeen = false;
  TRegKeyData* current = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = TrimRight(lines[i]);
    if (line.empty() || line[0] == ';') continue;
    if (!headerSeen) {
      if (line != kHeader) return false;
      headerSeen = true;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') return false;
      const std::string path = line.substr(1, line.size() - 2);
      std::string key;
      if (SameText(path, kRoot)) {
        key.clear();
      } else if (StartsText(std::string(kRoot) + "\\", path)) {
        if (!NormalizeRegKey(path.substr(sizeof kRoot), key)) return false;
      } else {
        return false;  // another hive, or a deletion entry
      }
      current = &doc.Create(key);
      continue;
    }
    if (!current) return false;
    std::string name;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, pos, name)) {
      return false;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    std::string data = line.substr(pos + 1);
    // Hex data continues on the next line after a trailing backslash.
    while (!data.empty() && data.back() == '\\' && (StartsText("hex:", data) || StartsText("hex(", data))) {
      if (++i >= lines.size()) return false;
      data.pop_back();
      data += TrimLeft(TrimRight(lines[i]));
    }
    TRegValue value;
    if (!ParseData(data, value)) return false;
    if (TRegValue* existing = current->Find(name)) {
      *existing = value;
    } else {
      current->Values.emplace_back(name, value);
    }
  }
  return true;
}

}  // namespace fennrow
