// The per-user file-manager menus: every combination of the four menu settings, the merge into
// Thunar's uca.xml that keeps the user's own actions byte for byte, files that are not ours.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/UMenuInstall.h"
#include "app/UThunarActions.h"
#include "core/UPlatform.h"
#include "i18n/UMessages.h"
#include "settings/UGlobalSettings.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

namespace fs = std::filesystem;

constexpr char kLauncher[] = "/opt/fennrow/bin/fennrow-shell";
const char* const kIds[3] = {"open", "use-current", "use-saved"};

// Settings from four bits: icon, default, current, saved.
TGlobalSettings Combination(int bits) {
  TGlobalSettings g;
  g.ShowContextIcon = bits & 1;
  g.ShowContextDefault = bits & 2;
  g.ShowContextCurrent = bits & 4;
  g.ShowContextSaved = bits & 8;
  return g;
}

class TMenuInstall : public ::testing::Test {
 protected:
  TMenuPlaces Places(bool nautilusPython = false) const {
    TMenuPlaces places;
    places.DataHome = m_Dir.Child("data");
    places.ConfigHome = m_Dir.Child("config");
    places.ConfigFolders = {m_Dir.Child("xdg")};
    places.NautilusPython = nautilusPython;
    return places;
  }
  std::string Data(const std::string& relative) const { return m_Dir.Child("data/" + relative); }
  std::string Uca() const { return m_Dir.Child("config/Thunar/uca.xml"); }

  // Every file below the folder, relative to it.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(m_Dir.Path()))
      if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), m_Dir.Path()).string());
    std::sort(files.begin(), files.end());
    return files;
  }

  test::TTempDir m_Dir;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool Executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

void ExpectMenusOf(const TGlobalSettings& g, const std::string& uca,
                   const std::function<std::string(const std::string&)>& data, bool scripts) {
  const bool icon = g.ShowContextIcon;
  const bool on[3] = {g.ShowContextDefault || (!g.ShowContextCurrent && !g.ShowContextSaved),
                      g.ShowContextCurrent, g.ShowContextSaved};
  const std::string python = test::ReadFile(data("nautilus-python/extensions/fennrow.py"));
  const char* const captions[3] = {"Change Attributes", "Change Attributes \xE2\x88\x95 Use Current",
                                   "Change Attributes \xE2\x88\x95 Use Saved"};
  for (int verb = 0; verb < 3; ++verb) {
    SCOPED_TRACE(kIds[verb]);
    const std::string name = std::string("fennrow-") + kIds[verb];
    const std::string exec = std::string(kLauncher) + " --verb " + std::to_string(verb) + " -- %F";
    const std::string dolphin = test::ReadFile(data("kio/servicemenus/" + name + ".desktop"));
    EXPECT_EQ(Has(dolphin, "Exec=" + exec + "\n"), on[verb]);
    EXPECT_EQ(Has(dolphin, "Hidden=true"), !on[verb]);
    EXPECT_EQ(Has(dolphin, "Icon=fennrow"), on[verb] && icon);
    EXPECT_EQ(Has(dolphin, "X-KDE-MinNumberOfUrls=2"), on[verb] && verb == 1);
    EXPECT_TRUE(Executable(data("kio/servicemenus/" + name + ".desktop")));
    const std::string nemo = test::ReadFile(data("nemo/actions/" + name + ".nemo_action"));
    EXPECT_EQ(Has(nemo, "Active=false"), !on[verb]);
    EXPECT_TRUE(Has(nemo, "Exec=" + exec + "\n"));
    EXPECT_EQ(Has(nemo, "Icon-Name=fennrow"), icon);
    EXPECT_EQ(Has(nemo, "Selection=m\n"), verb == 1);
    const std::string action = test::ReadFile(data("file-manager/actions/" + name + ".desktop"));
    EXPECT_EQ(Has(action, "Exec=" + exec + "\n"), on[verb]);
    EXPECT_EQ(Has(action, "Enabled=false"), !on[verb]);
    EXPECT_EQ(Has(uca, "<unique-id>fennrow-verb-" + std::to_string(verb) + "</unique-id>"), on[verb]);
    EXPECT_EQ(Has(python, "    (" + std::to_string(verb) + ", '"), on[verb]);
    const std::string script = data(std::string(NautilusScriptFolder) + "/" + captions[verb]);
    EXPECT_EQ(platform::PathExists(script), scripts && on[verb]);
    if (platform::PathExists(script)) {
      EXPECT_TRUE(Executable(script));
      EXPECT_TRUE(Has(test::ReadFile(script), "exec " + exec.substr(0, exec.size() - 2) + "\"$@\"\n"));
    }
  }
  EXPECT_EQ(Has(uca, "<icon>fennrow</icon>"), icon);
  EXPECT_EQ(Has(python, "ICON = 'fennrow'"), icon);
}

TEST_F(TMenuInstall, EveryCombinationOfTheFourSettingsInstallsAndRemovesExactlyItsFiles) {
  for (int bits = 0; bits < 16; ++bits) {
    SCOPED_TRACE("settings " + std::to_string(bits));
    fs::remove_all(m_Dir.Path() / "data");
    fs::remove_all(m_Dir.Path() / "config");
    const TGlobalSettings g = Combination(bits);
    const TMenuSpec spec = MenuSpecFor(g, TMessageCatalogue{}, kLauncher);
    const TMenuChanges installed = InstallMenus(spec, Places());
    ASSERT_TRUE(installed.Ok()) << installed.Errors.front();
    ExpectMenusOf(
        g, test::ReadFile(Uca()), [&](const std::string& p) { return Data(p); }, true);
    const TMenuState state = ReadMenuState(Places());
    EXPECT_TRUE(state.Installed);
    EXPECT_TRUE(state.SameMenus(spec));
    EXPECT_TRUE(InstallMenus(spec, Places()).Written.empty()) << "a second install rewrites nothing";

    const TMenuChanges removed = UninstallMenus(Places());
    ASSERT_TRUE(removed.Ok()) << removed.Errors.front();
    // The state file stays: it remembers that the user removed the menus.
    EXPECT_EQ(Files(), std::vector<std::string>{"data/fennrow/menus.ini"});
    EXPECT_FALSE(ReadMenuState(Places()).Installed);
  }
}

TEST_F(TMenuInstall, ChangingTheSettingsLeavesNoStaleFileBehind) {
  for (int bits : {15, 1, 6, 8, 12, 3, 15}) {
    SCOPED_TRACE("settings " + std::to_string(bits));
    const TGlobalSettings g = Combination(bits);
    ASSERT_TRUE(InstallMenus(MenuSpecFor(g, TMessageCatalogue{}, kLauncher), Places()).Ok());
    ExpectMenusOf(
        g, test::ReadFile(Uca()), [&](const std::string& p) { return Data(p); }, true);
  }
  ASSERT_TRUE(InstallMenus(MenuSpecFor({}, TMessageCatalogue{}, kLauncher), Places(true)).Ok());
  EXPECT_FALSE(platform::PathExists(Data(NautilusScriptFolder))) << "no scripts beside the python extension";
  ASSERT_TRUE(UninstallMenus(Places()).Ok());
  EXPECT_EQ(Files(), std::vector<std::string>{"data/fennrow/menus.ini"});
}

// A user's uca.xml, kept elsewhere and linked into place as dotfile managers do.
constexpr char kUsersUca[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<actions>\n"
    "<!-- <action><unique-id>fennrow-verb-0</unique-id></action> in a comment is no action -->\n"
    "<action>\n"
    "\t<icon>utilities-terminal</icon>\n"
    "\t<name>Open Terminal Here</name>\n"
    "\t<unique-id>1357924680-1</unique-id>\n"
    "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
    "\t<patterns>*</patterns>\n"
    "\t<startup-notify/>\n"
    "\t<directories/>\n"
    "</action>\n"
    "<action><name>Zip &amp; mail</name><unique-id>zip-2</unique-id><command>zip -r x.zip %N</command>"
    "<patterns>*</patterns><other-files/></action>\n"
    "</actions>\n";

bool WellFormedXml(const std::string& path) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return true;
  return std::system(("xmllint --noout '" + path + "'").c_str()) == 0;
}

TEST_F(TMenuInstall, AnExistingUcaXmlKeepsTheUsersActionsByteForByte) {
  const std::string real = m_Dir.Child("dotfiles/uca.xml");
  fs::create_directories(m_Dir.Path() / "dotfiles");
  fs::create_directories(m_Dir.Path() / "config/Thunar");
  test::WriteFile(real, kUsersUca);
  ::chmod(real.c_str(), 0644);
  fs::create_symlink(real, Uca());
  const std::string usersPart = std::string(kUsersUca).substr(0, std::string(kUsersUca).rfind("</actions>"));

  for (int bits : {15, 4, 9}) {
    SCOPED_TRACE("settings " + std::to_string(bits));
    const TMenuSpec spec = MenuSpecFor(Combination(bits), TMessageCatalogue{}, kLauncher);
    ASSERT_TRUE(InstallMenus(spec, Places()).Ok());
    EXPECT_EQ(test::ReadFile(real), usersPart + ThunarActionElements(spec) + "</actions>\n");
    EXPECT_TRUE(fs::is_symlink(Uca()));
    EXPECT_EQ(fs::status(real).permissions(), fs::perms(0644));
    EXPECT_TRUE(WellFormedXml(real));
  }
  ASSERT_TRUE(UninstallMenus(Places()).Ok());
  EXPECT_EQ(test::ReadFile(real), kUsersUca);
}

TEST_F(TMenuInstall, ANewUcaXmlStartsFromThunarsDefaultsAndGoesWithOurActions) {
  fs::create_directories(m_Dir.Path() / "xdg/Thunar");
  const std::string defaults = std::string(kUsersUca);
  test::WriteFile(m_Dir.Child("xdg/Thunar/uca.xml"), defaults);
  const TMenuSpec spec = MenuSpecFor({}, TMessageCatalogue{}, kLauncher);

  ASSERT_TRUE(InstallMenus(spec, Places()).Ok());
  EXPECT_EQ(test::ReadFile(Uca()),
            defaults.substr(0, defaults.rfind("</actions>")) + ThunarActionElements(spec) + "</actions>\n");
  ASSERT_TRUE(UninstallMenus(Places()).Ok());
  EXPECT_FALSE(platform::PathExists(Uca())) << "nothing but ours was in it";

  // An action the user added in the meantime keeps the file.
  ASSERT_TRUE(InstallMenus(spec, Places()).Ok());
  std::string text = test::ReadFile(Uca());
  const std::string mine =
      "<action><name>Mine</name><unique-id>m-1</unique-id><command>true</command></action>\n";
  text.insert(text.find("<action>"), mine);
  test::WriteFile(Uca(), text);
  ASSERT_TRUE(UninstallMenus(Places()).Ok());
  EXPECT_EQ(test::ReadFile(Uca()), defaults.substr(0, defaults.find("<action>")) + mine +
                                       defaults.substr(defaults.find("<action>")));
}

TEST_F(TMenuInstall, FilesThatAreNotOursAreLeftAloneAndReported) {
  const std::string nemo = Data("nemo/actions/fennrow-open.nemo_action");
  fs::create_directories(fs::path(nemo).parent_path());
  test::WriteFile(nemo, "[Nemo Action]\nName=my own\n");
  fs::create_directories(m_Dir.Path() / "config/Thunar");
  test::WriteFile(Uca(), "<actions><action>\n");

  const TMenuChanges changes = InstallMenus(MenuSpecFor({}, TMessageCatalogue{}, kLauncher), Places());
  ASSERT_EQ(changes.Errors.size(), 2u);
  EXPECT_TRUE(Has(changes.Errors[0], nemo + " was not written by Fennrow")) << changes.Errors[0];
  EXPECT_TRUE(Has(changes.Errors[1], "uca.xml is left alone: the <actions> element is not closed"))
      << changes.Errors[1];
  EXPECT_EQ(test::ReadFile(nemo), "[Nemo Action]\nName=my own\n");
  EXPECT_EQ(test::ReadFile(Uca()), "<actions><action>\n");
  EXPECT_TRUE(platform::PathExists(Data("kio/servicemenus/fennrow-open.desktop")))
      << "the others are written";

  (void)UninstallMenus(Places());
  EXPECT_EQ(test::ReadFile(nemo), "[Nemo Action]\nName=my own\n");
}

// The process's XDG folders for one test, put back after it.
class TXdgScope {
 public:
  explicit TXdgScope(const test::TTempDir& dir) {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"}) {
      const char* value = std::getenv(name);
      m_Saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("XDG_DATA_HOME", dir.Child("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.Child("config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", dir.Child("xdg").c_str(), 1);
    setenv("XDG_DATA_DIRS", dir.Child("share").c_str(), 1);
  }
  ~TXdgScope() {
    for (const auto& [name, value] : m_Saved)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

TEST_F(TMenuInstall, TheWindowsSaveWritesTheMenusOnceTheirSettingsDifferFromTheDefaults) {
  TXdgScope xdg(m_Dir);
  UpdateMenusAfterSave(TGlobalSettings{});
  EXPECT_EQ(Files(), std::vector<std::string>{}) << "the system-wide files show the defaults";

  TGlobalSettings noSaved;
  noSaved.ShowContextSaved = false;
  UpdateMenusAfterSave(noSaved);
  EXPECT_TRUE(Has(test::ReadFile(Data("kio/servicemenus/fennrow-use-saved.desktop")), "Hidden=true"));
  EXPECT_TRUE(ReadMenuState(Places()).Installed);
  // Once installed, the menus follow every save, back to the defaults too.
  UpdateMenusAfterSave(TGlobalSettings{});
  EXPECT_FALSE(Has(test::ReadFile(Data("kio/servicemenus/fennrow-use-saved.desktop")), "Hidden=true"));
}

TEST(ThunarActions, PutsOursInPlaceAndRefusesWhatItCannotEditSafely) {
  const std::string ours = "<action><unique-id>fennrow-verb-0</unique-id></action>\n";
  struct TCase {
    std::string Text;
    std::string Merged;  // empty: refused
    std::string Removed;
  } cases[] = {
      {"<actions/>\n", "<actions>\n" + ours + "</actions>\n", "<actions/>\n"},
      {"<actions><action><unique-id>u</unique-id></action></actions>",
       "<actions><action><unique-id>u</unique-id></action>\n" + ours + "</actions>",
       "<actions><action><unique-id>u</unique-id></action></actions>"},
      // Ours are replaced where they stand; a CRLF file stays CRLF.
      {"<actions>\r\n<action>\r\n<unique-id> fennrow-verb-2 "
       "</unique-id>\r\n</action>\r\n<action/>\r\n</actions>\r\n",
       "<actions>\r\n<action><unique-id>fennrow-verb-0</unique-id></action>\r\n<action/>\r\n</actions>\r\n",
       "<actions>\r\n<action/>\r\n</actions>\r\n"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE actions>\n<actions a=\"x>y\">\n  "
       "<action><![CDATA[</action>]]></action>\n"
       "</actions>\n",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE actions>\n<actions a=\"x>y\">\n  "
       "<action><![CDATA[</action>]]></action>\n" +
           ours + "</actions>\n",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE actions>\n<actions a=\"x>y\">\n  "
       "<action><![CDATA[</action>]]></action>\n"
       "</actions>\n"},
      {"<config/>", "", ""},
      {"<actions>\n<action>\n</actions>\n", "", ""},
      {"<actions><!-- </actions>", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string error;
    const std::optional<std::string> merged = MergeThunarActions(c.Text, ours, error);
    const std::optional<std::string> removed = RemoveThunarActions(c.Text, error);
    if (c.Merged.empty()) {
      EXPECT_FALSE(merged);
      EXPECT_FALSE(removed);
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_TRUE(merged) << error;
    EXPECT_EQ(*merged, c.Merged);
    ASSERT_TRUE(removed) << error;
    EXPECT_EQ(*removed, c.Removed);
  }
}

TEST(MenuFiles, CaptionsComeFromTheCatalogueAndFitEveryFormat) {
  TMessageCatalogue messages;
  messages.LoadFromText(
      "[Misc]\n"
      "MSG_GLMenuDefault=Attribute \xC3\xA4ndern\n"
      "MSG_GLMenuCurrent=.Aktuelle <&> \xFFWerte\n"
      "MSG_GLMenuSaved=   \n");
  const TMenuSpec spec = MenuSpecFor({}, messages, "/home/a b/$x/fennrow-shell");
  ASSERT_EQ(spec.Entries.size(), 3u);
  EXPECT_EQ(spec.Entries[0].Caption, "Attribute \xC3\xA4ndern");
  EXPECT_EQ(spec.Entries[1].Caption, ".Aktuelle <&> \xEF\xBF\xBDWerte");
  EXPECT_EQ(spec.Entries[2].Caption, "Change Attributes / Use Saved");
  EXPECT_TRUE(Has(ThunarActionElements(spec), "<name>.Aktuelle &lt;&amp;&gt; \xEF\xBF\xBDWerte</name>"));
  EXPECT_TRUE(
      Has(ThunarActionElements(spec), "<command>'/home/a b/$x/fennrow-shell' --verb 1 -- %F</command>"));
  EXPECT_EQ(NautilusScriptFiles(spec)[1].Path,
            std::string(NautilusScriptFolder) + "/Aktuelle <&> \xEF\xBF\xBDWerte");
  // The desktop formats escape the backslash that quotes "$" once more.
  EXPECT_TRUE(Has(DataFolderMenuFiles(spec, TMenuScope::User)[0].Contents,
                  "Exec=\"/home/a b/\\\\$x/fennrow-shell\" --verb 0 -- %F\n"));
  // A launcher path the desktop formats cannot hold: the name on PATH instead.
  EXPECT_EQ(MenuSpecFor({}, messages, "/home/\xFF/fennrow-shell").Launcher, "fennrow-shell");

  EXPECT_EQ(DesktopExecArgument("/usr/bin/fennrow-shell"), "/usr/bin/fennrow-shell");
  EXPECT_EQ(DesktopExecArgument("/a \"b\" `c` 100%"), "\"/a \\\"b\\\" \\`c\\` 100%%\"");
  EXPECT_EQ(ShellWord("/usr/bin/fennrow-shell"), "/usr/bin/fennrow-shell");
  EXPECT_EQ(ShellWord("/it's here"), "'/it'\\''s here'");
}

TEST(MenuState, TheWindowAndTheLoginFollowWhatWasInstalled) {
  const TMenuSpec defaults = MenuSpecFor({}, TMessageCatalogue{}, kLauncher);
  const TMenuSpec changed = MenuSpecFor(Combination(1 | 2), TMessageCatalogue{}, kLauncher);
  TMenuState none;
  TMenuState removed;
  removed.Exists = true;
  TMenuState installed = removed;
  installed.Installed = true;
  EXPECT_FALSE(MenusFollowSave(none, defaults)) << "the system-wide files show the defaults";
  EXPECT_TRUE(MenusFollowSave(none, changed));
  EXPECT_FALSE(MenusFollowSave(removed, defaults));
  EXPECT_TRUE(MenusFollowSave(removed, changed)) << "a changed menu setting brings them back";
  EXPECT_TRUE(MenusFollowSave(installed, defaults));
  EXPECT_TRUE(MenusFollowLogin(none));
  EXPECT_FALSE(MenusFollowLogin(removed));
  EXPECT_TRUE(MenusFollowLogin(installed));
}

}  // namespace
}  // namespace fennrow
