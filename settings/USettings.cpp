#include "settings/USettings.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_set>

#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "settings/USettingsFields.h"

namespace fennrow {

namespace {

std::string ListValueName(size_t index) { return "List" + std::to_string(index); }

constexpr char kLoadContext[] = "LoadSettings";

// Neither "Use Saved" nor "Use Current" would leave the shell menu without any entry.
bool ForcedShowContextDefault(const TGlobalSettings& global) {
  return global.ShowContextDefault || (!global.ShowContextSaved && !global.ShowContextCurrent);
}

std::string StoredKindText(const TRegValue& value) {
  switch (value.Kind) {
    case TRegValueKind::DWord:
      return "the number " + std::to_string(value.DWord);
    case TRegValueKind::String:
      return "a text";
    case TRegValueKind::Binary:
      return std::to_string(value.Data.size()) + " bytes of binary data";
  }
  return {};
}

// A stored value that a field cannot take keeps the field's value, and says so.
void LogIgnoredValue(const std::string& key, std::string_view name, const TRegValue& value,
                     const std::string& accepted) {
  LogWarning("Stored value ignored: " + key + "\\" + std::string(name) + " holds " + StoredKindText(value) +
                 "; it takes " + accepted,
             kLoadContext);
}

}  // namespace

std::vector<std::string> NormalizePatternLines(const std::vector<std::string>& lines) {
  std::vector<std::string> result;
  std::unordered_set<std::string> comments;
  for (const std::string& raw : lines) {
    if (result.size() >= MaxPatternLines) break;
    std::string line = TrimBlanksAndControls(raw);
    if (line.empty()) continue;
    if (line[0] == '#' && !comments.insert(line).second) continue;
    result.push_back(std::move(line));
  }
  return result;
}

// ---- Reading -----------------------------------------------------------------------------------

void TSettingsStore::ReadProperties(TProcessProfile& profile) {
  for (const TProfileField& field : ProfileFields()) {
    if (field.Key != TFieldKey::Properties || field.Kind == TFieldKind::Target) continue;
    TRegValue value;
    if (m_Registry.ReadValue(regkey::Properties, std::string(field.Name), value) != regerr::Success) continue;
    if (!ApplyRegistryValue(field, value, profile)) {
      LogIgnoredValue(regkey::Properties, field.Name, value, AcceptedValues(field));
    }
  }
  // Each flag defaults to what the current target says.
  auto readFlag = [&](const char* name, TProcessTarget target) {
    TRegValue value;
    if (m_Registry.ReadValue(regkey::Properties, name, value) != regerr::Success) {
      return profile.ProcessTarget == target;
    }
    if (value.Kind != TRegValueKind::DWord) {
      LogIgnoredValue(regkey::Properties, name, value, "0 or 1");
      return profile.ProcessTarget == target;
    }
    return value.DWord != 0;
  };
  const bool folders = readFlag("ProcessFolder", TProcessTarget::ptFolders);
  const bool files = readFlag("ProcessFile", TProcessTarget::ptFiles);
  profile.ProcessTarget = folders ? TProcessTarget::ptFolders : (files ? TProcessTarget::ptFiles : TProcessTarget::ptAll);
}

void TSettingsStore::ReadPatternList(TProcessProfile& profile) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < MaxPatternLines; ++i) {
    TRegValue value;
    if (m_Registry.ReadValue(regkey::PatternList, ListValueName(i), value) != regerr::Success) break;
    if (value.Kind == TRegValueKind::String) {
      lines.push_back(value.Data);
    } else {
      LogIgnoredValue(regkey::PatternList, ListValueName(i), value, "a text");
    }
  }
  profile.NameFilter.Patterns = NormalizePatternLines(lines);
  if (m_Registry.ValueExists(regkey::PatternList, "PatternCount")) {
    (void)m_Registry.DeleteValue(regkey::PatternList, "PatternCount");
  }
}

void TSettingsStore::ReadSettings(TProcessProfile& profile, TGlobalSettings& global) {
  for (const TProfileField& field : ProfileFields()) {
    if (field.Key != TFieldKey::Settings) continue;
    TRegValue value;
    if (m_Registry.ReadValue(regkey::Settings, std::string(field.Name), value) != regerr::Success) continue;
    if (!ApplyRegistryValue(field, value, profile)) {
      LogIgnoredValue(regkey::Settings, field.Name, value, AcceptedValues(field));
    }
  }
  for (const TGlobalSetting& setting : GlobalSettings()) {
    TRegValue value;
    if (m_Registry.ReadValue(regkey::Settings, std::string(setting.Name), value) != regerr::Success) continue;
    if (setting.Bool && value.Kind == TRegValueKind::DWord) {
      setting.Bool(global) = value.DWord != 0;
    } else if (setting.Int && value.Kind == TRegValueKind::DWord && value.DWord <= 0x7FFFFFFFu) {
      setting.Int(global) = static_cast<int32_t>(value.DWord);
    } else if (setting.Str && value.Kind == TRegValueKind::String) {
      setting.Str(global) = value.Data;
    } else {
      LogIgnoredValue(regkey::Settings, setting.Name, value,
                      setting.Bool ? "0 or 1" : setting.Int ? "a count of 0 or more" : "any text");
    }
  }
  global.ShowContextDefault = ForcedShowContextDefault(global);
}

void TSettingsStore::ReadProfile(TProcessProfile& profile, TGlobalSettings& global) {
  ReadProperties(profile);
  ReadPatternList(profile);
  ReadSettings(profile, global);
}

// ---- Writing -----------------------------------------------------------------------------------

bool TSettingsStore::WritePatternList(const std::string& key, const std::vector<std::string>& patterns) {
  const std::vector<std::string> lines = NormalizePatternLines(patterns);
  std::vector<std::pair<std::string, TRegValue>> values;
  for (size_t i = 0; i < lines.size(); ++i) {
    values.emplace_back(ListValueName(i), TRegValue{TRegValueKind::String, 0, lines[i]});
  }
  bool ok = values.empty() || m_Registry.WriteValues(key, values) == regerr::Success;
  // Values beyond the new end belong to a longer, earlier list.
  for (size_t i = lines.size(); m_Registry.ValueExists(key, ListValueName(i)); ++i) {
    ok = m_Registry.DeleteValue(key, ListValueName(i)) == regerr::Success && ok;
  }
  return ok;
}

void TSettingsStore::StampLayout() {
  // The layout's version, so that the next start reads it as current; the debug switch, so that a
  // user finds it, written as 0 where it is missing.
  try {
    if (m_Registry.WriteString(regkey::Root, "Version", SettingsVersion) != regerr::Success) {
      LogWarning("Unable to write migration metadata: Version", kLoadContext);
    }
    if (!m_Registry.ValueExists(regkey::Root, "DebugEnabled") &&
        m_Registry.WriteDWord(regkey::Root, "DebugEnabled", 0) != regerr::Success) {
      LogWarning("Unable to write migration metadata: DebugEnabled", kLoadContext);
    }
  } catch (const std::exception& e) {
    LogError("Unable to write migration metadata", &e, kLoadContext);
  }
}

bool TSettingsStore::WriteProperties(const TProcessProfile& profile) {
  try {
    if (m_Registry.CreateKey(regkey::Properties) != regerr::Success) return false;
    // One locked replace of the settings file for the whole key, not one per value.
    std::vector<std::pair<std::string, TRegValue>> values;
    for (const TProfileField& field : ProfileFields()) {
      if (field.Key == TFieldKey::Properties) values.emplace_back(field.Name, FieldRegistryValue(field, profile));
    }
    const bool ok = m_Registry.WriteValues(regkey::Properties, values) == regerr::Success;
    if (ok) StampLayout();
    if (m_Registry.CreateKey(regkey::PatternList) != regerr::Success) return false;
    // A value that could not be written is a failed save, not a successful one.
    return WritePatternList(regkey::PatternList, profile.NameFilter.Patterns) && ok;
  } catch (const std::exception& e) {
    LogError("Unable to write property profile", &e, "WriteProperties");
    return false;
  }
}

bool TSettingsStore::WriteSettings(const TProcessProfile& profile, const TGlobalSettings& global) {
  try {
    if (m_Registry.CreateKey(regkey::Settings) != regerr::Success) return false;
    std::vector<std::pair<std::string, TRegValue>> values;
    for (const TProfileField& field : ProfileFields()) {
      if (field.Key == TFieldKey::Settings) values.emplace_back(field.Name, FieldRegistryValue(field, profile));
    }
    auto& mutableGlobal = const_cast<TGlobalSettings&>(global);  // the accessors only read here
    for (const TGlobalSetting& setting : GlobalSettings()) {
      const std::string name(setting.Name);
      if (setting.Bool) {
        const bool value = name == "ShowContextDefault" ? ForcedShowContextDefault(global) : setting.Bool(mutableGlobal);
        values.emplace_back(name, TRegValue{TRegValueKind::DWord, value ? 1u : 0u, {}});
      } else if (setting.Int) {
        const int32_t count = std::max(setting.Int(mutableGlobal), 0);
        values.emplace_back(name, TRegValue{TRegValueKind::DWord, static_cast<uint32_t>(count), {}});
      } else {
        values.emplace_back(name, TRegValue{TRegValueKind::String, 0, setting.Str(mutableGlobal)});
      }
    }
    const bool ok = m_Registry.WriteValues(regkey::Settings, values) == regerr::Success;
    if (ok) StampLayout();
    return ok;
  } catch (const std::exception& e) {
    LogError("Unable to write application settings", &e, "WriteSettings");
    return false;
  }
}

bool TSettingsStore::Save(const TProcessProfile& profile, const TGlobalSettings& global, bool withProfile) {
  TRegistryBatch batch(m_Registry);
  const bool properties = !withProfile || WriteProperties(profile);
  const bool settings = WriteSettings(profile, global);
  return batch.Commit() == regerr::Success && properties && settings;
}

bool TSettingsStore::WriteMigratedFilterList(const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  try {
    if (m_Registry.CreateKey(regkey::PatternList) != regerr::Success) return false;
    return WritePatternList(regkey::PatternList, patterns);
  } catch (const std::exception& e) {
    LogError("Unable to write migrated filter list", &e, "WriteMigratedFilterList");
    return false;
  }
}

// ---- Start-up, migration, deletion -------------------------------------------------------------

std::vector<std::string> TSettingsStore::CollectObsoletePatterns() {
  std::vector<std::string> lines;
  for (const char* key : {regkey::FileSettingsList, regkey::FolderSettingsList}) {
    std::vector<std::string> names;
    if (m_Registry.EnumValues(key, names) != regerr::Success) continue;
    for (const std::string& name : names) {
      if (lines.size() >= MaxPatternLines) return lines;
      std::string text;
      if (m_Registry.ReadString(key, name, text) == regerr::Success) lines.push_back(text);
    }
  }
  return lines;
}

void TSettingsStore::DeleteObsoleteKeys() {
  for (const char* key : {regkey::FileSettingsList, regkey::FileSettings, regkey::FolderSettingsList,
                          regkey::FolderSettings, regkey::GlobalSettings, regkey::FormerVendor}) {
    if (m_Registry.KeyExists(key)) (void)m_Registry.DeleteTree(key);
  }
}

bool TSettingsStore::HasObsoleteKeys() {
  for (const char* key : {regkey::FileSettingsList, regkey::FileSettings, regkey::FolderSettingsList,
                          regkey::FolderSettings, regkey::GlobalSettings, regkey::FormerVendor}) {
    if (m_Registry.KeyExists(key)) return true;
  }
  return false;
}

void TSettingsStore::LoadSettings(TProcessProfile& profile, TGlobalSettings& global) {
  const TRegistryReadScope reading(m_Registry);
  // Only settings of an earlier version are written back here, all in one replace: a first start,
  // and one that finds the current layout, write nothing.
  std::optional<TRegistryBatch> batch;
  if (HasObsoleteKeys()) {
    batch.emplace(m_Registry);
    if (WriteMigratedFilterList(CollectObsoletePatterns())) DeleteObsoleteKeys();
  }

  const bool rootExists = m_Registry.KeyExists(regkey::Root);
  uint32_t debugEnabled = 0;
  std::string version;
  if (rootExists) {
    if (m_Registry.ReadDWord(regkey::Root, "DebugEnabled", debugEnabled) != regerr::Success) debugEnabled = 0;
    if (m_Registry.ReadString(regkey::Root, "Version", version) != regerr::Success) version.clear();
  }
  // A root key that holds no profile and no settings (the debug switch alone) has nothing to migrate.
  const bool needsMigration = rootExists && version != SettingsVersion &&
                              (m_Registry.KeyExists(regkey::Properties) || m_Registry.KeyExists(regkey::Settings));
  if (needsMigration) {
    if (!batch) batch.emplace(m_Registry);
    ReadProfile(profile, global);
    const bool properties = WriteProperties(profile);
    const bool settings = WriteSettings(profile, global);
    if (properties && settings) {
      try {
        if (m_Registry.WriteDWord(regkey::Root, "DebugEnabled", debugEnabled) != regerr::Success) {
          LogWarning("Unable to write migration metadata: DebugEnabled", kLoadContext);
        }
      } catch (const std::exception& e) {
        LogError("Unable to write migration metadata", &e, kLoadContext);
      }
    }
  }
  if (batch) {
    const long rc = batch->Commit();
    if (rc != regerr::Success) {
      LogWarning("Unable to write the migrated settings, error=" + std::to_string(rc), kLoadContext);
    }
  }

  ReadProfile(profile, global);
}

void TSettingsStore::DeleteAllSettings() {
  const long rc = m_Registry.DeleteTree(regkey::Root);
  if (rc != regerr::Success && rc != regerr::FileNotFound && rc != regerr::PathNotFound) {
    LogWarning("Unable to delete registry settings, error=" + std::to_string(rc), "DeleteAllSettings");
  }
}

}  // namespace fennrow
