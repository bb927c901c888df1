#pragma once
// The registry store: keys under HKEY_CURRENT_USER with 32-bit integer, string and binary values,
// persisted as one .reg text file ($XDG_CONFIG_HOME/Fennrow/registry.reg). Every change is written
// through at once: read-modify-write under an inter-process lock, then an atomic replace, so two
// processes writing at once never lose each other's values.
//
// Key paths are relative to HKEY_CURRENT_USER and use "\" ("Software\Fennrow\Profile").
// Comparison of key and value names ignores ASCII letter case, as the Windows registry does.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fennrow {

enum class TRegValueKind { DWord, String, Binary };

struct TRegValue {
  TRegValueKind Kind = TRegValueKind::DWord;
  uint32_t DWord = 0;
  std::string Data;  // String: UTF-8 text; Binary: raw bytes
};

// Windows error codes the settings code tests.
namespace regerr {
constexpr long Success = 0;
constexpr long FileNotFound = 2;  // missing value or key
constexpr long PathNotFound = 3;  // missing key on a tree operation
constexpr long AccessDenied = 5;
constexpr long InvalidData = 13;  // a value of another kind
}  // namespace regerr

class TRegistryStore {
public:
  // The store over a file; the default file is the user's ($XDG_CONFIG_HOME/Fennrow/registry.reg).
  explicit TRegistryStore(std::string filePath);
  static TRegistryStore& User();
  [[nodiscard]] static std::string DefaultFilePath();

  [[nodiscard]] const std::string& FilePath() const { return m_FilePath; }

  [[nodiscard]] bool KeyExists(const std::string& key);
  [[nodiscard]] long CreateKey(const std::string& key);

  [[nodiscard]] bool ValueExists(const std::string& key, const std::string& name);
  [[nodiscard]] long ReadValue(const std::string& key, const std::string& name, TRegValue& value);
  [[nodiscard]] long ReadDWord(const std::string& key, const std::string& name, uint32_t& value);
  [[nodiscard]] long ReadString(const std::string& key, const std::string& name, std::string& value);
  [[nodiscard]] long ReadBinary(const std::string& key, const std::string& name, std::string& value);

  // Writing a value creates its key when missing.
  [[nodiscard]] long WriteValue(const std::string& key, const std::string& name, const TRegValue& value);
  [[nodiscard]] long WriteDWord(const std::string& key, const std::string& name, uint32_t value);
  [[nodiscard]] long WriteString(const std::string& key, const std::string& name, const std::string& value);
  [[nodiscard]] long WriteBinary(const std::string& key, const std::string& name, const std::string& value);
  // Several values of one key in one read-modify-write (one lock, one file replace): for writers
  // of many settings at once. Nothing is written when one of them cannot be stored.
  [[nodiscard]] long WriteValues(const std::string& key, const std::vector<std::pair<std::string, TRegValue>>& values);

  [[nodiscard]] long DeleteValue(const std::string& key, const std::string& name);
  // Deletes the key with all sub-keys; PathNotFound when it does not exist.
  [[nodiscard]] long DeleteTree(const std::string& key);

  [[nodiscard]] long EnumValues(const std::string& key, std::vector<std::string>& names);
  // Direct sub-keys only, by their last name component.
  [[nodiscard]] long EnumSubKeys(const std::string& key, std::vector<std::string>& names);

private:
  std::string m_FilePath;
};

}  // namespace fennrow
