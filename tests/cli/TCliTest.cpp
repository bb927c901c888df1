// End-to-end runs of the built fennrow-cli program on real folders, checked from outside.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "UCliTestFixture.h"
#include "core/URegistry.h"
#include "support/UReportTextReader.h"
#include "support/URewriteLeftovers.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

namespace fs = std::filesystem;

// Created times cannot be set on these volumes; the runs below leave them alone.
const std::vector<std::string> kNoCreated = {"--set", "CreatedDate=0", "--set", "CreatedTime=0"};

// The left list is taken by value, so a temporary is extended in place and the right list is
// appended after it. A braced list cannot be an operand, which is why callers spell out the vector
// type on the left.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(CliTest, SetsAttributesAndTimesOfAWholeTree) {
  // SubDir and ProcessFile send the run down into data and on to its files. The accessed time is
  // switched off, and kNoCreated does the same for the created time, so the modified time is the
  // one time the run sets.
  const TRun run = Run(std::vector<std::string>{"--set", "ReadOnly=1", "--set", "SubDir=1", "--set", "DateTime=1",
                                                "--set", "ModifiedValue=2024-01-02 03:04:05", "--set",
                                                "AccessedDate=0", "--set", "AccessedTime=0", "--set",
                                                "ProcessFile=1", "data"} +
                       kNoCreated);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("2 file(s) modified\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("0 folder(s) analysed\n"), std::string::npos) << run.Out;

  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  // The program reads its argument as local time, so the expected value goes through mktime as
  // well. Minus one lets the C library work out whether daylight saving applies on that date.
  local.tm_isdst = -1;
  const time_t expected = std::mktime(&local);
  for (const char* name : {"a.txt", "sub/b.txt"}) {
    SCOPED_TRACE(name);
    const struct stat st = Stat(Data(name));
    // The mask covers the write bits of owner, group and others: clearing the owner's bit alone
    // would not pass.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(st.st_mtim.tv_sec, expected);
  }
  // Folders were walked, not changed.
  EXPECT_NE(Stat(Data("sub")).st_mode & 0200, 0u);
}

TEST_F(CliTest, ASimulationWritesNothingAndPrintsTheRowsItWouldChange) {
  const struct stat before = Stat(Data("a.txt"));
  // Both changes would be visible on disk if the simulation wrote: ReadOnly in the mode bits and
  // NameList=30 as a rename from a.txt to A.txt.
  const TRun run = Run({"--simulate", "--details", "--set", "ReadOnly=1", "--set", "NameList=30", Data("a.txt")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const struct stat after = Stat(Data("a.txt"));
  EXPECT_EQ(after.st_mode, before.st_mode);
  // The nanosecond part also shows a write that falls within the same second as the first reading.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(fs::exists(Data("a.txt")));
  EXPECT_NE(run.Out.find("\nName - Before\tName - After\tFolder\tType\t"), std::string::npos) << run.Out;
  // The leading line end pins the match to the start of a row, and the tabs pin each value to its
  // own column: name before, name after, folder.
  EXPECT_NE(run.Out.find("\na.txt\tA.txt\t" + DataDir() + "\t"), std::string::npos) << run.Out;
  // The two neighbouring cells are the attributes before and after: nothing set, then R in the
  // first place.
  EXPECT_NE(run.Out.find("\tFile\t------\tR-----\t"), std::string::npos) << run.Out;
}

// A simulation that shows counts only lists its files' names and kinds and reads nothing more; it
// must count exactly as one that reads every item for its report rows.
TEST_F(CliTest, ASimulationCountsTheSameWhetherItReadsItsItemsOrNot) {
  // The tree mixes kinds that a name and kind listing could judge differently from a full read: a
  // real photo, text under a photo's extension, a pipe, a second hard link to a.txt, and symbolic
  // links to a file, to a folder and to nothing.
  fs::copy_file(test::TestDataDir() / "camera-jpeg" / "Canon_40D.jpg", Data("photo.jpg"));
  test::WriteFile(Data("sub/not-a-photo.jpg"), "text");
  ASSERT_EQ(::mkfifo(Data("sub/pipe.jpg").c_str(), 0644), 0);
  fs::create_hard_link(Data("a.txt"), Data("sub/a-again.txt"));
  fs::create_symlink("a.txt", Data("link-to-file"));
  fs::create_symlink("sub", Data("link-to-folder"));
  fs::create_symlink("missing", Data("dangling"));
  // Cuts out the counts between the two headings, because the rows printed with --details would
  // make the full outputs differ. If a heading is missing the whole output is returned, so the
  // comparison never passes on two empty strings.
  auto summary = [](const std::string& out) {
    const size_t from = out.find("Processing summary:");
    const size_t to = out.find("Selected files and folders");
    return from == std::string::npos || to == std::string::npos ? out : out.substr(from, to - from);
  };
  // The time is given once with a clock part and once as a bare date, so both forms of the
  // --modified argument must lead to equal counts.
  for (const char* when : {"2020-01-01 12:00:00", "2020-01-01"}) {
    SCOPED_TRACE(when);
    const std::vector<std::string> args = {"--simulate", "--recursive", "--modified", when, DataDir()};
    const TRun counted = Run(args);
    const TRun read = Run(std::vector<std::string>{"--details"} + args);
    ASSERT_EQ(counted.Status, 0) << counted.Out << counted.Err;
    ASSERT_EQ(read.Status, 0) << read.Out << read.Err;
    EXPECT_EQ(summary(counted.Out), summary(read.Out));
    // Equal summaries alone could both be wrong in the same way, so the count itself is pinned
    // too.
    EXPECT_NE(counted.Out.find("\n8 file(s) modified\n"), std::string::npos) << counted.Out;
  }
}

TEST_F(CliTest, AFailedItemGivesExitStatusOneAndItsReason) {
  // A created time that the volume cannot store fails the item, and its changes are rolled back.
  const TRun run = Run({"--details", "--set", "DateTime=1", "--set", "ReadOnly=1", "--set",
                        "CreatedValue=2001-01-01 00:00:00", Data("a.txt")});
  // Status 1 means that the run took place but an item failed; refused arguments give 2 instead.
  EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
  const std::string reason = "the volume cannot store the requested creation time";
  // The reason is expected in three places: in a message of its own with the full path, in a
  // closing line that counts the items sharing it, and in the failure table as name, folder and
  // reason.
  EXPECT_NE(run.Out.find("\n\n" + Data("a.txt") + " failed: " + reason + "\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("1 file(s) failed\n"), std::string::npos);
  EXPECT_NE(run.Out.find("\n1 item(s) failed because their volume cannot store the requested creation time"),
            std::string::npos);
  EXPECT_NE(run.Out.find("\nName\tFolder\tReason\na.txt\t" + DataDir() + "\t" + reason + "\n"),
            std::string::npos)
      << run.Out;
  // ReadOnly=1 was requested in the same run, so an owner write bit that is still set shows that
  // the item was not left half changed.
  EXPECT_NE(Stat(Data("a.txt")).st_mode & 0200, 0u);
}

TEST_F(CliTest, ChangesAFileWhoseNameHoldsABar) {
  test::WriteFile(Data("a|b.txt"), "x");
  // A bar is legal in a file name here. If arguments were split at it, a|b.txt would turn into a
  // and b.txt and neither would be found. The missing path carries a bar as well, and the warning
  // must repeat it whole.
  const TRun run = Run({"--set", "ReadOnly=1", Data("a|b.txt"), Data("missing|file")});
  // A path that does not exist is only skipped with a warning; it does not raise the exit status
  // as a failed item does.
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Err.find("no such file or folder, skipped: " + Data("missing|file")), std::string::npos);
  EXPECT_NE(run.Out.find("1 file(s) modified\n"), std::string::npos) << run.Out;
  EXPECT_EQ(Stat(Data("a|b.txt")).st_mode & 0222, 0u);
}

TEST_F(CliTest, RefusesBadArgumentsWithStatusTwoBeforeTouchingAnything) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each case pairs a command line with a part of the message it must cause: unknown field, value
  // outside the accepted codes, impossible month, missing value, unknown option, empty selection,
  // and an export target that is not a folder.
  const Case cases[] = {
      {{"--set", "ReadOnlyy=1", "data"}, "unknown field \"ReadOnlyy\""},
      {{"--set", "ReadOnly=5", "data"}, "field \"ReadOnly\" accepts 0 (clear), 1 (set) or 2"},
      {{"--set", "ModifiedValue=2024-13-01 00:00:00", "data"}, "yyyy-mm-dd hh:nn:ss"},
      {{"--set", "NameList=29", "data"}, "one of 0, 30, 31"},
      {{"--set", "ReadOnly", "data"}, "NAME=VALUE"},
      {{"--frobnicate", "data"}, "unknown option --frobnicate"},
      {{"--simulate"}, "no file or folder given"},
      {{"--export", "nowhere", "data"}, "not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const TRun run = Run(c.args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
    // Refusals go to the error stream alone, so a caller that reads standard output never mistakes
    // one for a report.
    EXPECT_TRUE(run.Out.empty());
  }
  // These two checks come after all the cases, so one refused run that stored a profile or changed
  // the file is enough to fail them.
  EXPECT_FALSE(fs::exists(m_Dir.Child("config/Fennrow/registry.reg")));
  EXPECT_NE(Stat(Data("a.txt")).st_mode & 0200, 0u);
}

TEST_F(CliTest, ExportsTheReportsWithOneStamp) {
  fs::create_directories(m_Dir.Path() / "reports");
  const TRun run = Run({"--simulate", "--details", "--set", "Hidden=1", "--export", "reports", "data"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(m_Dir.Path() / "reports")) names.push_back(entry.path().filename());
  // A directory iterator promises no order. After sorting, Success comes before Summary, because c
  // sorts before m once the shared stamp and "FW Su" have been passed.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);  // no failures: no failure report
  // The stamp is whatever precedes the first " - " in one name. Building the other name from it
  // proves that both reports carry the same stamp without knowing the time of the run.
  const std::string stamp = names[0].substr(0, names[0].find(" - "));
  EXPECT_EQ(names[0], stamp + " - FW Success.txt");
  EXPECT_EQ(names[1], stamp + " - FW Summary.txt");
  EXPECT_NE(run.Err.find("The following reports were generated:\n\n" + stamp + " - FW Summary.txt\n" + stamp +
                         " - FW Success.txt\nin folder " + m_Dir.Child("reports")),
            std::string::npos)
      << run.Err;

  // The printed rows are the exported rows, with the reason after them.
  const std::string success = test::ReadFile((m_Dir.Path() / "reports" / names[0]).string());
  // The selected folder is its own item: its name is data before and after, and the folder cell
  // holds its parent.
  const std::string row = "data\tdata\t" + m_Dir.Str() + "\tFolder\t";
  const size_t at = success.find(row);
  ASSERT_NE(at, std::string::npos) << success;
  const std::string line = success.substr(at, success.find("\r\n", at) - at);
  // A printed row has one more cell than an exported one, the reason. Nothing failed, so that cell
  // is empty and the line ends in a tab.
  EXPECT_NE(run.Out.find(line + "\t\n"), std::string::npos);
  const std::string summary = test::ReadFile((m_Dir.Path() / "reports" / names[1]).string());
  // Searching backwards from position 0 can only match at the very start, which makes this a test
  // for how the report begins.
  EXPECT_EQ(summary.rfind("# Fennrow - FW Summary.txt\r\n# Start Date ", 0), 0u);
  EXPECT_NE(summary.find("\r\nSelected files and folders\r\n\r\n" + DataDir() + "\r\n"),
            std::string::npos);
}

// The lines of a block of rows: from the caption line that starts with `caption` to the next empty line.
std::vector<std::string> RowLines(const std::string& text, const std::string& lineEnd, const std::string& caption) {
  std::vector<std::string> lines;
  // Putting the line end in front of the caption accepts it only at the start of a line, so the
  // same words inside a cell do not match.
  size_t at = text.find(lineEnd + caption);
  if (at == std::string::npos) return lines;
  // Steps over the line end before the caption, then over the one that closes it. For
  // "x\nName\ta\nb\n\n" with caption "Name", the match is at 1, the caption line ends at 8 and
  // reading starts at 9, giving the single line "b".
  at = text.find(lineEnd, at + lineEnd.size()) + lineEnd.size();
  while (at < text.size()) {
    const size_t end = text.find(lineEnd, at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // An empty line closes the block; rows cannot be empty because their cells are joined by tabs.
    if (line.empty()) break;
    lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + lineEnd.size();
  }
  return lines;
}

TEST_F(CliTest, NamesWithTabsLineEndsBackslashesAndBadUtf8ReadBackExactly) {
  const std::string folder = Data("we\nird\tfolder");
  // The second name tries to forge a row of its own with a line end and tabs. In the fourth, FF
  // never occurs in UTF-8 and C3 needs a continuation byte, which the bracket is not.
  const std::vector<std::string> names = {"tab\there.jpg", "INJECTED.jpg\r\nC:\\evil\tFile\t------",
                                          "back\\slash", "bad\xFF\xC3(utf8", "plain.txt"};
  fs::create_directories(folder);
  for (const std::string& name : names) test::WriteFile(folder + "/" + name, "x");
  fs::create_directories(m_Dir.Path() / "reports");
  const TRun run = Run({"--simulate", "--details", "--set", "Hidden=1", "--set", "SubDir=1", "--set",
                        "ProcessFile=1", "--export", "reports", folder});
  ASSERT_EQ(run.Status, 0) << run.Err;

  std::string success;
  for (const auto& entry : fs::directory_iterator(m_Dir.Path() / "reports")) {
    // The export folder holds the summary as well, and only the success report contains the item
    // rows.
    if (entry.path().filename().string().find("FW Success") != std::string::npos) success = test::ReadFile(entry.path());
  }
  struct Source {
    const char* Name;
    std::vector<std::string> Lines;
    size_t Cells;
  };
  // Standard output ends its lines with \n and exported files with \r\n, so each source is split
  // by its own line end.
  const Source sources[] = {{"--details", RowLines(run.Out, "\n", "Name - Before\t"), 15},  // the reason last
                            {"export", RowLines(success, "\r\n", "Name - Before\t"), 14}};
  for (const Source& source : sources) {
    SCOPED_TRACE(source.Name);
    std::vector<std::string> got;
    for (const std::string& line : source.Lines) {
      std::vector<std::string> cells;
      ASSERT_TRUE(test::ReadReportCells(line, cells)) << line;
      // A tab or line end that was printed raw would split a row or add cells, so the exact count
      // catches it before the cells are compared.
      ASSERT_EQ(cells.size(), source.Cells) << line;
      EXPECT_EQ(cells[2], folder);
      EXPECT_EQ(cells[0], cells[1]);
      got.push_back(cells[0]);
    }
    std::vector<std::string> want = names;
    // Rows may come in any order, so both lists are sorted. The comparison also fails when
    // RowLines found no rows, since the loop above would then have checked nothing.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
  // The summary names the selection in the same form.
  const std::string selected = "\nSelected files and folders\n\n";
  const size_t at = run.Out.find(selected);
  ASSERT_NE(at, std::string::npos) << run.Out;
  const size_t start = at + selected.size();
  std::string item;
  // The line is cut at the first raw \n. The folder's own name holds one, so the text only
  // unescapes back to the full path if that line end was written in escaped form.
  ASSERT_TRUE(test::UnescapeReportText(run.Out.substr(start, run.Out.find('\n', start) - start), item));
  EXPECT_EQ(item, folder);
}

TEST_F(CliTest, SavesTheProfileAndStartsFromItWithSaved) {
  // The spaces around the pattern are deliberate: the stored List0 must come back without them.
  // The run is a simulation, yet --save still stores the profile.
  ASSERT_EQ(Run({"--simulate", "--save", "--set", "Archive=0", "--pattern", " *.tmp ", "data"}).Status, 0);
  TRegistryStore registry = Registry();
  // Starts at a value the run does not store, so the later check for 0 cannot pass on an untouched
  // variable.
  uint32_t archive = 9;
  ASSERT_EQ(registry.ReadDWord("Software\\Fennrow\\Properties", "Archive", archive), regerr::Success);
  EXPECT_EQ(archive, 0u);
  std::string pattern;
  ASSERT_EQ(registry.ReadString("Software\\Fennrow\\Properties\\List", "List0", pattern), regerr::Success);
  EXPECT_EQ(pattern, "*.tmp");
  std::string version;
  ASSERT_EQ(registry.ReadString("Software\\Fennrow", "Version", version), regerr::Success);
  EXPECT_EQ(version, "11.51");

  // The stored profile excludes *.tmp once its filter is on; defaults know no pattern.
  test::WriteFile(Data("c.tmp"), "");
  // The filter is switched on directly in the store, so the next run can learn of it only by
  // reading the profile.
  ASSERT_EQ(registry.WriteDWord("Software\\Fennrow\\Properties", "!Name", 1), regerr::Success);
  const TRun saved = Run({"--saved", "--simulate", Data("c.tmp")});
  EXPECT_NE(saved.Out.find("1 file(s) excluded\n"), std::string::npos) << saved.Out;
  // The same command without --saved must ignore the stored profile, although the pattern and its
  // switch are still there.
  const TRun fresh = Run({"--simulate", Data("c.tmp")});
  EXPECT_NE(fresh.Out.find("0 file(s) excluded\n"), std::string::npos) << fresh.Out;
}

TEST_F(CliTest, ARunWithoutSaveWritesNoSettingsFile) {
  ASSERT_EQ(Run({"--simulate", "--set", "Hidden=1", "data"}).Status, 0);
  ASSERT_EQ(Run({"--set", "Archive=1", Data("a.txt")}).Status, 0);
  // The config folder must have no entries at all, so even an empty Fennrow folder would fail
  // this.
  EXPECT_TRUE(fs::is_empty(m_Dir.Path() / "config"));
}

TEST_F(CliTest, SavedOverAStoreItCannotReadSaysSoAndChangesNothing) {
  fs::create_directories(m_Dir.Path() / "config" / "Fennrow");
  const std::string store = m_Dir.Child("config/Fennrow/registry.reg");
  struct Case {
    const char* Name;
    bool Damaged;  // else unreadable: a folder where the file belongs
    bool Simulate;
    int Status;
    const char* Says;
  };
  const Case cases[] = {
      {"damaged", true, false, 1, "; nothing was changed\n"},
      {"damaged, simulated", true, true, 0, "; the simulation uses the default profile\n"},
      {"unreadable", false, false, 1, "; the file was left as it is; nothing was changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from an empty settings folder; otherwise the store set aside by a damaged
    // case would still lie there in the next one.
    fs::remove_all(m_Dir.Path() / "config" / "Fennrow");
    fs::create_directories(m_Dir.Path() / "config" / "Fennrow");
    if (c.Damaged) {
      test::WriteFile(store, "not a registry file");
    } else {
      // A folder under the store's name exists but cannot be read as a file, and this holds for
      // root too, unlike taking away permissions.
      fs::create_directory(store);
    }
    std::vector<std::string> args = {"--saved", "--set", "ReadOnly=1", Data("a.txt")};
    if (c.Simulate) args.insert(args.begin(), "--simulate");
    const TRun run = Run(args);
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    EXPECT_NE(run.Err.find("fennrow-cli: the stored profile could not be read: "), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    EXPECT_NE(Stat(Data("a.txt")).st_mode & 0200, 0u);
    if (c.Damaged) {
      // The message names the file the damaged store was set aside as.
      const std::string prefix = "set aside as ";
      const size_t at = run.Err.find(prefix);
      ASSERT_NE(at, std::string::npos) << run.Err;
      // The path runs from the end of the prefix to the next semicolon: "set aside as X; nothing
      // was changed" yields X.
      const std::string aside = run.Err.substr(at + prefix.size(), run.Err.find(';', at) - at - prefix.size());
      EXPECT_EQ(test::ReadFile(aside), "not a registry file");
    }
    // A real run stops before it reports anything, while a simulation goes on with the default
    // profile and prints its result.
    EXPECT_EQ(run.Out.empty(), !c.Simulate);
  }
}

TEST_F(CliTest, AReadOnlyConfigFolderDoesNotStopARun) {
  // Leaves a stored profile behind, so that --saved has something to read once the folder is
  // closed for writing.
  ASSERT_EQ(Run({"--simulate", "--save", "--set", "Archive=0", "data"}).Status, 0);
  const std::string config = m_Dir.Child("config");
  // Root writes through permission bits: a read-only bind mount holds for everyone.
  bool mounted = false;
  if (::geteuid() == 0) {
    mounted = ::mount(config.c_str(), config.c_str(), nullptr, MS_BIND, nullptr) == 0;
    // It takes two calls because Linux does not reliably apply the read-only flag while creating a
    // bind mount; the remount sets it. If the remount fails, the bind mount is undone before the
    // test is skipped.
    if (!mounted || ::mount(nullptr, config.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      if (mounted) (void)::umount(config.c_str());
      GTEST_SKIP() << "cannot mount the config folder read-only";
    }
  } else {
    // Read and search permission remain, so the profile can still be opened, but nothing can be
    // created or replaced in either folder.
    fs::permissions(config + "/Fennrow", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_exec);
  }
  // Both runs happen while the folder is closed, but their results are checked only after it is
  // opened again, so a failed check cannot leave a mount or locked folders behind.
  const TRun saved = Run({"--saved", "--set", "ReadOnly=1", Data("a.txt")});
  const TRun save = Run({"--simulate", "--save", "data"});
  if (mounted) {
    EXPECT_EQ(::umount(config.c_str()), 0);
  } else {
    fs::permissions(config, fs::perms::owner_all);
    fs::permissions(config + "/Fennrow", fs::perms::owner_all);
  }
  EXPECT_EQ(saved.Status, 0) << saved.Err;
  EXPECT_EQ(Stat(Data("a.txt")).st_mode & 0222, 0u);
  // Here saving was asked for, so failing to do it counts as an error even though the simulation
  // itself could run.
  EXPECT_EQ(save.Status, 1);
  EXPECT_NE(save.Err.find("the profile could not be saved"), std::string::npos) << save.Err;
}

TEST_F(CliTest, ConcurrentSavesLeaveExactlyOneWritersProfile) {
  constexpr int kWriters = 20;
  std::string script = "cd " + Quote(m_Dir.Str());
  // Each writer stores a set that identifies it: its number as OffsetDay, the same number in the
  // export path, and one to three patterns. Writer 5 has 5 % 3 = 2 and so stores w5-0, w5-1 and
  // w5-2. The differing lengths expose list entries left over from another writer.
  for (int w = 0; w < kWriters; ++w) {
    std::vector<std::string> args = {"--simulate", "--save", "--set", "OffsetDay=" + std::to_string(w),
                                     "--set", "ExportLocation=/reports/" + std::to_string(w)};
    for (int k = 0; k <= w % 3; ++k) {
      args.push_back("--pattern");
      args.push_back("w" + std::to_string(w) + "-" + std::to_string(k));
    }
    args.push_back(Data("a.txt"));
    script += " & " + Command(args, "out" + std::to_string(w) + ".txt", "err" + std::to_string(w) + ".txt");
  }
  // The store may be read only when all writers have ended, so the shell waits for its background
  // jobs.
  script += " & wait";
  ASSERT_EQ(std::system(("sh -c " + Quote(script)).c_str()), 0);
  for (int w = 0; w < kWriters; ++w) {
    // A wait without operands returns 0 whatever the jobs returned, so the shell's status says
    // nothing about single writers; their error output does.
    EXPECT_EQ(test::ReadFile(m_Dir.Child("err" + std::to_string(w) + ".txt")), "") << w;
  }

  TRegistryStore registry = Registry();
  uint32_t day = 99;
  ASSERT_EQ(registry.ReadDWord("Software\\Fennrow\\Properties", "OffsetDay", day), regerr::Success);
  // OffsetDay names the winner, whichever it was, and everything below is derived from it. The
  // start value 99 lies outside the writers' numbers 0 to 19, so it cannot pass for one.
  ASSERT_LT(day, static_cast<uint32_t>(kWriters));
  const std::string writer = std::to_string(day);
  std::string location;
  ASSERT_EQ(registry.ReadString("Software\\Fennrow\\Settings", "ExportLocation", location), regerr::Success);
  // This value lives under another key than OffsetDay, so a mix of two writers' saves across keys
  // would show here.
  EXPECT_EQ(location, "/reports/" + writer);
  std::vector<std::string> names, patterns;
  ASSERT_EQ(registry.EnumValues("Software\\Fennrow\\Properties\\List", names), regerr::Success);
  // A writer stores at most List0 to List2, so sorting the names as text also puts them in number
  // order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string text;
    ASSERT_EQ(registry.ReadString("Software\\Fennrow\\Properties\\List", name, text), regerr::Success);
    patterns.push_back(name + "=" + text);
  }
  std::vector<std::string> expected;
  // Rebuilds the winner's list by the rule used when the commands were made. With day 4, 4 % 3 = 1
  // gives List0=w4-0 and List1=w4-1; a missing or extra entry makes the lists differ.
  for (int k = 0; k <= static_cast<int>(day) % 3; ++k) {
    expected.push_back("List" + std::to_string(k) + "=w" + writer + "-" + std::to_string(k));
  }
  EXPECT_EQ(patterns, expected);
}

TEST_F(CliTest, WritesTheDebugLogWhenItIsSwitchedOn) {
  fs::create_directories(m_Dir.Path() / "config" / "Fennrow");
  TRegistryStore registry = Registry();
  // The switch is set in the store before the program starts, and the run below is given no option
  // for it or for the saved profile.
  ASSERT_EQ(registry.WriteDWord("Software\\Fennrow", "DebugEnabled", 1), regerr::Success);
  ASSERT_EQ(Run({"--simulate", "data"}).Status, 0);
  const std::string log = test::ReadFile(m_Dir.Child("temp/Fennrow/fwmain-debug.txt"));
  EXPECT_NE(log.find("new instance started"), std::string::npos);
  EXPECT_NE(log.find("ProcessSelection: Processing coordinator starting"), std::string::npos);
  // Without SubDir and ProcessFile the selected folder is the only item, hence one folder and no
  // files.
  EXPECT_NE(log.find("LogInformation: Processing ended: file success=0, file failed=0, folder success=1"), std::string::npos) << log;
  EXPECT_NE(log.find("DebugLogFinalize: Debug logging finalized"), std::string::npos);
}

TEST_F(CliTest, DocumentsItselfAndItsFields) {
  const TRun help = Run({"--help"});
  EXPECT_EQ(help.Status, 0);
  for (const char* option : {"--saved", "--set NAME=VALUE", "--pattern LINE", "--simulate", "--save", "--details",
                             "--export DIR", "Exit status"}) {
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  }
  const TRun fields = Run({"--list-fields"});
  // Pins the layout for a field with fixed codes: the default with its meaning, then a line per
  // code with its description and the word accepted in its place.
  EXPECT_NE(fields.Out.find("  !SizeList: one of the codes below, or its word; default 70 (between)\n"
                            "    70 Size between  between\n"),
            std::string::npos)
      << fields.Out;
  EXPECT_NE(fields.Out.find("  ModifiedValue: a local date-time as yyyy-mm-dd hh:nn:ss; default now (the start time)\n"),
            std::string::npos);
}

// What an interrupted photo rewrite left in a tree: a torn photo with its record and backup in a
// sub-folder, an unused temporary file beside a photo.
TEST_F(CliTest, RecoverRepairsTheRewritesAnInterruptedRunLeftAndTouchesNothingElse) {
  test::WriteFile(Data("sub/torn.jpg"), "old photo");
  test::WriteRewriteLeftovers(Data("sub"), "torn.jpg", "old photo", "new photo, longer");
  // The final content is just the beginning of "new photo, longer", so the photo matches neither
  // its old nor its complete new state and has to come back from the backup.
  test::WriteFile(Data("sub/torn.jpg"), "new photo");
  test::WriteFile(Data(".a.txt.fw-0a1b2c3d.tmp"), "new a");
  const struct stat before = Stat(Data("a.txt"));

  TRun run = Run({"--recover", "data"});
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("data/sub/torn.jpg: torn by an interrupted rewrite; restored from its backup\n"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("data/.a.txt.fw-0a1b2c3d.tmp: a leftover of an interrupted rewrite; removed\n"),
            std::string::npos)
      << run.Out;
  EXPECT_EQ(test::ReadFile(Data("sub/torn.jpg")), "old photo");
  EXPECT_TRUE(test::LeftoversIn(DataDir()).empty());
  // The unused temporary file belongs beside a.txt, but removing it must not write to a.txt
  // itself.
  EXPECT_EQ(Stat(Data("a.txt")).st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // The first recovery cleared everything, so this one finds nothing, and that is a success with
  // status 0.
  run = Run({"--recover", Data("a.txt")});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "No interrupted photo rewrites found.\n");

  // What cannot be told safe stays, and says so in the exit status.
  const std::string notes = "my notes";
  test::WriteRewriteLeftovers(Data("sub"), "torn.jpg", "old photo", "new", &notes);
  run = Run({"--recover", "data"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find(": not a rewrite record\n"), std::string::npos) << run.Out;
  // A record that cannot be recognised gives no ground for repairing or deleting, so all three
  // leftovers must still be there.
  EXPECT_EQ(test::LeftoversIn(DataDir()).size(), 3u);
}

// A run never takes a rewrite's leftovers for items; a simulation leaves them, a run repairs.
TEST_F(CliTest, ARunPassesOverTheLeftoversOfARewriteAndRepairsThem) {
  test::WriteFile(Data(".a.txt.fw-0a1b2c3d.tmp"), "new a");
  // The same arguments serve the simulation and the real run, so the two differ only in
  // --simulate.
  const std::vector<std::string> archive = {"--details",     "--set", "SubDir=1",  "--set",
                                            "ProcessFile=1", "--set", "Archive=1", "data"};
  TRun run = Run(std::vector<std::string>{"--simulate"} + archive);
  EXPECT_EQ(run.Status, 0) << run.Err;
  // With --details each item would print a row with its name, so the leftover's name may not
  // appear anywhere in the output.
  EXPECT_EQ(run.Out.find(".fw-"), std::string::npos) << run.Out;
  EXPECT_EQ(test::LeftoversIn(DataDir()).size(), 1u);
  run = Run(archive);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out.find(".fw-"), std::string::npos) << run.Out;
  // The two files are a.txt and sub/b.txt; taking the leftover for an item would make the count
  // three.
  EXPECT_NE(run.Out.find("2 file(s) modified\n"), std::string::npos) << run.Out;
  EXPECT_TRUE(test::LeftoversIn(DataDir()).empty());
}

}  // namespace
}  // namespace fennrow
