#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/UAppContext.h"
#include "core/URegistry.h"
#include "settings/USettings.h"
#include "settings/USettingsFields.h"
#include "support/ULogCapture.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

std::string DayBytes(double day) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &day, 8);
  return bytes;
}

class SettingsTest : public ::testing::Test {
protected:
  test::TTempDir m_Dir;
  TRegistryStore m_Registry{m_Dir.Child("registry.reg")};
  TSettingsStore m_Store{m_Registry};

  void Put(const char* key, const std::string& name, uint32_t value) {
    ASSERT_EQ(m_Registry.WriteDWord(key, name, value), regerr::Success);
  }
  void PutText(const char* key, const std::string& name, const std::string& value) {
    ASSERT_EQ(m_Registry.WriteString(key, name, value), regerr::Success);
  }
  [[nodiscard]] ino_t FileInode() const {
    struct stat st {};
    EXPECT_EQ(::stat(m_Dir.Child("registry.reg").c_str(), &st), 0);
    return st.st_ino;
  }
  [[nodiscard]] std::vector<std::string> Values(const char* key) {
    std::vector<std::string> names;
    (void)m_Registry.EnumValues(key, names);
    return names;
  }
};

TEST_F(SettingsTest, AFirstStartWritesNothingAndKeepsEveryDefault) {
  TAppContext context;
  m_Store.LoadSettings(context.Profile, context.Global);

  EXPECT_FALSE(std::filesystem::exists(m_Dir.Child("registry.reg")));
  const TProcessProfile defaults;
  for (const TProfileField& field : ProfileFields()) {
    SCOPED_TRACE(std::string(field.Name));
    const TRegValue got = FieldRegistryValue(field, context.Profile);
    const TRegValue want = FieldRegistryValue(field, defaults);
    EXPECT_EQ(got.DWord, want.DWord);
    if (field.Kind != TFieldKind::DateTime) {
      EXPECT_EQ(got.Data, want.Data);  // dates default to the start time, refreshed by a drop
    }
  }
  EXPECT_TRUE(context.Global.SaveOnExit);
  EXPECT_EQ(context.Global.WindowPosition, "-99999,-99999");
}

TEST_F(SettingsTest, ASaveStampsTheVersionSoThatTheNextStartRewritesNothing) {
  TAppContext context;
  ASSERT_TRUE(m_Store.WriteProperties(context.Profile));
  ASSERT_TRUE(m_Store.WriteSettings(context.Profile, context.Global));
  std::string version;
  ASSERT_EQ(m_Registry.ReadString(regkey::Root, "Version", version), regerr::Success);
  EXPECT_EQ(version, "11.51");
  uint32_t debug = 7;
  ASSERT_EQ(m_Registry.ReadDWord(regkey::Root, "DebugEnabled", debug), regerr::Success);
  EXPECT_EQ(debug, 0u);

  const ino_t before = FileInode();
  TAppContext next;
  m_Store.LoadSettings(next.Profile, next.Global);
  EXPECT_EQ(FileInode(), before);  // a replace would give the file a new inode
}

TEST_F(SettingsTest, ASaveWritesTheSettingsAndTheProfileOnlyWhenAsked) {
  TAppContext context;
  context.Profile.Archive = 0;
  context.Global.AlwaysOnTop = true;
  ASSERT_TRUE(m_Store.Save(context.Profile, context.Global, false));
  EXPECT_FALSE(m_Registry.KeyExists(regkey::Properties));
  uint32_t value = 0;
  ASSERT_EQ(m_Registry.ReadDWord(regkey::Settings, "AlwaysOnTop", value), regerr::Success);
  EXPECT_EQ(value, 1u);

  const ino_t before = FileInode();
  ASSERT_TRUE(m_Store.Save(context.Profile, context.Global, true));
  EXPECT_NE(FileInode(), before);
  ASSERT_EQ(m_Registry.ReadDWord(regkey::Properties, "Archive", value), regerr::Success);
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(m_Registry.ValueExists(regkey::Root, "Version"));

  // A save that cannot reach the file says so.
  test::WriteFile(m_Dir.Child("file"), "x");
  TRegistryStore blocked(m_Dir.Child("file") + "/registry.reg");
  EXPECT_FALSE(TSettingsStore(blocked).Save(context.Profile, context.Global, true));
}

TEST_F(SettingsTest, ARootKeyWithOnlyTheDebugSwitchIsNoEarlierVersion) {
  Put(regkey::Root, "DebugEnabled", 1);
  const ino_t before = FileInode();
  TAppContext context;
  m_Store.LoadSettings(context.Profile, context.Global);
  EXPECT_EQ(FileInode(), before);
  EXPECT_FALSE(m_Registry.KeyExists(regkey::Settings));
}

TEST_F(SettingsTest, StoredValuesThatAreNotAllowedKeepTheirDefaults) {
  struct Case {
    const char* name;
    uint32_t stored;
    int32_t expected;  // read back through the field
  };
  const Case cases[] = {
      {"!UnitList", 84, 80},  {"!UnitList", 83, 83},  {"NameList", 39, 32},    {"NameList", 40, 35},
      {"NameList", 41, 38},   {"NameList", 29, 0},    {"NameList", 42, 0},     {"ReadOnly", 3, 2},
      {"ReadOnly", 0, 0},     {"!Hidden", 7, 2},      {"!SizeMin", 0xFFFFFFFFu, 0}, {"!SizeMax", 5, 5},
      {"CreatedList", 9, 0},  {"CreatedList", 22, 22}, {"!DTList", 49, 50},    {"!SizeList", 72, 72},
      {"OffsetDay", 0xFFFFFFFEu, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.stored));
    Put(regkey::Properties, c.name, c.stored);
    TAppContext context;
    m_Store.ReadProfile(context.Profile, context.Global);
    EXPECT_EQ(FindProfileField(c.name)->Int(context.Profile), c.expected);
  }
}

TEST_F(SettingsTest, BooleansReadAnyNonZeroAsTrueAndIgnoreValuesOfAnotherKind) {
  Put(regkey::Properties, "MaskDay", 0);
  Put(regkey::Properties, "SubDir", 7);
  Put(regkey::Properties, "!NameInclude", 0);
  PutText(regkey::Properties, "Hidden", "1");                        // text where an integer belongs
  ASSERT_EQ(m_Registry.WriteBinary(regkey::Properties, "SequenceValue", "1234"), regerr::Success);  // 4 bytes
  ASSERT_EQ(m_Registry.WriteBinary(regkey::Properties, "LimitDateMax", DayBytes(45000.5)), regerr::Success);
  Put(regkey::Properties, "LimitDateMin", 1);                        // an integer where a date belongs

  TAppContext context;
  const TDateTime sequenceDefault = context.Profile.DateTime.SequenceValue;
  const TDateTime limitMinDefault = context.Profile.DateTime.LimitDateMin;
  m_Store.ReadProfile(context.Profile, context.Global);
  EXPECT_FALSE(context.Profile.DateTime.MaskDay);
  EXPECT_TRUE(context.Profile.SubDir);
  EXPECT_FALSE(context.Profile.NameFilter.Include);
  EXPECT_EQ(context.Profile.Hidden, 2);
  EXPECT_EQ(context.Profile.DateTime.SequenceValue, sequenceDefault);
  EXPECT_EQ(context.Profile.DateTime.LimitDateMax, 45000.5);
  EXPECT_EQ(context.Profile.DateTime.LimitDateMin, limitMinDefault);
}

TEST_F(SettingsTest, EachStoredValueThatCannotBeAppliedIsLoggedWithItsName) {
  PutText(regkey::Properties, "ReadOnly", "1");
  Put(regkey::Properties, "NameList", 29);
  ASSERT_EQ(m_Registry.WriteBinary(regkey::Properties, "SequenceValue", "1234"), regerr::Success);
  PutText(regkey::Properties, "ProcessFolder", "1");
  Put(regkey::PatternList, "List0", 5);
  PutText(regkey::Settings, "ExportHeader", "yes");
  Put(regkey::Settings, "WindowPosition", 3);
  Put(regkey::Properties, "Archive", 0);  // a good one says nothing

  test::TLogCapture log;
  TAppContext context;
  m_Store.ReadProfile(context.Profile, context.Global);
  std::vector<std::string> warnings = log.Warnings("LoadSettings");
  std::sort(warnings.begin(), warnings.end());
  const std::string p = "Stored value ignored: Software\\Fennrow\\";
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          p + "Properties\\List\\List0 holds the number 5; it takes a text",
                          p + "Properties\\NameList holds the number 29; it takes " +
                              AcceptedValues(*FindProfileField("NameList")),
                          p + "Properties\\ProcessFolder holds a text; it takes 0 or 1",
                          p + "Properties\\ReadOnly holds a text; it takes 0 (clear), 1 (set) or 2 (leave unchanged)",
                          p + "Properties\\SequenceValue holds 4 bytes of binary data; it takes a local date-time as "
                              "yyyy-mm-dd hh:nn:ss",
                          p + "Settings\\ExportHeader holds a text; it takes 0 or 1",
                          p + "Settings\\WindowPosition holds the number 3; it takes any text",
                      }));
}

TEST_F(SettingsTest, TheProcessTargetComesFromThreeFlagsWithFoldersFirst) {
  struct Case {
    int folder, file;  // -1 = not stored
    TProcessTarget before, expected;
  };
  const Case cases[] = {
      {1, 1, TProcessTarget::ptAll, TProcessTarget::ptFolders},
      {0, 1, TProcessTarget::ptAll, TProcessTarget::ptFiles},
      {0, 0, TProcessTarget::ptFiles, TProcessTarget::ptAll},
      {-1, -1, TProcessTarget::ptFiles, TProcessTarget::ptFiles},
      {-1, 0, TProcessTarget::ptFolders, TProcessTarget::ptFolders},
      {0, -1, TProcessTarget::ptFiles, TProcessTarget::ptFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folder) + "," + std::to_string(c.file));
    m_Store.DeleteAllSettings();
    if (c.folder >= 0) Put(regkey::Properties, "ProcessFolder", c.folder);
    if (c.file >= 0) Put(regkey::Properties, "ProcessFile", c.file);
    TAppContext context;
    context.Profile.ProcessTarget = c.before;
    m_Store.ReadProfile(context.Profile, context.Global);
    EXPECT_EQ(context.Profile.ProcessTarget, c.expected);
  }
}

TEST_F(SettingsTest, WrittenPropertiesAndSettingsReadBackUnchanged) {
  TAppContext written;
  TProcessProfile& p = written.Profile;
  p.ReadOnly = 1;
  p.Index = 0;
  p.NameList = 36;
  p.SubDir = true;
  p.ProcessTarget = TProcessTarget::ptFiles;
  p.DateTime.Enabled = true;
  p.DateTime.Modified.Advanced = true;
  p.DateTime.Modified.List = 15;
  p.DateTime.Photo.Value = 45292.128472222;
  p.DateTime.OffsetMonth = -3;
  p.DateTime.RandomStrict = false;
  p.FilterSize = true;
  p.FilterSizeList = 72;
  p.FilterSizeMax = 12345;
  p.FilterUnitList = 82;
  p.FilterDTTimeMax = 0.75;
  p.NameFilter.Enabled = true;
  p.NameFilter.Patterns = {"*.tmp", "-F *.jpg"};
  p.DetailedLogging = false;
  p.ExportLocation = "/srv/reports";
  written.Global.AlwaysOnTop = true;
  written.Global.ShowConfirmation = false;
  written.Global.WindowPosition = "10,20";
  written.Global.JournalRunsKept = 7;
  written.Global.JournalEnabled = false;
  ASSERT_TRUE(m_Store.WriteProperties(p));
  ASSERT_TRUE(m_Store.WriteSettings(written.Profile, written.Global));

  TAppContext read;
  m_Store.ReadProfile(read.Profile, read.Global);
  for (const TProfileField& field : ProfileFields()) {
    SCOPED_TRACE(std::string(field.Name));
    const TRegValue a = FieldRegistryValue(field, p);
    const TRegValue b = FieldRegistryValue(field, read.Profile);
    EXPECT_EQ(a.DWord, b.DWord);
    EXPECT_EQ(a.Data, b.Data);
  }
  EXPECT_EQ(read.Profile.NameFilter.Patterns, p.NameFilter.Patterns);
  EXPECT_TRUE(read.Global.AlwaysOnTop);
  EXPECT_FALSE(read.Global.ShowConfirmation);
  EXPECT_EQ(read.Global.WindowPosition, "10,20");
  EXPECT_EQ(read.Global.JournalRunsKept, 7);
  EXPECT_FALSE(read.Global.JournalEnabled);
}

TEST_F(SettingsTest, AShorterPatternListLeavesNoValuesOfTheLongerOne) {
  TProcessProfile profile;
  profile.NameFilter.Patterns = {"a", "b", "c", "d", "e"};
  ASSERT_TRUE(m_Store.WriteProperties(profile));
  profile.NameFilter.Patterns = {"x", "y", "z"};
  ASSERT_TRUE(m_Store.WriteProperties(profile));

  EXPECT_EQ(Values(regkey::PatternList), (std::vector<std::string>{"List0", "List1", "List2"}));
  std::string text;
  ASSERT_EQ(m_Registry.ReadString(regkey::PatternList, "List2", text), regerr::Success);
  EXPECT_EQ(text, "z");
}

TEST_F(SettingsTest, PatternLinesAreNormalisedOnTheWayInAndOut) {
  EXPECT_EQ(NormalizePatternLines({"  *.tmp\t", "", " \r", "\x7F", "# photos", "-F *.jpg\x7F", "# photos", "*.tmp"}),
            (std::vector<std::string>{"*.tmp", "# photos", "-F *.jpg", "*.tmp"}));
  std::vector<std::string> many(1005, "x");
  EXPECT_EQ(NormalizePatternLines(many).size(), 1000u);

  // A gap ends the stored list; the value left by earlier versions goes.
  PutText(regkey::PatternList, "List0", " one ");
  PutText(regkey::PatternList, "List1", "two");
  PutText(regkey::PatternList, "List3", "after a gap");
  Put(regkey::PatternList, "PatternCount", 4);
  TAppContext context;
  m_Store.ReadProfile(context.Profile, context.Global);
  EXPECT_EQ(context.Profile.NameFilter.Patterns, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(m_Registry.ValueExists(regkey::PatternList, "PatternCount"));
}

TEST_F(SettingsTest, ShowContextDefaultIsForcedOnWhenNeitherOtherMenuIsShown) {
  TAppContext context;
  context.Global.ShowContextCurrent = false;
  context.Global.ShowContextSaved = false;
  context.Global.ShowContextDefault = false;
  ASSERT_TRUE(m_Store.WriteSettings(context.Profile, context.Global));
  uint32_t stored = 0;
  ASSERT_EQ(m_Registry.ReadDWord(regkey::Settings, "ShowContextDefault", stored), regerr::Success);
  EXPECT_EQ(stored, 1u);

  Put(regkey::Settings, "ShowContextDefault", 0);
  TAppContext read;
  m_Store.ReadProfile(read.Profile, read.Global);
  EXPECT_TRUE(read.Global.ShowContextDefault);

  Put(regkey::Settings, "ShowContextSaved", 1);
  TAppContext kept;
  m_Store.ReadProfile(kept.Profile, kept.Global);
  EXPECT_FALSE(kept.Global.ShowContextDefault);
}

TEST_F(SettingsTest, AnEarlierVersionIsMigratedAndItsObsoleteKeysRemoved) {
  // The layout an earlier version left behind.
  PutText(regkey::Root, "Version", "10.2");
  Put(regkey::Root, "DebugEnabled", 0);
  PutText(regkey::FileSettingsList, "Item1", "*.bak");
  PutText(regkey::FileSettingsList, "Item2", "  ");
  PutText(regkey::FolderSettingsList, "Item1", "-D */cache");
  Put(regkey::FileSettings, "Whatever", 1);
  Put(regkey::GlobalSettings, "AlwaysOnTop", 1);
  Put(regkey::FormerVendor, "Old", 1);
  Put(regkey::Properties, "NameList", 40);  // former spelling of 35
  PutText(regkey::PatternList, "List0", "a");
  PutText(regkey::PatternList, "List1", "b");
  PutText(regkey::PatternList, "List2", "c");

  TAppContext context;
  m_Store.LoadSettings(context.Profile, context.Global);

  EXPECT_EQ(context.Profile.NameFilter.Patterns, (std::vector<std::string>{"*.bak", "-D */cache"}));
  EXPECT_EQ(Values(regkey::PatternList), (std::vector<std::string>{"List0", "List1"}));
  for (const char* key : {regkey::FileSettingsList, regkey::FileSettings, regkey::FolderSettingsList,
                          regkey::FolderSettings, regkey::GlobalSettings, regkey::FormerVendor}) {
    EXPECT_FALSE(m_Registry.KeyExists(key)) << key;
  }
  std::string version;
  ASSERT_EQ(m_Registry.ReadString(regkey::Root, "Version", version), regerr::Success);
  EXPECT_EQ(version, "11.51");
  uint32_t nameList = 0;
  ASSERT_EQ(m_Registry.ReadDWord(regkey::Properties, "NameList", nameList), regerr::Success);
  EXPECT_EQ(nameList, 35u);  // written back in the current spelling
  EXPECT_TRUE(m_Registry.ValueExists(regkey::Settings, "WindowPosition"));
  EXPECT_TRUE(m_Registry.ValueExists(regkey::Root, "DebugEnabled"));
}

TEST_F(SettingsTest, TheCurrentVersionIsReadWithoutRewritingIt) {
  PutText(regkey::Root, "Version", "11.51");
  Put(regkey::Properties, "Archive", 0);
  TAppContext context;
  m_Store.LoadSettings(context.Profile, context.Global);
  EXPECT_EQ(context.Profile.Archive, 0);
  EXPECT_FALSE(m_Registry.KeyExists(regkey::Settings));  // nothing was written back
}

TEST_F(SettingsTest, DeletingAllSettingsRemovesTheWholeTree) {
  Put(regkey::Properties, "Archive", 0);
  PutText(regkey::PatternList, "List0", "a");
  m_Store.DeleteAllSettings();
  EXPECT_FALSE(m_Registry.KeyExists(regkey::Root));
  m_Store.DeleteAllSettings();  // nothing left: no error
  EXPECT_FALSE(m_Registry.KeyExists(regkey::Root));
}

TEST(TProfileField, TextValuesAreAcceptedOnlyInTheFieldsOwnForm) {
  struct Case {
    const char* name;
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"ReadOnly", "1", true},        {"ReadOnly", "3", false},          {"ReadOnly", "x", false},
      {"DateTime", "1", true},        {"DateTime", "2", false},          {"DateTime", "true", false},
      {"NameList", "33", true},       {"NameList", "39", false},         {"ModifiedList", "15", true},
      {"ModifiedList", "9", false},   {"OffsetMonth", "-14", true},      {"OffsetMonth", "1.5", false},
      {"OffsetMonth", "99999999999", false}, {"!SizeMin", "0", true},    {"!SizeMin", "-1", false},
      {"!SizeList", "72", true},      {"!SizeList", "73", false},        {"ProcessFolder", "1", true},
      {"ModifiedValue", "2024-01-02 03:04:05", true}, {"ModifiedValue", "2024-02-30 03:04:05", false},
      {"ModifiedValue", "2024-01-02", false}, {"ExportLocation", "/tmp/x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.text);
    const TProfileField* field = FindProfileField(c.name);
    ASSERT_NE(field, nullptr);
    TProcessProfile profile;
    std::string error;
    EXPECT_EQ(ApplyTextValue(*field, c.text, profile, error), c.accepted);
    if (!c.accepted) {
      EXPECT_NE(error.find(c.name), std::string::npos) << error;
      EXPECT_NE(error.find("accepts"), std::string::npos) << error;
    }
  }
  EXPECT_EQ(FindProfileField("readonly"), nullptr);
  EXPECT_EQ(FindProfileField("Simulation"), nullptr);
}

TEST(TProfileField, TheTargetFlagsFollowTheStoredRule) {
  TProcessProfile profile;
  std::string error;
  ASSERT_TRUE(ApplyTextValue(*FindProfileField("ProcessFile"), "1", profile, error));
  EXPECT_EQ(profile.ProcessTarget, TProcessTarget::ptFiles);
  ASSERT_TRUE(ApplyTextValue(*FindProfileField("ProcessFolder"), "1", profile, error));
  EXPECT_EQ(profile.ProcessTarget, TProcessTarget::ptFolders);
  ASSERT_TRUE(ApplyTextValue(*FindProfileField("ProcessFolder"), "0", profile, error));
  EXPECT_EQ(profile.ProcessTarget, TProcessTarget::ptAll);
  ASSERT_TRUE(ApplyTextValue(*FindProfileField("ProcessFile"), "1", profile, error));
  ASSERT_TRUE(ApplyTextValue(*FindProfileField("ProcessAll"), "1", profile, error));
  EXPECT_EQ(profile.ProcessTarget, TProcessTarget::ptAll);
}

}  // namespace
}  // namespace fennrow
