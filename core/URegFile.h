#pragma once
// The text form of the registry store: a .reg file ("Windows Registry Editor Version 5.00") with
// one "[HKEY_CURRENT_USER\…]" section per key and "Name"=dword:…, "Name"="…", "Name"=hex:… lines.
// Names compare ignoring ASCII letter case (SameText), as the Windows registry does.

#include <string>
#include <utility>
#include <vector>

#include "core/URegistry.h"

namespace fennrow {

// "\Software\\Fennrow\" -> "Software\Fennrow"; false for names the file could not carry.
[[nodiscard]] bool NormalizeRegKey(const std::string& key, std::string& normalized);

struct TRegKeyData {
  std::string Path;  // normalized; "" is HKEY_CURRENT_USER itself
  std::vector<std::pair<std::string, TRegValue>> Values;  // in the order written

  [[nodiscard]] TRegValue* Find(const std::string& name);
};

struct TRegDocument {
  std::vector<TRegKeyData> Keys;

  [[nodiscard]] TRegKeyData* Find(const std::string& path);
  // Creates the key and its missing parents, as the registry does.
  TRegKeyData& Create(const std::string& path);
};

// Whether a value can be written so that it reads back to the same bytes.
[[nodiscard]] bool CanStoreRegValue(const std::string& name, const TRegValue& value);
// Keys sorted so that each key's sub-keys follow it; CR LF line ends. False when a value cannot
// be stored.
[[nodiscard]] bool FormatRegFile(TRegDocument doc, std::string& text);
// False for anything the format writer would not produce (another hive, deletion entries,
// unknown value kinds, broken quoting or hex): the caller treats the file as damaged.
[[nodiscard]] bool ParseRegFile(const std::string& text, TRegDocument& doc);

}  // namespace fennrow
