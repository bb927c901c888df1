#pragma once
// The file-manager menu entries of the three shell verbs, in each file manager's own format: a KDE
// service menu (Dolphin), a nautilus-python extension and Nautilus scripts (Files), Thunar custom
// actions, Nemo actions, and the file-manager actions that Caja and PCManFM-Qt read. Every entry
// starts the launcher with its verb and the selected paths; nothing here touches the disk.

#include <string>
#include <vector>

namespace fennrow {

struct TGlobalSettings;
class TMessageCatalogue;

struct TMenuEntry {
  int Verb = 0;
  std::string Id;       // "open", "use-current", "use-saved": part of every file name
  std::string Caption;  // well-formed UTF-8 without control characters
  int FewestItems = 1;  // Use Current needs the model and at least one item to change
  bool Enabled = true;
};

struct TMenuSpec {
  std::vector<TMenuEntry> Entries;  // in verb order
  bool ShowIcon = true;
  std::string Launcher = "fennrow-shell";  // a path, or a name looked up on PATH
};

inline constexpr char MenuIconName[] = "fennrow";
// Every per-user file carries this line, so that removing the menus never removes a file that
// was not ours.
inline constexpr char MenuFileMarker[] = "Written by fennrow-shell --install-menus";

// The entries the four menu settings ask for (ShowContextDefault is forced on when neither of
// the other two verbs is), captioned from the catalogue. A launcher path that is not well-formed
// UTF-8 (which the desktop formats cannot hold) becomes the bare name.
[[nodiscard]] TMenuSpec MenuSpecFor(const TGlobalSettings& settings, const TMessageCatalogue& messages,
                                    const std::string& launcher);

// One file, by its path below the folder it belongs in: a data folder (/usr/share,
// $XDG_DATA_HOME) for everything but Thunar's actions.
struct TMenuFile {
  std::string Path;
  std::string Contents;
  bool Executable = false;
};

enum class TMenuScope { System, User };

// Dolphin's service menus, Caja's and PCManFM-Qt's actions and the nautilus-python extension;
// for the user also Nemo's actions (Nemo shows every action of every folder, so a system-wide copy
// could not be hidden again). A user's file for a verb that is off hides the system file of the
// same name; the system's extension steps aside when the user has one of their own.
[[nodiscard]] std::vector<TMenuFile> DataFolderMenuFiles(const TMenuSpec& spec, TMenuScope scope);
// Where Nautilus has no python extensions: one script per enabled entry, named by its caption.
inline constexpr char NautilusScriptFolder[] = "nautilus/scripts/Fennrow";
[[nodiscard]] std::vector<TMenuFile> NautilusScriptFiles(const TMenuSpec& spec);
// The names of every file DataFolderMenuFiles may write for the user.
[[nodiscard]] std::vector<std::string> UserDataFolderMenuPaths();

// Thunar's <action> elements (uca.xml), one per enabled entry, each ending in a line end; their
// unique ids all start with ThunarIdPrefix.
inline constexpr char ThunarIdPrefix[] = "fennrow-verb-";
[[nodiscard]] std::string ThunarActionElements(const TMenuSpec& spec);

// One argument of a desktop-entry Exec line, quoted as the Desktop Entry Specification asks
// (before the value's own escapes).
[[nodiscard]] std::string DesktopExecArgument(const std::string& arg);
// One word for a POSIX shell (and for GLib's command-line parser), in single quotes when needed.
[[nodiscard]] std::string ShellWord(const std::string& arg);

}  // namespace fennrow
