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

// What the store found wrong with its file when it read it: damaged (it was then set aside under a
// new name when that could be done) or unreadable (left where it is). The reads gave defaults.
struct TRegistryTrouble {
  bool Found = false;
  bool Damaged = false;      // false: the file could not be read at all
  std::string SetAsidePath;  // where a damaged file was moved; empty when it could not be moved
  std::string Error;         // the failure, when there was one
};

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

  // The first trouble with this store's file found by any reader in this process since the last
  // call, which clears it; Found is false when there was none.
  [[nodiscard]] TRegistryTrouble TakeTrouble();

private:
  std::string m_FilePath;
};

// One reading of a store's file for this thread, from construction to destruction: a reader of
// many values (a program start reads about a hundred) reads the file once and sees one state of
// it. This thread's own writes meanwhile are seen; other processes' are not until the scope ends.
// A scope opened while this thread has one on the same file joins it.
class TRegistryReadScope {
public:
  explicit TRegistryReadScope(TRegistryStore& store);
  ~TRegistryReadScope();
  TRegistryReadScope(const TRegistryReadScope&) = delete;
  TRegistryReadScope& operator=(const TRegistryReadScope&) = delete;

  struct TState;

private:
  std::unique_ptr<TState> m_State;  // null when joined to an outer scope
};

// Several changes of one store as one: from construction to Commit, this thread's reads and
// writes of the store's file work on one copy of it taken under the inter-process lock, and Commit
// writes that copy back in one replace, so every other reader sees all of the changes or none.
// Other processes and threads wait for the lock meanwhile. Destroyed without Commit, it writes
// nothing. A batch opened while this thread has one on the same file joins it: the outer one
// commits.
class TRegistryBatch {
public:
  explicit TRegistryBatch(TRegistryStore& store);
  ~TRegistryBatch();
  TRegistryBatch(const TRegistryBatch&) = delete;
  TRegistryBatch& operator=(const TRegistryBatch&) = delete;

  // The registry code of the one replace (Success when nothing changed); the file could not be
  // locked or read: the code of that, and every write in the batch failed with it.
  [[nodiscard]] long Commit();

  struct TState;

private:
  std::unique_ptr<TState> m_State;  // null when joined to an outer batch
};

}  // namespace fennrow
