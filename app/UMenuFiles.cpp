#include "app/UMenuFiles.h"

#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <string_view>

#include "i18n/UMessages.h"
#include "settings/UGlobalSettings.h"

namespace fennrow {

namespace {

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kDivisionSlash[] = "\xE2\x88\x95";         // U+2215: looks like "/" in a file name
constexpr char kUserHeader[] =
    "# Written by fennrow-shell --install-menus; fennrow-shell --uninstall-menus removes it.\n";
constexpr char kSystemHeader[] = "# Fennrow's file-manager menu entries, installed with Fennrow.\n";
constexpr char kPythonExtensionPath[] = "nautilus-python/extensions/fennrow.py";

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Calls `take(piece, wellFormed)` for each character of `text` in turn, and for each ill-formed
// sequence (its maximal part, as the Unicode standard counts one replacement character).
template <typename TTake>
void ForEachUtf8(std::string_view text, TTake take) {
  if (text.size() > INT32_MAX) return take(text, false);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto size = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < size;) {
    const int32_t begin = at;
    UChar32 code = 0;
    U8_NEXT(bytes, at, size, code);
    take(text.substr(static_cast<size_t>(begin), static_cast<size_t>(at - begin)), code >= 0);
  }
}

bool IsCleanUtf8(std::string_view text) {
  bool clean = true;
  ForEachUtf8(text, [&](std::string_view piece, bool wellFormed) {
    clean = clean && wellFormed && !IsControl(static_cast<unsigned char>(piece[0]));
  });
  return clean;
}

// A caption every format can hold: ill-formed bytes become U+FFFD, control characters blanks.
std::string CleanCaption(std::string_view text, const std::string& fallback) {
  std::string clean;
  ForEachUtf8(text, [&](std::string_view piece, bool wellFormed) {
    if (!wellFormed) {
      clean += kReplacementCharacter;
    } else if (IsControl(static_cast<unsigned char>(piece[0]))) {
      clean += ' ';
    } else {
      clean.append(piece);
    }
  });
  const size_t first = clean.find_first_not_of(' ');
  if (first == std::string::npos) return fallback;
  return clean.substr(first, clean.find_last_not_of(' ') - first + 1);
}

std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// A value of a desktop-entry or GLib key file: backslashes doubled, a leading blank kept.
std::string KeyFileValue(const std::string& value) {
  std::string escaped = ReplaceAll(value, "\\", "\\\\");
  if (!escaped.empty() && escaped[0] == ' ') escaped.replace(0, 1, "\\s");
  return escaped;
}

// Element text: quotes need no escape there.
std::string XmlText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string PythonString(const std::string& text) {
  return "'" + ReplaceAll(ReplaceAll(text, "\\", "\\\\"), "'", "\\'") + "'";
}

// Any bytes, as a Python expression for a file-system path.
std::string PythonPath(const std::string& path) {
  bool printable = true;
  for (unsigned char c : path) printable = printable && c >= 0x20 && c < 0x7F;
  if (printable) return PythonString(path);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string bytes = "os.fsdecode(b'";
  for (unsigned char c : path) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'') {
      bytes += static_cast<char>(c);
    } else {
      bytes += "\\x";
      bytes += kHex[c >> 4];
      bytes += kHex[c & 0x0F];
    }
  }
  return bytes + "')";
}

std::string VerbArguments(const TMenuEntry& entry) {
  return " --verb " + std::to_string(entry.Verb) + " -- ";
}

std::string DesktopExec(const TMenuSpec& spec, const TMenuEntry& entry) {
  return KeyFileValue(DesktopExecArgument(spec.Launcher) + VerbArguments(entry) + "%F");
}

std::string ShellExec(const TMenuSpec& spec, const TMenuEntry& entry) {
  return ShellWord(spec.Launcher) + VerbArguments(entry) + "%F";
}

std::string Header(TMenuScope scope) {
  return scope == TMenuScope::User ? kUserHeader : kSystemHeader;
}

std::string DolphinServiceMenu(const TMenuSpec& spec, const TMenuEntry& entry, TMenuScope scope) {
  std::string text = Header(scope) +
                     "[Desktop Entry]\n"
                     "Type=Service\n"
                     "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                     "MimeType=all/all;\n"
                     "X-KDE-Protocols=file\n";
  if (!entry.Enabled) return text + "Actions=\nHidden=true\n";
  const std::string action = "fennrow-" + entry.Id;
  text += "Actions=" + action + ";\nX-KDE-Submenu=Fennrow\n";
  if (entry.FewestItems > 1) text += "X-KDE-MinNumberOfUrls=" + std::to_string(entry.FewestItems) + "\n";
  text += "\n[Desktop Action " + action + "]\nName=" + KeyFileValue(entry.Caption) + "\n";
  if (spec.ShowIcon) text += std::string("Icon=") + MenuIconName + "\n";
  return text + "Exec=" + DesktopExec(spec, entry) + "\n";
}

// The desktop-wide file-manager actions (Caja, PCManFM-Qt).
std::string FileManagerAction(const TMenuSpec& spec, const TMenuEntry& entry, TMenuScope scope) {
  std::string text = Header(scope) + "[Desktop Entry]\nType=Action\nName=" + KeyFileValue(entry.Caption) +
                     "\nTooltip=" + KeyFileValue(entry.Caption) + "\n";
  if (!entry.Enabled) return text + "Enabled=false\nHidden=true\nProfiles=\n";
  if (spec.ShowIcon) text += std::string("Icon=") + MenuIconName + "\n";
  text += "Profiles=fennrow;\n\n[X-Action-Profile fennrow]\nMimeTypes=all/all;\nSchemes=file;\n";
  if (entry.FewestItems > 1) text += "SelectionCount=>" + std::to_string(entry.FewestItems - 1) + "\n";
  return text + "Exec=" + DesktopExec(spec, entry) + "\n";
}

std::string NemoAction(const TMenuSpec& spec, const TMenuEntry& entry) {
  std::string text = std::string(kUserHeader) + "[Nemo Action]\n";
  if (!entry.Enabled) text += "Active=false\n";
  text += "Name=" + KeyFileValue(entry.Caption) + "\nExec=" + KeyFileValue(ShellExec(spec, entry)) + "\n";
  if (spec.ShowIcon) text += std::string("Icon-Name=") + MenuIconName + "\n";
  text += entry.FewestItems > 1 ? "Selection=m\n" : "Selection=notnone\n";
  return text + "Extensions=any;\nQuote=double\n";
}

std::string NautilusExtension(const TMenuSpec& spec, TMenuScope scope) {
  std::string entries;
  for (const TMenuEntry& entry : spec.Entries) {
    if (!entry.Enabled) continue;
    entries += "    (" + std::to_string(entry.Verb) + ", " + PythonString(entry.Id) + ", " +
               PythonString(entry.Caption) + ", " + std::to_string(entry.FewestItems) + "),\n";
  }
  return Header(scope) +
         "\"\"\"Fennrow's entries in the context menu of Files (Nautilus): each starts fennrow-shell with\n"
         "its verb and the selected files and folders.\"\"\"\n"
         "\n"
         "import os\n"
         "import subprocess\n"
         "\n"
         "from gi.repository import GObject, Nautilus\n"
         "\n"
         "LAUNCHER = " +
         PythonPath(spec.Launcher) + "\n" + "ICON = " + PythonString(spec.ShowIcon ? MenuIconName : "") +
         "\n" + "PER_USER = " + (scope == TMenuScope::User ? "True" : "False") + "\n" +
         "# (verb, name, caption, fewest selected items)\n"
         "ENTRIES = [\n" +
         entries +
         "]\n"
         "\n"
         "\n"
         "def _user_copy_exists():\n"
         "    data_home = os.environ.get('XDG_DATA_HOME') or os.path.expanduser('~/.local/share')\n"
         "    return os.path.isfile(os.path.join(data_home, " +
         PythonString(kPythonExtensionPath) +
         "))\n"
         "\n"
         "\n"
         "def _local_paths(files):\n"
         "    paths = []\n"
         "    for item in files:\n"
         "        location = item.get_location()\n"
         "        path = location.get_path() if location is not None else None\n"
         "        if not path:\n"
         "            return []  # an item without a local path cannot be handed over\n"
         "        paths.append(path)\n"
         "    return paths\n"
         "\n"
         "\n"
         "def _start(verb, paths):\n"
         "    try:\n"
         "        subprocess.Popen([LAUNCHER, '--verb', str(verb), '--'] + paths,\n"
         "                         stdin=subprocess.DEVNULL, start_new_session=True)\n"
         "    except OSError as error:\n"
         "        print('Fennrow: cannot start %s: %s' % (LAUNCHER, error))\n"
         "\n"
         "\n"
         "class FennrowMenuProvider(GObject.GObject, Nautilus.MenuProvider):\n"
         "    def get_file_items(self, *args):\n"
         "        # Files 43 and later pass the selection alone, earlier versions the window first.\n"
         "        # The user's own copy holds the user's settings: the system's then steps aside.\n"
         "        if not PER_USER and _user_copy_exists():\n"
         "            return []\n"
         "        paths = _local_paths(args[-1])\n"
         "        items = []\n"
         "        for verb, name, caption, fewest in ENTRIES:\n"
         "            if len(paths) < fewest:\n"
         "                continue\n"
         "            item = Nautilus.MenuItem(name='Fennrow::' + name, label=caption, icon=ICON)\n"
         "            item.connect('activate', lambda _item, verb=verb: _start(verb, paths))\n"
         "            items.append(item)\n"
         "        return items\n";
}

std::string ScriptName(const TMenuEntry& entry) {
  std::string name = ReplaceAll(entry.Caption, "/", kDivisionSlash);
  const size_t first = name.find_first_not_of('.');
  return first == std::string::npos ? entry.Id : name.substr(first);
}

}  // namespace

TMenuSpec MenuSpecFor(const TGlobalSettings& settings, const TMessageCatalogue& messages,
                      const std::string& launcher) {
  TMenuSpec spec;
  spec.ShowIcon = settings.ShowContextIcon;
  spec.Launcher = !launcher.empty() && IsCleanUtf8(launcher) ? launcher : std::string("fennrow-shell");
  const bool showDefault =
      settings.ShowContextDefault || (!settings.ShowContextCurrent && !settings.ShowContextSaved);
  const std::string open = "Change Attributes";
  const std::string current(BuiltInMessage(TMessageId::MSG_GLMenuCurrent));
  const std::string saved(BuiltInMessage(TMessageId::MSG_GLMenuSaved));
  spec.Entries = {
      {0, "open", CleanCaption(messages.ReadText("Misc", "MSG_GLMenuDefault", open), open), 1, showDefault},
      {1, "use-current", CleanCaption(messages.Text(TMessageId::MSG_GLMenuCurrent), current), 2,
       settings.ShowContextCurrent},
      {2, "use-saved", CleanCaption(messages.Text(TMessageId::MSG_GLMenuSaved), saved), 1,
       settings.ShowContextSaved},
  };
  return spec;
}

std::vector<TMenuFile> DataFolderMenuFiles(const TMenuSpec& spec, TMenuScope scope) {
  const bool user = scope == TMenuScope::User;
  std::vector<TMenuFile> files;
  for (const TMenuEntry& entry : spec.Entries) {
    if (!user && !entry.Enabled) continue;
    const std::string name = "fennrow-" + entry.Id;
    files.push_back({"kio/servicemenus/" + name + ".desktop", DolphinServiceMenu(spec, entry, scope), user});
    files.push_back(
        {"file-manager/actions/" + name + ".desktop", FileManagerAction(spec, entry, scope), false});
    if (user) files.push_back({"nemo/actions/" + name + ".nemo_action", NemoAction(spec, entry), false});
  }
  files.push_back({kPythonExtensionPath, NautilusExtension(spec, scope), false});
  return files;
}

std::vector<std::string> UserDataFolderMenuPaths() {
  TMenuSpec every;
  for (const char* id : {"open", "use-current", "use-saved"}) every.Entries.push_back({0, id, id, 1, true});
  std::vector<std::string> paths;
  for (const TMenuFile& file : DataFolderMenuFiles(every, TMenuScope::User)) paths.push_back(file.Path);
  return paths;
}

std::vector<TMenuFile> NautilusScriptFiles(const TMenuSpec& spec) {
  std::vector<TMenuFile> files;
  for (const TMenuEntry& entry : spec.Entries) {
    if (!entry.Enabled) continue;
    files.push_back({std::string(NautilusScriptFolder) + "/" + ScriptName(entry),
                     "#!/bin/sh\n" + std::string(kUserHeader) + "exec " + ShellWord(spec.Launcher) +
                         VerbArguments(entry) + "\"$@\"\n",
                     true});
  }
  return files;
}

std::string ThunarActionElements(const TMenuSpec& spec) {
  std::string xml;
  for (const TMenuEntry& entry : spec.Entries) {
    if (!entry.Enabled) continue;
    xml += "<action>\n";
    xml += "\t<icon>" + std::string(spec.ShowIcon ? MenuIconName : "") + "</icon>\n";
    xml += "\t<name>" + XmlText(entry.Caption) + "</name>\n";
    xml += "\t<unique-id>" + std::string(ThunarIdPrefix) + std::to_string(entry.Verb) + "</unique-id>\n";
    xml += "\t<command>" + XmlText(ShellExec(spec, entry)) + "</command>\n";
    xml += "\t<description>Fennrow</description>\n";
    xml += "\t<patterns>*</patterns>\n";
    xml += "\t<directories/>\n\t<audio-files/>\n\t<image-files/>\n\t<other-files/>\n\t<text-files/>\n";
    xml += "\t<video-files/>\n";
    xml += "</action>\n";
  }
  return xml;
}

std::string DesktopExecArgument(const std::string& arg) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted = arg;
  if (arg.empty() || arg.find_first_of(kReserved) != std::string::npos) {
    quoted.clear();
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted = "\"" + quoted + "\"";
  }
  return ReplaceAll(quoted, "%", "%%");
}

std::string ShellWord(const std::string& arg) {
  static constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  if (!arg.empty() && arg.find_first_not_of(kPlain) == std::string::npos) return arg;
  return "'" + ReplaceAll(arg, "'", "'\\''") + "'";
}

}  // namespace fennrow
