// fennrow-cli's task options, code words, worked examples and bash completion, run as the built
// program on real trees of files.
#include <fcntl.h>
#include <sys/xattr.h>

#include <ctime>
#include <functional>

#include "UCliTestFixture.h"
#include "cli/UCliHelp.h"
#include "core/UDateTime.h"

namespace fennrow {
namespace {

using TArgs = std::vector<std::string>;

TArgs operator+(TArgs a, const TArgs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// "--set" before each assignment.
TArgs SetForm(const TArgs& assignments) {
  TArgs args;
  for (const std::string& a : assignments) args.insert(args.end(), {"--set", a});
  return args;
}

// A timestamp target that makes no change.
TArgs Off(const std::string& target) {
  return {target + "Advanced=0", target + "Date=0", target + "Time=0"};
}

class CliTaskTest : public CliTest {
 protected:
  // Everything a run may change that two runs must agree on. Folder times are left out: a rename
  // inside a folder sets its modified time to the moment of the run.
  [[nodiscard]] static std::string Snapshot(const fs::path& tree) {
    const fs::path root = tree.parent_path();
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string path = entry.path().string();
      const struct stat st = Stat(path);
      std::string line = fs::relative(entry.path(), root).string() + " mode=" + std::to_string(st.st_mode);
      char dos[64] = {};
      if (::lgetxattr(path.c_str(), "user.DOSATTRIB", dos, sizeof dos - 1) > 0)
        line += " dos=" + std::string(dos);
      if (S_ISREG(st.st_mode)) {
        line += " m=" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                " a=" + std::to_string(st.st_atim.tv_sec) + "." + std::to_string(st.st_atim.tv_nsec) +
                " bytes=" + std::to_string(std::hash<std::string>{}(test::ReadFile(path)));
      }
      lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  // A.TXT, sub/b.txt and sub/Photo.JPG (a camera JPEG with its EXIF date), with the same times in
  // every tree. The access times lie ahead, after the change times that setting them gives, so
  // that reading a file does not move its access time.
  // The tree is name/Tree, so that a snapshot of name sees a rename of Tree itself.
  fs::path MakeTree(const std::string& name) {
    const fs::path root = m_Dir.Path() / name / "Tree";
    fs::create_directories(root / "sub");
    test::WriteFile((root / "A.TXT").string(), "alpha");
    test::WriteFile((root / "sub" / "b.txt").string(), "beta");
    fs::copy_file(test::CameraJpegDir() / "Canon_PowerShot_S40.jpg", root / "sub" / "Photo.JPG");
    for (const char* item : {"A.TXT", "sub/b.txt", "sub/Photo.JPG", "sub", ""}) {
      const struct timespec times[2] = {{m_Base + 4 * 3600, 0}, {m_Base, 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, (root / item).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << item;
    }
    return root;
  }

  // The stored profile every run of a comparison starts from (--saved), so that no default
  // that depends on the start time tells two runs apart.
  std::string SeedConfig(const std::string& name) {
    if (!fs::exists(m_Dir.Path() / "seed")) {
      EXPECT_EQ(Run({"--simulate", "--save", DataDir()}, "seed").Status, 0);
    }
    fs::create_directories(m_Dir.Path() / name / "Fennrow");
    fs::copy_file(m_Dir.Path() / "seed/Fennrow/registry.reg", m_Dir.Path() / name / "Fennrow/registry.reg");
    return name;
  }

  [[nodiscard]] std::string StoredProfile(const std::string& config) const {
    return test::ReadFile(m_Dir.Child(config + "/Fennrow/registry.reg"));
  }

  const time_t m_Base = std::time(nullptr) - 7200;
};

TEST_F(CliTaskTest, TaskOptionsMakeTheSameRunAsTheValueNamesTheyStandFor) {
  const std::string today = FormatIsoDateTime(Now()).substr(0, 10);
  const TArgs onlyFiles = {"SubDir=1", "ProcessFolder=0", "ProcessFile=1"};
  const TArgs offsets = {"OffsetYear=0", "OffsetMonth=0"};
  struct Row {
    const char* Name;
    TArgs Tasks;
    TArgs Sets;  // assignments for --set, in order
  };
  const Row rows[] = {
      {"the modified time of every file",
       {"--recursive", "--files-only", "--modified", "2024-01-02 03:04:05"},
       TArgs{"DateTime=1"} + Off("Created") +
           TArgs{"ModifiedAdvanced=0", "ModifiedDate=1", "ModifiedTime=1",
                 "ModifiedValue=2024-01-02 03:04:05"} +
           Off("Accessed") + Off("Photo") + onlyFiles},
      {"a date alone and a time of day alone",
       {"--accessed", "2020-06-01", "--recursive", "--modified", "12:30:00", "--files-only"},
       TArgs{"DateTime=1"} + Off("Created") +
           TArgs{"ModifiedAdvanced=0", "ModifiedDate=0", "ModifiedTime=1",
                 "ModifiedValue=" + today + " 12:30:00", "AccessedAdvanced=0", "AccessedDate=1",
                 "AccessedTime=0", "AccessedValue=2020-06-01 00:00:00"} +
           Off("Photo") + onlyFiles},
      {"the photo date",
       {"--recursive", "--photo", "2019-05-05T10:00:00"},
       TArgs{"DateTime=1"} + Off("Created") + Off("Modified") + Off("Accessed") +
           TArgs{"PhotoAdvanced=0", "PhotoDate=1", "PhotoTime=1", "PhotoValue=2019-05-05 10:00:00",
                 "SubDir=1"}},
      {"a shift of the photo dates",
       {"--shift", "-1:02:03:04", "--recursive"},
       TArgs{"DateTime=1"} + Off("Created") + Off("Modified") + Off("Accessed") +
           TArgs{"PhotoAdvanced=1", "PhotoList=offset"} + offsets +
           TArgs{"OffsetDay=-1", "OffsetHour=-2", "OffsetMinute=-3", "OffsetSecond=-4", "SubDir=1"}},
      {"a shift of the modified time and the accessed time from the photo",
       {"--recursive", "--files-only", "--modified", "offset", "--accessed", "Picture-JPEG", "--shift",
        "+0:01:00:00"},
       TArgs{"DateTime=1"} + Off("Created") +
           TArgs{"ModifiedAdvanced=1", "ModifiedList=15", "AccessedAdvanced=1", "AccessedList=8"} +
           Off("Photo") + offsets + TArgs{"OffsetDay=0", "OffsetHour=1", "OffsetMinute=0", "OffsetSecond=0"} +
           onlyFiles},
      {"attributes of the folders",
       {"--recursive", "--folders-only", "--attributes", "+R-a", "--attributes", "+h"},
       {"SubDir=1", "ProcessFolder=1", "ReadOnly=1", "Archive=0", "Hidden=1"}},
      {"capitalized names", {"--recursive", "--case", "capitalize-name"}, {"SubDir=1", "NameList=36"}},
      {"--set wins over a task",
       {"--recursive", "--set", "ModifiedTime=0", "--files-only", "--modified", "2024-01-02 03:04:05",
        "--case", "lower", "--set", "NameList=no-changes"},
       TArgs{"DateTime=1"} + Off("Created") +
           TArgs{"ModifiedAdvanced=0", "ModifiedDate=1", "ModifiedTime=0",
                 "ModifiedValue=2024-01-02 03:04:05"} +
           Off("Accessed") + Off("Photo") + onlyFiles},
  };
  const std::string untouched = Snapshot(MakeTree("untouched"));
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string n = std::to_string(index++);
    const fs::path taskTree = MakeTree("tasks" + n);
    const fs::path setTree = MakeTree("sets" + n);
    const TRun tasks =
        Run(TArgs{"--saved", "--save"} + row.Tasks + TArgs{taskTree}, SeedConfig("tasks" + n + "-config"));
    const TRun sets = Run(TArgs{"--saved", "--save"} + SetForm(row.Sets) + TArgs{setTree},
                          SeedConfig("sets" + n + "-config"));
    EXPECT_EQ(tasks.Status, 0) << tasks.Out << tasks.Err;
    EXPECT_EQ(sets.Status, 0) << sets.Out << sets.Err;
    EXPECT_EQ(StoredProfile("tasks" + n + "-config"), StoredProfile("sets" + n + "-config"));
    const std::string changed = Snapshot(taskTree);
    EXPECT_EQ(changed, Snapshot(setTree));
    EXPECT_NE(changed, untouched);
  }
}

TEST_F(CliTaskTest, AProfileSavedWithWordsIsTheProfileSavedWithCodes) {
  const TArgs words = {"NameList=Name-Ext-Capitalize",
                       "ModifiedList=offset",
                       "CreatedList=oldest-folder",
                       "AccessedList=random",
                       "PhotoList=NOW",
                       "!DTList=modified-before",
                       "!SizeList=smaller",
                       "!UnitList=MBytes"};
  const TArgs codes = {"NameList=38",  "ModifiedList=15", "CreatedList=20", "AccessedList=16",
                       "PhotoList=22", "!DTList=54",      "!SizeList=71",   "!UnitList=82"};
  ASSERT_EQ(
      Run(TArgs{"--saved", "--save", "--simulate"} + SetForm(words) + TArgs{"data"}, SeedConfig("words"))
          .Status,
      0);
  ASSERT_EQ(
      Run(TArgs{"--saved", "--save", "--simulate"} + SetForm(codes) + TArgs{"data"}, SeedConfig("codes"))
          .Status,
      0);
  EXPECT_EQ(StoredProfile("words"), StoredProfile("codes"));
  EXPECT_NE(StoredProfile("words"), test::ReadFile(m_Dir.Child("seed/Fennrow/registry.reg")));

  // Read back and stored again, it stays the same.
  ASSERT_EQ(Run({"--saved", "--save", "--simulate", "data"}, "words").Status, 0);
  EXPECT_EQ(StoredProfile("words"), StoredProfile("codes"));
  uint32_t unit = 0;
  ASSERT_EQ(TRegistryStore(m_Dir.Child("words/Fennrow/registry.reg"))
                .ReadDWord("Software\\Fennrow\\Properties", "!UnitList", unit),
            regerr::Success);
  EXPECT_EQ(unit, 82u);
}

TEST_F(CliTaskTest, UnknownAndAmbiguousWordsStopWithStatusTwoAndTouchNothing) {
  struct Case {
    TArgs Args;
    const char* Message;
  };
  const Case cases[] = {
      {{"--set", "ModifiedList=newest"},
       "\"newest\" could be newest-file or newest-folder; it accepts one of"},
      {{"--set", "NameList=lower"}, "or a word: no-changes, name-upper,"},
      {{"--set", "!UnitList=MB"}, "has no word \"MB\""},
      {{"--modified", "yesterday"}, "or a mode word: no-changes, now,"},
      {{"--photo", "newest"}, "could be newest-file or newest-folder"},
      {{"--case", "title"}, "--case takes one of lower,"},
  };
  const fs::path tree = MakeTree("tree");
  const std::string before = Snapshot(tree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    // Everything else on the line would change the files and store the profile.
    const TRun run = Run(TArgs{"--save", "--recursive", "--attributes", "+R", "--set", "NameList=30"} +
                         c.Args + TArgs{tree});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    EXPECT_TRUE(run.Out.empty()) << run.Out;
  }
  EXPECT_FALSE(fs::exists(m_Dir.Path() / "config" / "Fennrow"));
  EXPECT_EQ(Snapshot(tree), before);
}

TEST_F(CliTaskTest, TheWorkedExamplesOfTheHelpDoWhatTheySay) {
  const std::string help = Run({"--help"}).Out;
  ASSERT_EQ(CliExamples().size(), 5u);
  int index = 0;
  for (const TCliExample& example : CliExamples()) {
    SCOPED_TRACE(example.Task);
    EXPECT_NE(help.find(std::string(example.Task)), std::string::npos);
    const fs::path tree = MakeTree("example" + std::to_string(index++));
    const std::string before = Snapshot(tree);
    TArgs args(example.Args.begin(), example.Args.end() - 1);
    const TRun run = Run(args + TArgs{tree});
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    const std::string after = Snapshot(tree);
    if (std::find(args.begin(), args.end(), "--simulate") != args.end()) {
      EXPECT_EQ(after, before);
      EXPECT_NE(run.Out.find("\nPhoto.JPG\tPhoto.jpg\t" + (tree / "sub").string() + "\tFile\t"),
                std::string::npos)
          << run.Out;
    } else {
      EXPECT_NE(after, before);
      EXPECT_EQ(run.Out.find("\n0 file(s) modified\n"), std::string::npos) << run.Out;
    }
  }
}

TEST_F(CliTaskTest, BashCompletesOptionsFieldsAndCodeWords) {
  ASSERT_EQ(std::system(("command -v bash >/dev/null")), 0) << "bash is missing";
  const TRun script = Run({"--bash-completion"});
  ASSERT_EQ(script.Status, 0);
  test::WriteFile(m_Dir.Child("completion.bash"), script.Out);
  // COMP_WORDS as bash splits a line: "NAME=VALUE" becomes NAME, =, VALUE.
  auto complete = [&](const TArgs& words) {
    std::string command =
        "cd " + Quote(m_Dir.Str()) + " && bash -c " +
        Quote(
            "source ./completion.bash; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _fennrow_cli; "
            "printf '%s\\n' \"${COMPREPLY[@]}\" >replies.txt") +
        " fennrow-cli fennrow-cli";
    for (const std::string& word : words) command += " " + Quote(word);
    EXPECT_EQ(std::system(command.c_str()), 0);
    return test::ReadFile(m_Dir.Child("replies.txt"));
  };
  struct Case {
    TArgs Words;
    const char* Replies;
  };
  const Case cases[] = {
      {{"--fi"}, "--files-only\n"},
      {{"--set", "ModifiedA"}, "ModifiedAdvanced=\n"},
      {{"--set", "\\!Size"}, "\\!Size=\n\\!SizeList=\n\\!SizeMin=\n\\!SizeMax=\n"},
      {{"--set", "ModifiedList", "=", "newest"}, "newest-file\nnewest-folder\n"},
      {{"--set", "!UnitList", "=", "m"}, "mbytes\n"},
      {{"--set", "NameList=name-ext-l"}, "NameList=name-ext-lower\n"},
      {{"--set", "Hidden", "="}, "0\n1\n2\n"},
      {{"--photo", "pic"}, "picture-value\npicture-jpeg\n"},
      {{"--case", "capitalize-"}, "capitalize-name\ncapitalize-ext\n"},
      {{"--", "--fi"}, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Words.back());
    EXPECT_EQ(complete(c.Words), c.Replies);
  }

  // Every option the help describes is completed.
  const std::string options = complete({"--"});
  const std::string help = Run({"--help"}).Out;
  for (size_t at = help.find("\n  --"); at != std::string::npos; at = help.find("\n  --", at + 1)) {
    const std::string option = help.substr(at + 3, help.find_first_of(" \n", at + 3) - at - 3);
    if (option == "--") continue;
    EXPECT_NE(options.find(option + "\n"), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace fennrow
