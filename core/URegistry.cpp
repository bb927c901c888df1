#include "core/URegistry.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>

#include "core/UDebugLog.h"
#include "core/UPlatform.h"

namespace fennrow {

namespace {

constexpr char kHeader[] = "Windows Registry Editor Version 5.00";
constexpr char kRoot[] = "HKEY_CURRENT_USER";
constexpr char kContext[] = "RegistryStore";
// Hex lines are wrapped before this column, as registry exports do.
constexpr size_t kHexLineWidth = 77;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool StartsWithName(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

bool LessName(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

bool HasLineBreak(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// "\Software\\Fennrow\" -> "Software\Fennrow"; false for names the file could not carry.
bool NormalizeKey(const std::string& key, std::string& normalized) {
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

// ---- The document: keys in file order, each with its values in insertion order. ----

struct TKeyData {
  std::string Path;  // normalized; "" is HKEY_CURRENT_USER itself
  std::vector<std::pair<std::string, TRegValue>> Values;

  TRegValue* Find(const std::string& name) {
    for (auto& [n, v] : Values) {
      if (SameName(n, name)) return &v;
    }
    return nullptr;
  }
};

struct TDocument {
  std::vector<TKeyData> Keys;

  TKeyData* Find(const std::string& path) {
    for (auto& k : Keys) {
      if (SameName(k.Path, path)) return &k;
    }
    return nullptr;
  }

  // Creates the key and its missing parents, as the registry does.
  TKeyData& Create(const std::string& path) {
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
};

// ---- UTF-8 <-> UTF-16LE for string values stored in the hex(1) form. ----

bool Utf8ToUtf16Le(const std::string& s, std::string& out) {
  out.clear();
  auto put = [&](uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0;
    size_t len = 0;
    if (b < 0x80) cp = b, len = 1;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, len = 2;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, len = 3;
    else if ((b & 0xF8) == 0xF0) cp = b & 0x07, len = 4;
    else return false;
    if (len > s.size() - i) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
    i += len;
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

bool Serialize(TDocument doc, std::string& out) {
  std::stable_sort(doc.Keys.begin(), doc.Keys.end(), [](const TKeyData& a, const TKeyData& b) {
    // Component by component, so that a key's sub-keys follow it directly.
    std::string pa = a.Path, pb = b.Path;
    std::replace(pa.begin(), pa.end(), '\\', '\x01');
    std::replace(pb.begin(), pb.end(), '\\', '\x01');
    return LessName(pa, pb);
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
  if (StartsWithName(data, "dword:")) {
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
  if (StartsWithName(data, "hex:")) {
    value.Kind = TRegValueKind::Binary;
    return ParseHexBytes(data.substr(4), value.Data);
  }
  if (StartsWithName(data, "hex(1):")) {
    std::string bytes;
    value.Kind = TRegValueKind::String;
    return ParseHexBytes(data.substr(7), bytes) && Utf16LeToUtf8(bytes, value.Data);
  }
  return false;
}

bool Parse(const std::string& text, TDocument& doc) {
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
  TKeyData* current = nullptr;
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
      if (SameName(path, kRoot)) {
        key.clear();
      } else if (StartsWithName(path, std::string(kRoot) + "\\")) {
        if (!NormalizeKey(path.substr(sizeof kRoot), key)) return false;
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
    while (!data.empty() && data.back() == '\\' && (StartsWithName(data, "hex:") || StartsWithName(data, "hex("))) {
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

// ---- The file under the store. ----

enum class TLoadResult { Loaded, Missing, Corrupt };

TLoadResult LoadDocument(const std::string& path, TDocument& doc) {
  doc.Keys.clear();
  std::string text;
  const TOsResult r = platform::ReadTextFile(path, text);
  if (r.Code == oserr::FileNotFound || r.Code == oserr::PathNotFound) return TLoadResult::Missing;
  if (!r) return TLoadResult::Corrupt;
  if (text.empty()) return TLoadResult::Loaded;
  if (!Parse(text, doc)) {
    doc.Keys.clear();
    return TLoadResult::Corrupt;
  }
  return TLoadResult::Loaded;
}

std::string ParentFolder(const std::string& path) {
  const size_t pos = path.rfind(platform::PathDelimiter);
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

// Keeps a damaged file for the user under a new name instead of writing over it.
bool MoveCorruptAside(const std::string& path) {
  const TFileTime now = platform::NowUtc();
  const std::string base = path + ".corrupt-" + std::to_string(now.Seconds);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    const TOsResult r = platform::MoveAside(path, target);
    if (r) {
      LogWarning("Registry file " + path + " could not be read; moved aside to " + target + ", defaults apply",
                 kContext);
      return true;
    }
    if (r.Code == oserr::FileNotFound || r.Code == oserr::PathNotFound) return true;
    if (r.Code != oserr::FileExists && r.Code != oserr::AlreadyExists) {
      LogWarning("Registry file " + path + " could not be read nor moved aside: " + r.Describe(), kContext);
      return false;
    }
  }
  return false;
}

// Writers of this process take this as well as the file lock: a lock file may not exclude two
// threads of one process from each other.
std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

class TFileLockScope {
public:
  explicit TFileLockScope(const std::string& path) : m_Guard(WriteMutex()) {
    (void)platform::CreateDirectories(ParentFolder(path), true);
    m_Result = platform::LockFile(path + ".lock", m_Lock);
  }
  [[nodiscard]] const TOsResult& Result() const { return m_Result; }

private:
  std::lock_guard<std::mutex> m_Guard;
  std::unique_ptr<platform::IFileLock> m_Lock;
  TOsResult m_Result;
};

// The store's current contents; a damaged file is set aside (under the lock, after checking once
// more that it is still damaged) and reads as empty.
TDocument Snapshot(const std::string& path) {
  TDocument doc;
  if (path.empty()) return doc;
  if (LoadDocument(path, doc) != TLoadResult::Corrupt) return doc;
  TFileLockScope lock(path);
  if (lock.Result() && LoadDocument(path, doc) == TLoadResult::Corrupt) (void)MoveCorruptAside(path);
  doc.Keys.clear();
  if (lock.Result()) (void)LoadDocument(path, doc);
  return doc;
}

// Read-modify-write under the lock. `change` returns a registry error code and says whether it
// changed anything; nothing is written unless it did.
long Modify(const std::string& path, const std::function<long(TDocument&, bool&)>& change) {
  if (path.empty()) return regerr::AccessDenied;
  TFileLockScope lock(path);
  if (!lock.Result()) {
    LogWarning("Unable to lock registry file " + path + ": " + lock.Result().Describe(), kContext);
    return regerr::AccessDenied;
  }
  TDocument doc;
  if (LoadDocument(path, doc) == TLoadResult::Corrupt && !MoveCorruptAside(path)) return regerr::AccessDenied;
  bool changed = false;
  const long rc = change(doc, changed);
  if (rc != regerr::Success || !changed) return rc;
  std::string text;
  if (!Serialize(std::move(doc), text)) return regerr::InvalidData;
  const TOsResult w = platform::WriteFileAtomic(path, text);
  if (!w) {
    LogWarning("Unable to write registry file " + path + ": " + w.Describe(), kContext);
    return w.Code == oserr::Success ? regerr::AccessDenied : static_cast<long>(w.Code);
  }
  return regerr::Success;
}

bool NormalizeName(const std::string& name) { return !HasLineBreak(name); }

}  // namespace

TRegistryStore::TRegistryStore(std::string filePath) : m_FilePath(std::move(filePath)) {}

TRegistryStore& TRegistryStore::User() {
  // One store per default path, kept for the process: the path follows XDG_CONFIG_HOME, and a
  // reference handed out earlier must stay valid.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<TRegistryStore>> stores;
  const std::string path = DefaultFilePath();
  std::lock_guard<std::mutex> guard(mutex);
  auto& slot = stores[path];
  if (!slot) slot = std::make_unique<TRegistryStore>(path);
  return *slot;
}

std::string TRegistryStore::DefaultFilePath() {
  const std::string config = platform::ConfigFolder();
  if (config.empty()) return {};
  const bool delimited = config.back() == platform::PathDelimiter;
  return config + (delimited ? "" : "/") + "Fennrow/registry.reg";
}

bool TRegistryStore::KeyExists(const std::string& key) {
  std::string path;
  if (!NormalizeKey(key, path)) return false;
  if (path.empty()) return true;
  return Snapshot(m_FilePath).Find(path) != nullptr;
}

long TRegistryStore::CreateKey(const std::string& key) {
  std::string path;
  if (!NormalizeKey(key, path)) return regerr::InvalidData;
  if (path.empty() || Snapshot(m_FilePath).Find(path)) return regerr::Success;
  return Modify(m_FilePath, [&](TDocument& doc, bool& changed) {
    changed = doc.Find(path) == nullptr;
    doc.Create(path);
    return regerr::Success;
  });
}

bool TRegistryStore::ValueExists(const std::string& key, const std::string& name) {
  TRegValue value;
  return ReadValue(key, name, value) == regerr::Success;
}

long TRegistryStore::ReadValue(const std::string& key, const std::string& name, TRegValue& value) {
  std::string path;
  if (!NormalizeKey(key, path)) return regerr::FileNotFound;
  TDocument doc = Snapshot(m_FilePath);
  TKeyData* data = doc.Find(path);
  if (!data) return regerr::FileNotFound;
  const TRegValue* found = data->Find(name);
  if (!found) return regerr::FileNotFound;
  value = *found;
  return regerr::Success;
}

long TRegistryStore::ReadDWord(const std::string& key, const std::string& name, uint32_t& value) {
  TRegValue v;
  const long rc = ReadValue(key, name, v);
  if (rc != regerr::Success) return rc;
  if (v.Kind != TRegValueKind::DWord) return regerr::InvalidData;
  value = v.DWord;
  return regerr::Success;
}

long TRegistryStore::ReadString(const std::string& key, const std::string& name, std::string& value) {
  TRegValue v;
  const long rc = ReadValue(key, name, v);
  if (rc != regerr::Success) return rc;
  if (v.Kind != TRegValueKind::String) return regerr::InvalidData;
  value = v.Data;
  return regerr::Success;
}

long TRegistryStore::ReadBinary(const std::string& key, const std::string& name, std::string& value) {
  TRegValue v;
  const long rc = ReadValue(key, name, v);
  if (rc != regerr::Success) return rc;
  if (v.Kind != TRegValueKind::Binary) return regerr::InvalidData;
  value = v.Data;
  return regerr::Success;
}

long TRegistryStore::WriteValue(const std::string& key, const std::string& name, const TRegValue& value) {
  return WriteValues(key, {{name, value}});
}

long TRegistryStore::WriteValues(const std::string& key,
                                 const std::vector<std::pair<std::string, TRegValue>>& values) {
  std::string path;
  if (!NormalizeKey(key, path)) return regerr::InvalidData;
  // Refuse here what the file could not carry, before anything is locked or written.
  for (const auto& [name, value] : values) {
    std::string probe;
    if (!NormalizeName(name) || !AppendValue(probe, name, value)) return regerr::InvalidData;
  }
  return Modify(m_FilePath, [&](TDocument& doc, bool& changed) {
    TKeyData& data = doc.Create(path);
    for (const auto& [name, value] : values) {
      if (TRegValue* existing = data.Find(name)) {
        *existing = value;
      } else {
        data.Values.emplace_back(name, value);
      }
    }
    changed = true;
    return regerr::Success;
  });
}

long TRegistryStore::WriteDWord(const std::string& key, const std::string& name, uint32_t value) {
  return WriteValue(key, name, TRegValue{TRegValueKind::DWord, value, {}});
}

long TRegistryStore::WriteString(const std::string& key, const std::string& name, const std::string& value) {
  return WriteValue(key, name, TRegValue{TRegValueKind::String, 0, value});
}

long TRegistryStore::WriteBinary(const std::string& key, const std::string& name, const std::string& value) {
  return WriteValue(key, name, TRegValue{TRegValueKind::Binary, 0, value});
}

long TRegistryStore::DeleteValue(const std::string& key, const std::string& name) {
  std::string path;
  if (!NormalizeKey(key, path)) return regerr::FileNotFound;
  return Modify(m_FilePath, [&](TDocument& doc, bool& changed) {
    TKeyData* data = doc.Find(path);
    if (!data) return regerr::FileNotFound;
    auto it = std::find_if(data->Values.begin(), data->Values.end(),
                           [&](const auto& entry) { return SameName(entry.first, name); });
    if (it == data->Values.end()) return regerr::FileNotFound;
    data->Values.erase(it);
    changed = true;
    return regerr::Success;
  });
}

long TRegistryStore::DeleteTree(const std::string& key) {
  std::string path;
  if (!NormalizeKey(key, path)) return regerr::PathNotFound;
  if (path.empty()) return regerr::AccessDenied;  // the hive itself stays
  return Modify(m_FilePath, [&](TDocument& doc, bool& changed) {
    if (!doc.Find(path)) return regerr::PathNotFound;
    const std::string prefix = path + "\\";
    std::erase_if(doc.Keys, [&](const TKeyData& k) { return SameName(k.Path, path) || StartsWithName(k.Path, prefix); });
    changed = true;
    return regerr::Success;
  });
}

long TRegistryStore::EnumValues(const std::string& key, std::vector<std::string>& names) {
  names.clear();
  std::string path;
  if (!NormalizeKey(key, path)) return regerr::FileNotFound;
  TDocument doc = Snapshot(m_FilePath);
  const TKeyData* data = doc.Find(path);
  if (!data) return path.empty() ? regerr::Success : regerr::FileNotFound;
  for (const auto& entry : data->Values) names.push_back(entry.first);
  return regerr::Success;
}

long TRegistryStore::EnumSubKeys(const std::string& key, std::vector<std::string>& names) {
  names.clear();
  std::string path;
  if (!NormalizeKey(key, path)) return regerr::FileNotFound;
  TDocument doc = Snapshot(m_FilePath);
  if (!path.empty() && !doc.Find(path)) return regerr::FileNotFound;
  const std::string prefix = path.empty() ? std::string() : path + "\\";
  for (const auto& k : doc.Keys) {
    if (k.Path.empty() || !StartsWithName(k.Path, prefix)) continue;
    const std::string rest = k.Path.substr(prefix.size());
    if (rest.find('\\') == std::string::npos) names.push_back(rest);
  }
  std::sort(names.begin(), names.end(), LessName);
  return regerr::Success;
}

}  // namespace fennrow
