#pragma once
// The per-user file-manager menus: the four menu settings ("only apply to the shell extension")
// take effect through files in the user's data folder and Thunar's uca.xml. Installing writes
// only what changed and never a file that is not ours; removing takes away exactly ours. A small
// state file remembers what was installed, and whether the user removed the menus.

#include <string>
#include <vector>

#include "app/UMenuFiles.h"

namespace fennrow {

struct TGlobalSettings;

struct TMenuPlaces {
  std::string DataHome;                    // $XDG_DATA_HOME
  std::string ConfigHome;                  // $XDG_CONFIG_HOME: Thunar/uca.xml
  std::vector<std::string> ConfigFolders;  // $XDG_CONFIG_DIRS: Thunar's defaults for a new uca.xml
  bool NautilusPython = false;             // the scripts stand in for the extension without it

  [[nodiscard]] static TMenuPlaces ForUser();
  [[nodiscard]] std::string ThunarFile() const { return ConfigHome + "/Thunar/uca.xml"; }
  [[nodiscard]] std::string StateFile() const { return DataHome + "/fennrow/menus.ini"; }
};

// What the state file says; the defaults before anything was installed.
struct TMenuState {
  bool Exists = false;
  bool Installed = false;
  bool ThunarFileCreated = false;  // uca.xml did not exist before: removing ours may remove it
  bool ShowIcon = true;
  bool Verbs[3] = {true, true, true};
  [[nodiscard]] bool SameMenus(const TMenuSpec& spec) const;
};
[[nodiscard]] TMenuState ReadMenuState(const TMenuPlaces& places);

struct TMenuChanges {
  std::vector<std::string> Written;
  std::vector<std::string> Removed;
  std::vector<std::string> Errors;  // one line each; every other file was still done
  [[nodiscard]] bool Ok() const { return Errors.empty(); }
};

[[nodiscard]] TMenuChanges InstallMenus(const TMenuSpec& spec, const TMenuPlaces& places);
[[nodiscard]] TMenuChanges UninstallMenus(const TMenuPlaces& places);

// The window's save rewrites the menus when they are installed, or when its settings differ from
// those last installed (the defaults before any: the system-wide files show those).
[[nodiscard]] bool MenusFollowSave(const TMenuState& state, const TMenuSpec& spec);
// A login installs them unless the user removed them.
[[nodiscard]] bool MenusFollowLogin(const TMenuState& state);

// fennrow-shell beside the running program when it is there, else its name (looked up on PATH).
[[nodiscard]] std::string LauncherBesideProgram();
[[nodiscard]] bool NautilusPythonInstalled();

// The window, after it stored its settings: the user's menus follow them as MenusFollowSave
// says. Failures are debug-log lines, never a message box.
void UpdateMenusAfterSave(const TGlobalSettings& settings);

}  // namespace fennrow
