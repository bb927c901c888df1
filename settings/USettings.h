#pragma once
// Settings persistence: the global settings, the report options and the last processing profile in
// the registry store under Software\Fennrow, the migration from earlier versions' keys, and the
// deletion of everything on request. Missing or unusable values are never errors: defaults apply
// (an unusable one is logged). Only a save and a migration write.

#include <string>
#include <vector>

#include "core/URegistry.h"
#include "settings/UGlobalSettings.h"

namespace fennrow {

class TProcessProfile;

namespace regkey {
inline constexpr char Root[] = "Software\\Fennrow";
inline constexpr char Properties[] = "Software\\Fennrow\\Properties";
inline constexpr char PatternList[] = "Software\\Fennrow\\Properties\\List";
inline constexpr char Settings[] = "Software\\Fennrow\\Settings";
inline constexpr char FileSettingsList[] = "Software\\Fennrow\\File Settings\\List";
inline constexpr char FileSettings[] = "Software\\Fennrow\\File Settings";
inline constexpr char FolderSettingsList[] = "Software\\Fennrow\\Folder Settings\\List";
inline constexpr char FolderSettings[] = "Software\\Fennrow\\Folder Settings";
inline constexpr char GlobalSettings[] = "Software\\Fennrow\\Global Settings";
inline constexpr char FormerVendor[] = "Software\\Velquist Software";
}  // namespace regkey

inline constexpr char SettingsVersion[] = "11.51";
inline constexpr size_t MaxPatternLines = 1000;

// The stored form of a pattern list: every line trimmed of blanks and control characters, empty
// lines dropped, a comment line ("#…") that repeats an earlier one dropped, at most 1000 lines.
[[nodiscard]] std::vector<std::string> NormalizePatternLines(const std::vector<std::string>& lines);

class TSettingsStore {
public:
  explicit TSettingsStore(TRegistryStore& registry = TRegistryStore::User()) : m_Registry(registry) {}

  // Start-up: migrate an earlier version's settings (in one replace), then read everything. A start
  // that finds no settings or the current layout writes nothing.
  void LoadSettings(TProcessProfile& profile, TGlobalSettings& global);
  // Reads Properties, Properties\List and Settings into the profile and the global settings.
  void ReadProfile(TProcessProfile& profile, TGlobalSettings& global);
  [[nodiscard]] bool WriteProperties(const TProcessProfile& profile);
  [[nodiscard]] bool WriteSettings(const TProcessProfile& profile, const TGlobalSettings& global);
  [[nodiscard]] bool WriteMigratedFilterList(const std::vector<std::string>& patterns);
  // A save (the window's on closing, fennrow-cli --save): the settings and, when `withProfile`,
  // the profile, all in one replace of the settings file, so that a concurrent save never leaves
  // a mix of two. False when anything could not be stored.
  [[nodiscard]] bool Save(const TProcessProfile& profile, const TGlobalSettings& global, bool withProfile);
  void DeleteAllSettings();

  [[nodiscard]] TRegistryStore& Registry() { return m_Registry; }

private:
  void ReadProperties(TProcessProfile& profile);
  void ReadPatternList(TProcessProfile& profile);
  void ReadSettings(TProcessProfile& profile, TGlobalSettings& global);
  [[nodiscard]] bool WritePatternList(const std::string& key, const std::vector<std::string>& patterns);
  [[nodiscard]] std::vector<std::string> CollectObsoletePatterns();
  [[nodiscard]] bool HasObsoleteKeys();
  void DeleteObsoleteKeys();
  void StampLayout();

  TRegistryStore& m_Registry;
};

}  // namespace fennrow
