#include "app/UMenuInstall.h"

#include <algorithm>
#include <memory>

#include "app/UThunarActions.h"
#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "core/UPlatform.h"
#include "i18n/UMessages.h"
#include "settings/UGlobalSettings.h"

namespace fennrow {

namespace {

constexpr char kStateSection[] = "Menus";
constexpr char kVerbKeys[3][19] = {"ShowContextDefault", "ShowContextCurrent", "ShowContextSaved"};

bool Exists(const std::string& path) {
  return platform::PathExists(path);
}

std::string Parent(const std::string& path) {
  return ExcludeTrailingPathDelimiter(ExtractFilePath(path));
}

bool IsOurs(const std::string& contents) {
  return contents.find(MenuFileMarker) != std::string::npos;
}

std::string Failure(const std::string& what, const std::string& path, const TOsResult& result) {
  return "cannot " + what + " " + path + ": " + result.Describe();
}

class TMenuWriter {
 public:
  explicit TMenuWriter(TMenuChanges& changes) : m_Changes(changes) {}

  // Writes a file of ours unless it already says exactly this; a file that is not ours stays.
  void Put(const std::string& path, const std::string& contents, bool executable) {
    std::string current;
    if (Exists(path)) {
      if (TOsResult read = platform::ReadTextFile(path, current); !read) {
        m_Changes.Errors.push_back(Failure("read", path, read));
        return;
      }
      if (!IsOurs(current)) {
        m_Changes.Errors.push_back(path + " was not written by Fennrow and is left alone");
        return;
      }
    }
    if (current != contents && !Write(path, contents)) return;
    if (TOsResult mode = platform::SetExecutable(path, executable); !mode)
      m_Changes.Errors.push_back(Failure("set the permissions of", path, mode));
  }

  // Writes any file (one that the caller has checked), creating its folder.
  bool Write(const std::string& path, const std::string& contents) {
    if (TOsResult folder = platform::CreateDirectories(Parent(path), false); !folder) {
      m_Changes.Errors.push_back(Failure("create the folder of", path, folder));
      return false;
    }
    if (TOsResult written = platform::WriteFileAtomic(path, contents); !written) {
      m_Changes.Errors.push_back(Failure("write", path, written));
      return false;
    }
    m_Changes.Written.push_back(path);
    return true;
  }

  void Remove(const std::string& path) {
    if (TOsResult removed = platform::RemoveFile(path); !removed) {
      m_Changes.Errors.push_back(Failure("remove", path, removed));
    } else {
      m_Changes.Removed.push_back(path);
    }
  }

  void RemoveIfOurs(const std::string& path) {
    std::string current;
    if (Exists(path) && platform::ReadTextFile(path, current) && IsOurs(current)) Remove(path);
  }

 private:
  TMenuChanges& m_Changes;
};

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<IFolderEnum> entries;
  if (!SystemFileSystem().OpenFolderNames(folder, entries)) return names;
  TFindData entry;
  while (entries->Next(entry)) names.push_back(entry.Name);
  return names;
}

// Our scripts other than `keep`; the folder itself goes when nothing else is left in it.
void PruneScripts(const TMenuPlaces& places, const std::vector<TMenuFile>& keep, TMenuWriter& writer) {
  const std::string folder = places.DataHome + "/" + NautilusScriptFolder;
  for (const std::string& name : FolderEntries(folder)) {
    const std::string path = folder + "/" + name;
    const bool kept = std::any_of(keep.begin(), keep.end(), [&](const TMenuFile& file) {
      return places.DataHome + "/" + file.Path == path;
    });
    if (!kept) writer.RemoveIfOurs(path);
  }
  if (keep.empty() && Exists(folder) && FolderEntries(folder).empty())
    (void)platform::RemoveEmptyFolder(folder);
}

std::string ThunarTemplate(const TMenuPlaces& places) {
  for (const std::string& folder : places.ConfigFolders) {
    std::string text;
    if (platform::ReadTextFile(folder + "/Thunar/uca.xml", text)) return text;
  }
  return EmptyThunarActionsFile;
}

// Ours merged in (spec given) or taken out; returns whether the file was created now.
bool UpdateThunar(const TMenuPlaces& places, const TMenuSpec* spec, const TMenuState& state,
                  TMenuWriter& writer, TMenuChanges& changes) {
  // A uca.xml kept elsewhere and linked here is edited where it lies.
  const std::string path = platform::ResolvedPath(places.ThunarFile());
  const bool existed = Exists(path);
  if (!existed && !spec) return false;
  std::string text;
  if (!existed) {
    text = ThunarTemplate(places);
  } else if (TOsResult read = platform::ReadTextFile(path, text); !read) {
    changes.Errors.push_back(Failure("read", path, read));
    return false;
  }
  std::string error;
  const std::optional<std::string> updated =
      spec ? MergeThunarActions(text, ThunarActionElements(*spec), error) : RemoveThunarActions(text, error);
  if (!updated) {
    changes.Errors.push_back(path + " is left alone: " + error);
    return false;
  }
  if (!spec && state.ThunarFileCreated && *updated == ThunarTemplate(places)) {
    writer.Remove(path);
  } else if (*updated != text || !existed) {
    (void)writer.Write(path, *updated);
  }
  return !existed;
}

void WriteState(const TMenuPlaces& places, const TMenuState& state, TMenuWriter& writer) {
  auto flag = [](bool value) { return value ? "1\n" : "0\n"; };
  std::string text = "# Written by fennrow-shell: the file-manager menus of this user.\n[" +
                     std::string(kStateSection) + "]\nInstalled=" + flag(state.Installed) +
                     "ShowContextIcon=" + flag(state.ShowIcon);
  for (int verb = 0; verb < 3; ++verb) text += std::string(kVerbKeys[verb]) + "=" + flag(state.Verbs[verb]);
  text += std::string("ThunarFileCreated=") + flag(state.ThunarFileCreated);
  std::string current;
  if (!platform::ReadTextFile(places.StateFile(), current) || current != text)
    (void)writer.Write(places.StateFile(), text);
}

bool PlacesUsable(const TMenuPlaces& places, TMenuChanges& changes) {
  if (!places.DataHome.empty() && !places.ConfigHome.empty()) return true;
  changes.Errors.push_back("the user's data and configuration folders are unknown (HOME is not set)");
  return false;
}

}  // namespace

TMenuPlaces TMenuPlaces::ForUser() {
  TMenuPlaces places;
  places.DataHome = platform::DataHomeFolder();
  places.ConfigHome = platform::ConfigFolder();
  places.ConfigFolders = platform::ConfigFolders();
  places.NautilusPython = NautilusPythonInstalled();
  return places;
}

bool TMenuState::SameMenus(const TMenuSpec& spec) const {
  if (ShowIcon != spec.ShowIcon || spec.Entries.size() != 3) return false;
  for (int verb = 0; verb < 3; ++verb) {
    if (Verbs[verb] != spec.Entries[verb].Enabled) return false;
  }
  return true;
}

TMenuState ReadMenuState(const TMenuPlaces& places) {
  TMenuState state;
  std::string text;
  if (!platform::ReadTextFile(places.StateFile(), text)) return state;
  TIniFile ini;
  ini.Parse(text);
  auto flag = [&](const char* key, bool def) {
    const std::string* value = ini.Find(kStateSection, key);
    return value ? *value == "1" : def;
  };
  state.Exists = true;
  state.Installed = flag("Installed", false);
  state.ThunarFileCreated = flag("ThunarFileCreated", false);
  state.ShowIcon = flag("ShowContextIcon", true);
  for (int verb = 0; verb < 3; ++verb) state.Verbs[verb] = flag(kVerbKeys[verb], true);
  return state;
}

TMenuChanges InstallMenus(const TMenuSpec& spec, const TMenuPlaces& places) {
  TMenuChanges changes;
  if (!PlacesUsable(places, changes)) return changes;
  TMenuWriter writer(changes);
  for (const TMenuFile& file : DataFolderMenuFiles(spec, TMenuScope::User))
    writer.Put(places.DataHome + "/" + file.Path, file.Contents, file.Executable);
  const std::vector<TMenuFile> scripts =
      places.NautilusPython ? std::vector<TMenuFile>() : NautilusScriptFiles(spec);
  for (const TMenuFile& file : scripts)
    writer.Put(places.DataHome + "/" + file.Path, file.Contents, file.Executable);
  PruneScripts(places, scripts, writer);

  TMenuState state = ReadMenuState(places);
  const bool created = UpdateThunar(places, &spec, state, writer, changes);
  state.Installed = true;
  state.ThunarFileCreated = state.ThunarFileCreated || created;
  state.ShowIcon = spec.ShowIcon;
  for (size_t verb = 0; verb < 3 && verb < spec.Entries.size(); ++verb)
    state.Verbs[verb] = spec.Entries[verb].Enabled;
  WriteState(places, state, writer);
  return changes;
}

TMenuChanges UninstallMenus(const TMenuPlaces& places) {
  TMenuChanges changes;
  if (!PlacesUsable(places, changes)) return changes;
  TMenuWriter writer(changes);
  for (const std::string& path : UserDataFolderMenuPaths()) writer.RemoveIfOurs(places.DataHome + "/" + path);
  PruneScripts(places, {}, writer);
  TMenuState state = ReadMenuState(places);
  (void)UpdateThunar(places, nullptr, state, writer, changes);
  state.Installed = false;
  state.ThunarFileCreated = false;
  WriteState(places, state, writer);
  return changes;
}

bool MenusFollowSave(const TMenuState& state, const TMenuSpec& spec) {
  return state.Installed || !state.SameMenus(spec);
}

bool MenusFollowLogin(const TMenuState& state) {
  return !state.Exists || state.Installed;
}

std::string LauncherBesideProgram() {
  const std::string beside = ExtractFilePath(platform::ExecutablePath()) + "fennrow-shell";
  return Exists(beside) ? beside : std::string("fennrow-shell");
}

bool NautilusPythonInstalled() {
  static constexpr const char* kExtensionFolders[] = {"extensions-4", "extensions-3.0"};
  for (const std::string& data : platform::DataFolders()) {
    const std::string share = "/share";
    if (data.size() <= share.size() || data.compare(data.size() - share.size(), share.size(), share) != 0)
      continue;
    const std::string prefix = data.substr(0, data.size() - share.size());
    std::vector<std::string> libs = {prefix + "/lib", prefix + "/lib64"};
    for (const std::string& name : FolderEntries(prefix + "/lib")) {
      if (name.find("-linux-") != std::string::npos) libs.push_back(prefix + "/lib/" + name);
    }
    for (const std::string& lib : libs) {
      for (const char* folder : kExtensionFolders) {
        if (Exists(lib + "/nautilus/" + folder + "/libnautilus-python.so")) return true;
      }
    }
  }
  return false;
}

void UpdateMenusAfterSave(const TGlobalSettings& settings) {
  const char* context = "UpdateMenusAfterSave";
  const TMenuPlaces places = TMenuPlaces::ForUser();
  const TMenuSpec spec = MenuSpecFor(settings, Messages(), LauncherBesideProgram());
  if (!MenusFollowSave(ReadMenuState(places), spec)) return;
  const TMenuChanges changes = InstallMenus(spec, places);
  for (const std::string& path : changes.Written) LogInfo("Menu file written: " + path, context);
  for (const std::string& path : changes.Removed) LogInfo("Menu file removed: " + path, context);
  for (const std::string& error : changes.Errors) LogWarning("File-manager menus: " + error, context);
}

}  // namespace fennrow
