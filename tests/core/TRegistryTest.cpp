#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/URegistry.h"
#include "support/UTestSupport.h"

namespace fennrow {

namespace {

constexpr char kKey[] = "Software\\Fennrow";

std::vector<std::string> CorruptCopies(const test::TTempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("registry.reg.corrupt-", 0) == 0) names.push_back(e.path().string());
  }
  return names;
}

}  // namespace

TEST(TRegistryStore, RoundTripsEveryValueKindThroughAReadableRegFile) {
  test::TTempDir dir;
  const std::string path = dir.Child("registry.reg");
  TRegistryStore store(path);
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 7);
  const std::string utf8 = "Fotos \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC \xF0\x9F\x93\xB7";
  const std::string notUtf8 = "/home/u/\xFF\xFE-archive";
  ASSERT_EQ(store.WriteDWord(kKey, "DebugEnabled", 10), regerr::Success);
  ASSERT_EQ(store.WriteDWord(kKey, "Max", 0xFFFFFFFFu), regerr::Success);
  ASSERT_EQ(store.WriteString(kKey, "Version", "11.51"), regerr::Success);
  ASSERT_EQ(store.WriteString(kKey + std::string("\\Settings"), "ExportLocation", "C:\\Reports \"2026\""),
            regerr::Success);
  ASSERT_EQ(store.WriteString(kKey, "Unicode", utf8), regerr::Success);
  ASSERT_EQ(store.WriteString(kKey, "Lines", "one\r\ntwo\n" + utf8), regerr::Success);
  ASSERT_EQ(store.WriteString(kKey, "RawBytes", notUtf8), regerr::Success);
  ASSERT_EQ(store.WriteString(kKey, "Empty", ""), regerr::Success);
  ASSERT_EQ(store.WriteString(kKey, "", "default value"), regerr::Success);
  ASSERT_EQ(store.WriteBinary(kKey + std::string("\\Properties"), "LimitDateMin", std::string("\0\0\0\0\x80\xE1\xE1@", 8)),
            regerr::Success);
  ASSERT_EQ(store.WriteBinary(kKey, "Long", bytes), regerr::Success);
  ASSERT_EQ(store.WriteBinary(kKey, "None", ""), regerr::Success);
  ASSERT_EQ(store.WriteString(kKey, "Quote\"And\\Slash", "x"), regerr::Success);

  const std::string text = test::ReadFile(path);
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n", 0), 0u);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Fennrow]\r\n\"DebugEnabled\"=dword:0000000a\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"ExportLocation\"=\"C:\\\\Reports \\\"2026\\\"\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"LimitDateMin\"=hex:00,00,00,00,80,e1,e1,40\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Long\"=hex:00,07,0e,"), std::string::npos);
  EXPECT_NE(text.find(",\\\r\n  "), std::string::npos);  // wrapped hex lines
  EXPECT_NE(text.find("@=\"default value\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Unicode\"=\"" + utf8 + "\"\r\n"), std::string::npos);
  for (const auto& line : {std::string("\r\n"), std::string("\n")}) {
    size_t longest = 0, pos = 0, next;
    while ((next = text.find(line, pos)) != std::string::npos) {
      longest = std::max(longest, next - pos);
      pos = next + line.size();
    }
    EXPECT_LE(longest, 80u);
  }

  TRegistryStore reader(path);  // a second store: everything comes from the file
  uint32_t dw = 0;
  std::string s;
  EXPECT_EQ(reader.ReadDWord(kKey, "DebugEnabled", dw), regerr::Success);
  EXPECT_EQ(dw, 10u);
  EXPECT_EQ(reader.ReadDWord(kKey, "Max", dw), regerr::Success);
  EXPECT_EQ(dw, 0xFFFFFFFFu);
  struct Expected {
    const char* key;
    const char* name;
    TRegValueKind kind;
    std::string data;
  };
  const Expected expected[] = {
      {"Software\\Fennrow", "Version", TRegValueKind::String, "11.51"},
      {"Software\\Fennrow\\Settings", "ExportLocation", TRegValueKind::String, "C:\\Reports \"2026\""},
      {"Software\\Fennrow", "Unicode", TRegValueKind::String, utf8},
      {"Software\\Fennrow", "Lines", TRegValueKind::String, "one\r\ntwo\n" + utf8},
      {"Software\\Fennrow", "RawBytes", TRegValueKind::String, notUtf8},
      {"Software\\Fennrow", "Empty", TRegValueKind::String, ""},
      {"Software\\Fennrow", "", TRegValueKind::String, "default value"},
      {"Software\\Fennrow\\Properties", "LimitDateMin", TRegValueKind::Binary, std::string("\0\0\0\0\x80\xE1\xE1@", 8)},
      {"Software\\Fennrow", "Long", TRegValueKind::Binary, bytes},
      {"Software\\Fennrow", "None", TRegValueKind::Binary, ""},
      {"Software\\Fennrow", "Quote\"And\\Slash", TRegValueKind::String, "x"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    TRegValue v;
    ASSERT_EQ(reader.ReadValue(e.key, e.name, v), regerr::Success);
    EXPECT_EQ(v.Kind, e.kind);
    EXPECT_EQ(v.Data, e.data);
  }
  EXPECT_TRUE(CorruptCopies(dir).empty());
}

TEST(TRegistryStore, ReadsRegFilesWrittenByHandOrByOtherTools) {
  test::TTempDir dir;
  const std::string path = dir.Child("registry.reg");
  test::WriteFile(path,
                  "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n"
                  "; exported settings\n"
                  "[HKEY_CURRENT_USER\\Software\\Fennrow\\Settings]   \n"
                  "\"AlwaysOnTop\"=DWORD:0000000A\n"
                  "\"Blob\"=hex:0A,0b,\\\n"
                  "    0c\n"
                  "\"Text\"=hex(1):48,00,69,00,00,00\n"
                  "\"AlwaysOnTop\"=dword:00000001\n");
  TRegistryStore store(path);
  uint32_t v = 0;
  std::string s;
  EXPECT_EQ(store.ReadDWord("software\\fennrow\\settings", "alwaysontop", v), regerr::Success);
  EXPECT_EQ(v, 1u);  // the last entry wins
  EXPECT_EQ(store.ReadBinary("Software\\Fennrow\\Settings", "Blob", s), regerr::Success);
  EXPECT_EQ(s, "\x0a\x0b\x0c");
  EXPECT_EQ(store.ReadString("Software\\Fennrow\\Settings", "Text", s), regerr::Success);
  EXPECT_EQ(s, "Hi");
  EXPECT_TRUE(store.KeyExists("Software\\Fennrow"));  // parents exist implicitly
  EXPECT_TRUE(CorruptCopies(dir).empty());
}

// Reads are answered from the file as last parsed while it is unchanged; an edit by another
// program, even one that keeps the file's size and writes it in place, is seen at the next read.
TEST(TRegistryStore, SeesAnEditInPlaceThatKeepsTheFilesSize) {
  test::TTempDir dir;
  const std::string path = dir.Child("registry.reg");
  const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Fennrow]\n";
  test::WriteFile(path, head + "\"Value\"=dword:00000001\n");
  TRegistryStore store(path);
  uint32_t v = 0;
  ASSERT_EQ(store.ReadDWord(kKey, "Value", v), regerr::Success);
  EXPECT_EQ(v, 1u);
  for (uint32_t value = 2; value < 6; ++value) {
    FILE* f = std::fopen(path.c_str(), "r+");  // in place: same file, same size
    ASSERT_NE(f, nullptr);
    const std::string text = head + "\"Value\"=dword:0000000" + std::to_string(value) + "\n";
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    ASSERT_EQ(std::fclose(f), 0);
    ASSERT_EQ(store.ReadDWord(kKey, "Value", v), regerr::Success);
    EXPECT_EQ(v, value);
  }
}

TEST(TRegistryStore, ReportsMissingKeysAndValuesWithTheWindowsCodes) {
  test::TTempDir dir;
  TRegistryStore store(dir.Child("registry.reg"));
  TRegValue v;
  uint32_t dw = 0;
  std::string s;
  std::vector<std::string> names;
  EXPECT_FALSE(store.KeyExists(kKey));
  EXPECT_EQ(store.ReadValue(kKey, "Version", v), regerr::FileNotFound);
  EXPECT_EQ(store.EnumValues(kKey, names), regerr::FileNotFound);
  EXPECT_EQ(store.EnumSubKeys(kKey, names), regerr::FileNotFound);
  EXPECT_EQ(store.DeleteValue(kKey, "Version"), regerr::FileNotFound);
  EXPECT_EQ(store.DeleteTree(kKey), regerr::PathNotFound);
  EXPECT_FALSE(std::filesystem::exists(store.FilePath()));  // nothing to write for failed changes

  ASSERT_EQ(store.WriteString(kKey, "Version", "11.51"), regerr::Success);
  EXPECT_EQ(store.ReadValue(kKey, "Missing", v), regerr::FileNotFound);
  EXPECT_FALSE(store.ValueExists(kKey, "Missing"));
  EXPECT_TRUE(store.ValueExists(kKey, "VERSION"));
  EXPECT_EQ(store.ReadDWord(kKey, "Version", dw), regerr::InvalidData);
  EXPECT_EQ(store.ReadBinary(kKey, "Version", s), regerr::InvalidData);
  EXPECT_EQ(store.DeleteValue(kKey, "Missing"), regerr::FileNotFound);
  EXPECT_EQ(store.DeleteValue(kKey, "version"), regerr::Success);
  EXPECT_FALSE(store.ValueExists(kKey, "Version"));
  EXPECT_TRUE(store.KeyExists(kKey));
  EXPECT_EQ(store.WriteString(kKey, "Bad\nName", "x"), regerr::InvalidData);
  EXPECT_EQ(store.WriteString("Software\\Bad\nKey", "x", "x"), regerr::InvalidData);
}

TEST(TRegistryStore, CreatesEnumeratesAndDeletesKeyTrees) {
  test::TTempDir dir;
  TRegistryStore store(dir.Child("registry.reg"));
  ASSERT_EQ(store.CreateKey("\\Software\\Fennrow\\Properties\\List\\"), regerr::Success);
  ASSERT_EQ(store.WriteDWord("Software\\Fennrow\\Settings", "SaveOnExit", 1), regerr::Success);
  ASSERT_EQ(store.WriteDWord("Software\\FennrowOther", "Keep", 1), regerr::Success);
  ASSERT_EQ(store.WriteString("Software\\Fennrow\\Properties\\List", "List1", "b"), regerr::Success);
  ASSERT_EQ(store.WriteString("Software\\Fennrow\\Properties\\List", "List0", "a"), regerr::Success);
  EXPECT_EQ(store.CreateKey("software\\FENNROW"), regerr::Success);  // exists already

  std::vector<std::string> names;
  ASSERT_EQ(store.EnumSubKeys("Software\\Fennrow", names), regerr::Success);
  EXPECT_EQ(names, (std::vector<std::string>{"Properties", "Settings"}));
  ASSERT_EQ(store.EnumSubKeys("Software", names), regerr::Success);
  EXPECT_EQ(names, (std::vector<std::string>{"Fennrow", "FennrowOther"}));
  ASSERT_EQ(store.EnumValues("Software\\Fennrow\\Properties\\List", names), regerr::Success);
  EXPECT_EQ(names, (std::vector<std::string>{"List1", "List0"}));  // in the order written

  ASSERT_EQ(store.DeleteTree("SOFTWARE\\fennrow"), regerr::Success);
  EXPECT_FALSE(store.KeyExists("Software\\Fennrow"));
  EXPECT_FALSE(store.KeyExists("Software\\Fennrow\\Properties\\List"));
  EXPECT_TRUE(store.ValueExists("Software\\FennrowOther", "Keep"));
  EXPECT_EQ(store.DeleteTree("Software\\Fennrow"), regerr::PathNotFound);
}

TEST(TRegistryStore, WritesManyValuesAtOnceOrNoneOfThem) {
  test::TTempDir dir;
  TRegistryStore store(dir.Child("registry.reg"));
  ASSERT_EQ(store.WriteDWord(kKey, "b", 1), regerr::Success);
  const std::vector<std::pair<std::string, TRegValue>> values = {
      {"a", {TRegValueKind::DWord, 5, {}}},
      {"B", {TRegValueKind::String, 0, "replaced"}},
      {"c", {TRegValueKind::Binary, 0, std::string("\0\1", 2)}},
  };
  ASSERT_EQ(store.WriteValues(kKey, values), regerr::Success);
  std::vector<std::string> names;
  ASSERT_EQ(store.EnumValues(kKey, names), regerr::Success);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
  std::string s;
  EXPECT_EQ(store.ReadString(kKey, "b", s), regerr::Success);
  EXPECT_EQ(s, "replaced");

  const std::string before = test::ReadFile(store.FilePath());
  EXPECT_EQ(store.WriteValues(kKey, {{"d", {TRegValueKind::DWord, 1, {}}}, {"bad\nname", {}}}), regerr::InvalidData);
  EXPECT_EQ(test::ReadFile(store.FilePath()), before);
}

// Each write replaces the file (a new inode); one that changes nothing leaves it as it is.
TEST(TRegistryStore, LeavesTheFileAloneWhenAWriteChangesNothing) {
  test::TTempDir dir;
  TRegistryStore store(dir.Child("registry.reg"));
  auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(store.FilePath().c_str(), &st), 0);
    return st.st_ino;
  };
  ASSERT_EQ(store.WriteValues(kKey, {{"n", {TRegValueKind::DWord, 7, {}}}, {"s", {TRegValueKind::String, 0, "text"}}}),
            regerr::Success);
  struct Case {
    const char* Name;
    std::string Key, Value;
    TRegValue Written;
    bool Replaced;
  };
  const Case cases[] = {
      {"the same number", kKey, "n", {TRegValueKind::DWord, 7, {}}, false},
      {"the same text, the name in other letter case", kKey, "S", {TRegValueKind::String, 0, "text"}, false},
      {"another number", kKey, "n", {TRegValueKind::DWord, 8, {}}, true},
      {"the same bytes as another kind", kKey, "s", {TRegValueKind::Binary, 0, "text"}, true},
      {"a new name", kKey, "t", {TRegValueKind::String, 0, "text"}, true},
      {"a new key", std::string(kKey) + "\\Sub", "n", {TRegValueKind::DWord, 8, {}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ino_t before = inode();
    ASSERT_EQ(store.WriteValue(c.Key, c.Value, c.Written), regerr::Success);
    EXPECT_EQ(inode() != before, c.Replaced);
    TRegValue back;
    ASSERT_EQ(store.ReadValue(c.Key, c.Value, back), regerr::Success);
    EXPECT_EQ(back.Kind, c.Written.Kind);
    EXPECT_EQ(back.DWord, c.Written.DWord);
    EXPECT_EQ(back.Data, c.Written.Data);
  }
}

TEST(TRegistryStore, SetsADamagedFileAsideAndStartsEmpty) {
  const char* damaged[] = {
      "",  // placeholder replaced below by binary garbage
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Fennrow]\r\n\"A\"=dword:00000001\r\n",
      "Windows Registry Editor Version 5.00\r\n\"A\"=dword:00000001\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Fennrow]\r\n\"A\"=dword:1\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Fennrow]\r\n\"A\"=\"open\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Fennrow]\r\n\"A\"=hex:0,1\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Fennrow]\r\n\"A\"=hex:01,\\\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software]\r\n\"A\"=hex(1):41\r\n",
  };
  for (size_t i = 0; i < std::size(damaged); ++i) {
    SCOPED_TRACE(i);
    test::TTempDir dir;
    const std::string path = dir.Child("registry.reg");
    const std::string contents = i == 0 ? std::string("\x00\x01\xFF garbage \x7F", 13) : std::string(damaged[i]);
    test::WriteFile(path, contents);
    TRegistryStore store(path);
    uint32_t v = 0;
    EXPECT_EQ(store.ReadDWord(kKey, "A", v), regerr::FileNotFound);
    ASSERT_EQ(store.WriteDWord(kKey, "B", 2), regerr::Success);
    EXPECT_EQ(store.ReadDWord(kKey, "B", v), regerr::Success);
    const auto copies = CorruptCopies(dir);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(test::ReadFile(copies[0]), contents);
    // Asked once, the store says where the damaged file went.
    const TRegistryTrouble trouble = store.TakeTrouble();
    EXPECT_TRUE(trouble.Found && trouble.Damaged);
    EXPECT_EQ(trouble.SetAsidePath, copies[0]);
    EXPECT_FALSE(store.TakeTrouble().Found);
  }
}

TEST(TRegistryStore, SaysSoWhenADamagedFileCannotBeSetAside) {
  test::TTempDir dir;
  const std::string path = dir.Child("registry.reg");
  test::WriteFile(path, "damaged");
  std::filesystem::create_directory(path + ".lock");  // no lock: nothing may be moved
  TRegistryStore store(path);
  uint32_t v = 0;
  EXPECT_EQ(store.ReadDWord(kKey, "A", v), regerr::FileNotFound);
  EXPECT_EQ(test::ReadFile(path), "damaged");
  const TRegistryTrouble trouble = store.TakeTrouble();
  EXPECT_TRUE(trouble.Found && trouble.Damaged);
  EXPECT_TRUE(trouble.SetAsidePath.empty());
  EXPECT_FALSE(trouble.Error.empty());
}

TEST(TRegistryStore, LeavesASettingsFileItCannotReadWhereItIs) {
  // A file that cannot be read is no damaged file: it is neither set aside nor written over.
  test::TTempDir dir;
  const std::string path = dir.Child("registry.reg");
  std::filesystem::create_directory(path);
  test::WriteFile(path + "/keep.txt", "mine");
  TRegistryStore store(path);
  uint32_t v = 0;
  EXPECT_EQ(store.ReadDWord(kKey, "A", v), regerr::FileNotFound);
  EXPECT_EQ(store.WriteDWord(kKey, "A", 1), regerr::AccessDenied);
  EXPECT_TRUE(CorruptCopies(dir).empty());
  EXPECT_EQ(test::ReadFile(path + "/keep.txt"), "mine");
  const TRegistryTrouble trouble = store.TakeTrouble();
  EXPECT_TRUE(trouble.Found);
  EXPECT_FALSE(trouble.Damaged);
  EXPECT_TRUE(trouble.SetAsidePath.empty());
  EXPECT_FALSE(trouble.Error.empty());
}

TEST(TRegistryStore, FailsCleanlyWhenItsFolderCannotBeCreated) {
  test::TTempDir dir;
  test::WriteFile(dir.Child("file"), "x");
  TRegistryStore store(dir.Child("file") + "/Fennrow/registry.reg");
  uint32_t v = 0;
  EXPECT_NE(store.WriteDWord(kKey, "A", 1), regerr::Success);
  EXPECT_EQ(store.ReadDWord(kKey, "A", v), regerr::FileNotFound);
  EXPECT_EQ(test::ReadFile(dir.Child("file")), "x");
}

TEST(TRegistryStore, ABatchReachesTheFileInOneReplaceOrNotAtAll) {
  test::TTempDir dir;
  TRegistryStore store(dir.Child("registry.reg"));
  ASSERT_EQ(store.WriteDWord(kKey, "old", 1), regerr::Success);
  auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(store.FilePath().c_str(), &st), 0);
    return st.st_ino;
  };
  const std::string sub = std::string(kKey) + "\\Sub";
  const ino_t before = inode();
  {
    TRegistryBatch discarded(store);
    ASSERT_EQ(store.WriteDWord(kKey, "gone", 1), regerr::Success);
  }
  EXPECT_FALSE(store.ValueExists(kKey, "gone"));
  EXPECT_EQ(inode(), before);

  {
    TRegistryBatch batch(store);
    ASSERT_EQ(store.WriteDWord(kKey, "a", 1), regerr::Success);
    ASSERT_EQ(store.WriteString(sub, "b", "two"), regerr::Success);
    ASSERT_EQ(store.DeleteValue(kKey, "old"), regerr::Success);
    TRegistryBatch inner(store);  // joins the outer one
    ASSERT_EQ(store.WriteDWord(sub, "c", 3), regerr::Success);
    EXPECT_EQ(inner.Commit(), regerr::Success);
    EXPECT_TRUE(store.ValueExists(sub, "b"));  // this thread reads the batch
    // Another thread reads the file as it was.
    bool seenElsewhere = true;
    std::thread([&] { seenElsewhere = TRegistryStore(store.FilePath()).ValueExists(kKey, "a"); }).join();
    EXPECT_FALSE(seenElsewhere);
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(batch.Commit(), regerr::Success);
  }
  EXPECT_NE(inode(), before);
  EXPECT_TRUE(store.ValueExists(kKey, "a"));
  EXPECT_TRUE(store.ValueExists(sub, "b"));
  EXPECT_TRUE(store.ValueExists(sub, "c"));
  EXPECT_FALSE(store.ValueExists(kKey, "old"));

  // A batch that cannot lock its file fails every write in it.
  test::WriteFile(dir.Child("file"), "x");
  TRegistryStore blocked(dir.Child("file") + "/Fennrow/registry.reg");
  TRegistryBatch failed(blocked);
  EXPECT_NE(blocked.WriteDWord(kKey, "A", 1), regerr::Success);
  EXPECT_NE(failed.Commit(), regerr::Success);
}

TEST(TRegistryStore, AReadScopeReadsTheFileOnceAndSeesItsOwnWrites) {
  test::TTempDir dir;
  TRegistryStore store(dir.Child("registry.reg"));
  ASSERT_EQ(store.WriteDWord(kKey, "a", 1), regerr::Success);
  // Another writer of the file, as another process would be.
  auto writeElsewhere = [&](uint32_t a) {
    std::thread([&] { EXPECT_EQ(TRegistryStore(store.FilePath()).WriteDWord(kKey, "a", a), regerr::Success); }).join();
  };
  uint32_t value = 0;
  {
    TRegistryReadScope reading(store);
    ASSERT_EQ(store.ReadDWord(kKey, "a", value), regerr::Success);
    writeElsewhere(2);
    {
      TRegistryReadScope inner(store);  // joins the outer one
      ASSERT_EQ(store.ReadDWord(kKey, "a", value), regerr::Success);
      EXPECT_EQ(value, 1u);
    }
    ASSERT_EQ(store.ReadDWord(kKey, "a", value), regerr::Success);
    EXPECT_EQ(value, 1u);  // one state of the file
    ASSERT_EQ(store.WriteDWord(kKey, "b", 3), regerr::Success);
    EXPECT_TRUE(store.ValueExists(kKey, "b"));
    ASSERT_EQ(store.ReadDWord(kKey, "a", value), regerr::Success);
    EXPECT_EQ(value, 2u);  // the write read the file again
    TRegistryBatch batch(store);
    ASSERT_EQ(store.WriteDWord(kKey, "c", 4), regerr::Success);
    EXPECT_EQ(batch.Commit(), regerr::Success);
    EXPECT_TRUE(store.ValueExists(kKey, "c"));
  }
  writeElsewhere(5);
  ASSERT_EQ(store.ReadDWord(kKey, "a", value), regerr::Success);
  EXPECT_EQ(value, 5u);
}

TEST(TRegistryStore, ConcurrentWritersInSeveralProcessesLoseNothing) {
  test::TTempDir dir;
  const std::string path = dir.Child("registry.reg");
  constexpr int kProcesses = 6, kThreads = 3, kValues = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TRegistryStore store(path);
      std::vector<std::thread> threads;
      bool ok = true;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          for (int i = 0; i < kValues; ++i) {
            const std::string name =
                std::string("p").append(std::to_string(p)) + "t" + std::to_string(t) + "v" + std::to_string(i);
            if (store.WriteDWord(kKey, name, static_cast<uint32_t>(i)) != regerr::Success) ok = false;
          }
        });
      }
      for (auto& th : threads) th.join();
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TRegistryStore store(path);
  std::vector<std::string> names;
  ASSERT_EQ(store.EnumValues(kKey, names), regerr::Success);
  EXPECT_EQ(names.size(), static_cast<size_t>(kProcesses * kThreads * kValues));
  EXPECT_TRUE(CorruptCopies(dir).empty());
}

TEST(TRegistryStore, UserStoreLivesInTheConfigFolder) {
  test::TTempDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.Str().c_str(), 1);
  EXPECT_EQ(TRegistryStore::DefaultFilePath(), dir.Str() + "/Fennrow/registry.reg");
  EXPECT_EQ(TRegistryStore::User().FilePath(), dir.Str() + "/Fennrow/registry.reg");
  ASSERT_EQ(TRegistryStore::User().WriteDWord(kKey, "DebugEnabled", 0), regerr::Success);
  EXPECT_TRUE(std::filesystem::exists(dir.Str() + "/Fennrow/registry.reg"));
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace fennrow
