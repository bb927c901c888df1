#include "engine/UProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include "app/UAppContext.h"
#include "core/UExceptions.h"
#include "engine/TProcessFixtures.h"
#include "report/UReportRows.h"
#include "support/UFaultyFileSystem.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::Snapshot;
using test::TItemSnapshot;
using test::TLogCapture;
using test::TTempDir;

// A small tree: root/{f1, f2, sub/{g1, g2, deeper/{h}}}.
class TProcessRun : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* d : {"root", "root/sub", "root/sub/deeper"}) std::filesystem::create_directory(P(d));
    for (const char* f : {"root/f1", "root/f2", "root/sub/g1", "root/sub/g2", "root/sub/deeper/h"}) {
      test::MakeFile(P(f));
    }
    for (const char* d : {"root/sub/deeper", "root/sub", "root"}) test::SetTimesNs(P(d), {1000, 7}, {2000, 9});
  }
  std::string P(const std::string& name) const { return Dir.Child(name); }
  std::vector<std::string> AllItems() const {
    return {P("root"), P("root/f1"), P("root/f2"), P("root/sub"), P("root/sub/g1"),
            P("root/sub/g2"), P("root/sub/deeper"), P("root/sub/deeper/h")};
  }
  std::map<std::string, TItemSnapshot> SnapshotAll() const {
    std::map<std::string, TItemSnapshot> result;
    for (const auto& p : AllItems()) result[p] = Snapshot(p);
    return result;
  }
  int ChangedCount(TDateTime requested) const {
    int n = 0;
    for (const auto& p : AllItems()) n += Snapshot(p).Modified.Seconds == test::UnixOfLocal(requested);
    return n;
  }

  TTempDir Dir;
  TLogCapture Log;
  TAppContext Context;
  const TDateTime Requested = EncodeDateTime(2020, 2, 29, 23, 59, 58);
};

TEST(TProcessSelection, RequiresAContext) {
  try {
    ProcessSelection(nullptr);
    FAIL() << "no error";
  } catch (const EArgument& e) {
    EXPECT_STREQ(e.what(), "ProcessSelection requires an application context");
  }
}

TEST_F(TProcessRun, ChangesTheWholeTreeOnceAndReportsTheRunStates) {
  std::vector<TRunState> states;
  Context.OnProgress = [&](const TCurrentItemTexts&, TRunState state) { states.push_back(state); };
  test::Select(Context, {P("root")});
  Context.Profile.SubDir = true;
  test::RequestModified(Context.Profile, Requested);
  ProcessSelection(&Context);
  EXPECT_EQ(Context.RunState, TRunState::Finished);
  EXPECT_EQ(Context.Result.FilesSucceeded, 5);
  EXPECT_EQ(Context.Result.FoldersSucceeded, 3);
  EXPECT_EQ(Context.Result.FilesFailed + Context.Result.FoldersFailed, 0);
  EXPECT_EQ(ChangedCount(Requested), 8);
  ASSERT_EQ(states.size(), 10u);
  EXPECT_EQ(states.front(), TRunState::Prepared);
  EXPECT_EQ(states[1], TRunState::Processing);
  EXPECT_EQ(states.back(), TRunState::Finishing);
  EXPECT_TRUE(Log.Contains("ProcessSelection: Processing coordinator finished successfully"));
}

TEST_F(TProcessRun, SkipsSelectionItemsCoveredByARecursiveRoot) {
  struct TCase {
    std::vector<std::string> Selection;
    bool SubDir;
    std::vector<bool> Covered;
  };
  std::filesystem::create_directory(P("ro"));  // "ro" is no ancestor of "root"
  const TCase cases[] = {
      {{P("root"), P("root/sub"), P("root/f1")}, true, {false, true, true}},
      {{P("root/sub/deeper"), P("root/sub")}, true, {true, false}},
      {{P("ro"), P("root")}, true, {false, false}},
      {{P("root/f1"), P("root/f2")}, true, {false, false}},
      {{P("root"), P("root/sub")}, false, {false, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Selection.front() + " SubDir=" + std::to_string(c.SubDir));
    test::Select(Context, c.Selection);
    Context.Profile.SubDir = c.SubDir;
    EXPECT_EQ(CoveredSelectionItems(Context), c.Covered);
  }

  test::Select(Context, {P("root"), P("root/sub")});
  Context.Profile.SubDir = true;
  test::RequestModified(Context.Profile, Requested);
  ProcessSelection(&Context);
  EXPECT_EQ(Context.Result.FilesSucceeded + Context.Result.FoldersSucceeded, 8);
  EXPECT_TRUE(Log.Contains("Skipping selection item covered by a recursive root: " + P("root/sub")));
}

TEST_F(TProcessRun, LeavesEveryByteAndTimeUntouchedInSimulation) {
  test::MakeReadOnly(P("root/f1"));
  auto before = SnapshotAll();
  test::Select(Context, {P("root")});
  Context.Profile.SubDir = true;
  Context.Profile.Simulation = true;
  Context.Profile.Hidden = AttrSet;
  Context.Profile.NameList = Code(TNameCode::NameUpper);
  test::RequestModified(Context.Profile, Requested);
  ProcessSelection(&Context);
  EXPECT_EQ(SnapshotAll(), before);
  EXPECT_EQ(Context.Result.FilesSucceeded + Context.Result.FoldersSucceeded, 8);
  EXPECT_TRUE(Log.Contains("Disk write suppressed by simulation/safety mode: " + P("root/f1")));
}

// A photo is read for the selection's information and for every item, also one that is not
// written: neither a simulation nor a filtered-out photo may leave a new access time behind.
TEST_F(TProcessRun, LeavesTheAccessTimesOfPhotosAndFoldersItDoesNotWrite) {
  const std::filesystem::path camera = test::TestDataDir() / "camera-jpeg";
  const std::vector<std::string> photos = {P("root/a.jpg"), P("root/sub/b.jpg"), P("root/sub/deeper/c.jpg")};
  std::filesystem::copy_file(camera / "Canon_40D.jpg", photos[0]);
  std::filesystem::copy_file(camera / "Nikon_D70.jpg", photos[1]);
  std::filesystem::copy_file(camera / "Kodak_CX7530.jpg", photos[2]);
  const std::vector<std::string> folders = {P("root"), P("root/sub"), P("root/sub/deeper")};
  auto accessed = [](const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_atim.tv_sec;
  };
  struct TCase {
    const char* what;
    bool simulation;
  };
  for (const TCase c : {TCase{"simulation", true}, TCase{"photos filtered out", false}}) {
    SCOPED_TRACE(c.what);
    // Older than the modified time: relatime would update it on the next read.
    for (const auto& p : photos) test::SetTimesNs(p, {1000000000, 0}, {1400000000, 0});
    for (const auto& p : folders) test::SetTimesNs(p, {1000000000, 0}, {1400000000, 0});
    TAppContext context;
    test::Select(context, {P("root"), photos[0]});
    context.Profile.SubDir = true;
    context.Profile.Simulation = c.simulation;
    test::RequestModified(context.Profile, Requested);
    if (!c.simulation) {
      context.Profile.NameFilter.Enabled = true;
      context.Profile.NameFilter.Include = true;  // everything except the patterns
      context.Profile.NameFilter.Patterns = {"*.jpg"};
    }
    ProcessSelection(&context);
    EXPECT_EQ(context.Result.FilesFailed + context.Result.FoldersFailed, 0);
    EXPECT_EQ(context.Result.FilesSucceeded, c.simulation ? 8 : 5);
    for (const auto& p : photos) EXPECT_EQ(accessed(p), 1000000000) << p;
    if (c.simulation) {
      for (const auto& p : folders) EXPECT_EQ(accessed(p), 1000000000) << p;
    }
  }
  EXPECT_EQ(Snapshot(photos[1]).Modified.Seconds, 1400000000);
}

// A run that changes times only and shows no attribute columns leaves the attribute marks kept
// apart from the permission bits unread: nothing of it, a rollback included, may write them back.
TEST_F(TProcessRun, KeepsEveryAttributeMarkInATimeRunThatShowsNamesOnly) {
  for (const char* item : {"root/f1", "root/f2", "root/sub"}) {
    if (::setxattr(P(item).c_str(), "user.DOSATTRIB", "0x2", 3, 0) != 0) GTEST_SKIP() << "no user xattrs here";
  }
  test::MakeReadOnly(P("root/f2"));
  test::TFaultyFileSystem fs;
  for (const char* failing : {"root/f1", "root/sub"}) fs.FailPath(test::EFsOp::SetTimes, P(failing));
  Context.SetFileSystem(&fs);
  Context.OnProgress = [&](const TCurrentItemTexts&, TRunState state) {
    if (state == TRunState::Prepared) Context.CurrentDetail = TItemTextDetail::Names;
  };
  test::Select(Context, {P("root")});
  Context.Profile.SubDir = true;
  test::RequestModified(Context.Profile, Requested);
  const auto before = SnapshotAll();
  ProcessSelection(&Context);
  EXPECT_EQ(Context.Result.FilesFailed + Context.Result.FoldersFailed, 2);
  for (const char* failing : {"root/f1", "root/sub"}) EXPECT_EQ(Snapshot(P(failing)), before.at(P(failing)));
  TItemSnapshot f2 = Snapshot(P("root/f2"));
  EXPECT_EQ(f2.Modified.Seconds, test::UnixOfLocal(Requested));
  EXPECT_EQ(f2.Mode, before.at(P("root/f2")).Mode);
  EXPECT_EQ(f2.Xattrs, before.at(P("root/f2")).Xattrs);
}

TEST_F(TProcessRun, ReportsARenamedFolderUnderItsOldAndItsNewName) {
  std::filesystem::create_directory(P("ABC"));
  test::MakeFile(P("ABC/x.txt"));
  TReportRows report;
  Context.OnProgress = [&](const TCurrentItemTexts& row, TRunState state) { report.ReportProgress(row, state); };
  test::Select(Context, {P("ABC")});
  Context.Profile.SubDir = true;
  Context.Profile.NameList = Code(TNameCode::NameLower);
  ProcessSelection(&Context);
  ASSERT_TRUE(std::filesystem::is_directory(P("abc")));
  ASSERT_EQ(report.SuccessCount(), 2u);
  auto cell = [&](size_t row, TSuccessColumn column) { return report.SuccessText(row, static_cast<int>(column)); };
  // The folder comes after its file.
  EXPECT_EQ(cell(0, TSuccessColumn::NameBefore), "x.txt");
  EXPECT_EQ(cell(0, TSuccessColumn::Folder), P("ABC"));
  EXPECT_EQ(cell(1, TSuccessColumn::NameBefore), "ABC");
  EXPECT_EQ(cell(1, TSuccessColumn::NameAfter), "abc");
  EXPECT_EQ(cell(1, TSuccessColumn::Folder), Dir.Str());
  EXPECT_EQ(cell(1, TSuccessColumn::Type), "Folder");
}

TEST_F(TProcessRun, CountsASelectionItemThatVanishedAsOneFailure) {
  std::vector<TCurrentItemTexts> rows;
  Context.OnProgress = [&](const TCurrentItemTexts& row, TRunState) { rows.push_back(row); };
  test::Select(Context, {P("root/f1"), P("root/f2")});
  std::filesystem::remove(P("root/f1"));
  test::RequestModified(Context.Profile, Requested);
  ProcessSelection(&Context);
  EXPECT_EQ(Context.Result.FilesFailed, 1);
  EXPECT_EQ(Context.Result.FilesSucceeded, 1);
  EXPECT_TRUE(Log.Contains("ProcessPath: WARNING Item disappeared before processing: " + P("root/f1")));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1].Folder, P("root"));
  EXPECT_EQ(rows[1].NameBefore, "f1");
  EXPECT_FALSE(rows[1].Success);
}

// Every place where the run lets the window handle messages is a place where Cancel may have
// been pressed: the run must stop there, and what it counted must be exactly what it changed.
TEST_F(TProcessRun, StopsAtEveryCancellationCheckPoint) {
  test::Select(Context, {P("root"), P("root/f1")});
  Context.Profile.SubDir = true;
  test::RequestModified(Context.Profile, Requested);
  int calls = 0;
  Context.OnProcessMessages = [&] { ++calls; };
  Context.Profile.Simulation = true;
  ProcessSelection(&Context);
  const int total = calls;
  ASSERT_GT(total, 10);
  Context.Profile.Simulation = false;

  int previous = 0;
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE("cancel at call " + std::to_string(n));
    TearDown();
    std::filesystem::remove_all(P("root"));
    SetUp();
    int seen = 0;
    Context.OnProcessMessages = [&] {
      if (++seen == n) Context.RunState = TRunState::CancelRequested;
    };
    ProcessSelection(&Context);
    EXPECT_EQ(Context.RunState, TRunState::FinishedCancelled);
    EXPECT_TRUE(Context.Result.Cancelled);
    EXPECT_EQ(seen, n) << "the run went on after the cancellation";
    int counted = Context.Result.FilesSucceeded + Context.Result.FoldersSucceeded;
    EXPECT_EQ(ChangedCount(Requested), counted);
    EXPECT_GE(counted, previous);
    previous = counted;
    if (n == 1) {
      EXPECT_EQ(counted, 0);
    }
  }
  EXPECT_EQ(previous, 8);
}

// Photo dates are read ahead of each file's turn; what the reader said of a file is still logged
// at that file's turn, between its reading lines.
TEST_F(TProcessRun, ReadsPhotoDatesAheadAndLogsEachFileAtItsTurn) {
  std::filesystem::create_directory(P("photos"));
  std::filesystem::copy_file(test::CameraJpegDir() / "Canon_40D.jpg", P("photos/a.jpg"));
  test::WriteFile(P("photos/b.jpg"), "not a photo");
  for (int i = 0; i < 50; ++i) test::MakeFile(P("photos/f" + std::to_string(i)));
  Context.Profile.SubDir = true;
  Context.Profile.Simulation = true;
  test::RequestModified(Context.Profile, EncodeDateTime(2019, 3, 1));
  test::Select(Context, {P("photos")});
  ProcessSelection(&Context);
  EXPECT_EQ(Context.Result.FilesSucceeded, 52);
  const std::string log = Log.Text();
  EXPECT_NE(log.find("Item data read: " + P("photos/a.jpg") + ", is file=True, is photo=True, has EXIF=True"),
            std::string::npos);
  const size_t reading = log.find("Reading item data: " + P("photos/b.jpg"));
  const size_t warning = log.find("WARNING Photo metadata not readable, treated as a plain file: " + P("photos/b.jpg"));
  const size_t read = log.find("Item data read: " + P("photos/b.jpg") + ", is file=True, is photo=False");
  ASSERT_NE(reading, std::string::npos);
  ASSERT_NE(warning, std::string::npos);
  ASSERT_NE(read, std::string::npos);
  EXPECT_LT(reading, warning);
  EXPECT_LT(warning, read);
  EXPECT_EQ(Log.Count("treated as a plain file: " + P("photos/b.jpg")), 1u);
}

}  // namespace
}  // namespace fennrow
