// A write that fails at any point leaves the item exactly as it was: content, times to the
// nanosecond, attributes, name and streams. Each case fails every changing call of the write in
// turn, then checks the item and that the run counted one failure and went on with the next.

#include <gtest/gtest.h>

#include <functional>

#include "app/UAppContext.h"
#include "engine/TProcessFixtures.h"
#include "engine/UProcess.h"
#include "support/UFaultyFileSystem.h"
#include "support/UNtfsVolume.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::Snapshot;
using test::TItemSnapshot;
using test::TLogCapture;

const TDateTime kRequested = EncodeDateTime(2022, 1, 2, 3, 4, 5);

struct TScenario {
  const char* Name;
  bool NeedsNtfs;
  bool Folder;
  std::function<void(const std::string& path)> Prepare;
  std::function<void(TProcessProfile& profile)> Request;
};

void PrintTo(const TScenario& scenario, std::ostream* os) { *os << scenario.Name; }

void ChangeEverything(TProcessProfile& profile) {
  test::RequestModified(profile, kRequested);
  profile.DateTime.Accessed.Date = profile.DateTime.Accessed.Time = true;
  profile.DateTime.Accessed.Value = kRequested;
  profile.Hidden = AttrSet;
  profile.NameList = Code(TNameCode::NameLower);
}

void Compress(const std::string& path) {
  std::unique_ptr<IItemHandle> handle;
  ASSERT_TRUE(SystemFileSystem().OpenItem(path, handle));
  TOsResult r = SystemFileSystem().SetCompression(*handle, 1);
  ASSERT_TRUE(r) << r.Describe();
}

const TScenario kScenarios[] = {
    {"plain file", false, false, [](const std::string& p) { test::MakeFile(p); }, ChangeEverything},
    {"read-only file", false, false,
     [](const std::string& p) {
       test::MakeFile(p);
       test::MakeReadOnly(p);
     },
     ChangeEverything},
    {"file with streams", false, false,
     [](const std::string& p) {
       test::MakeFile(p);
       test::SetUserXattr(p, "user.xdg.origin.url", "https://example.org/photo");
       test::SetUserXattr(p, "user.comment", std::string("\0binary\xff", 8));
     },
     ChangeEverything},
    {"folder", false, true,
     [](const std::string& p) {
       std::filesystem::create_directory(p);
       test::MakeFile(p + "/inside");
       test::SetTimesNs(p, {1000, 1}, {2000, 2});
     },
     ChangeEverything},
    {"read-only file on NTFS", true, false,
     [](const std::string& p) {
       test::MakeFile(p);
       test::MakeReadOnly(p);
       test::SetUserXattr(p, "user.Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n");
     },
     [](TProcessProfile& profile) {
       ChangeEverything(profile);
       profile.Archive = AttrClear;
       profile.Index = AttrSet;
       test::RequestCreated(profile, kRequested);
       profile.DateTime.Modified.Date = profile.DateTime.Modified.Time = true;
     }},
    // ntfs-3g compresses what is created in a compressed folder.
    {"compressed file on NTFS", true, false,
     [](const std::string& p) {
       Compress(p.substr(0, p.rfind('/')));
       test::MakeFile(p, std::string(20000, 'z'));
       ASSERT_NE(SystemFileSystem().GetAttributes(p) & attr::Compressed, 0u);
     },
     ChangeEverything},
    {"folder on NTFS", true, true,
     [](const std::string& p) {
       std::filesystem::create_directory(p);
       test::MakeFile(p + "/inside");
     },
     [](TProcessProfile& profile) {
       ChangeEverything(profile);
       profile.Compress = AttrSet;
       test::RequestCreated(profile, kRequested);
       profile.DateTime.Modified.Date = profile.DateTime.Modified.Time = true;
     }},
};

class TRollback : public ::testing::TestWithParam<TScenario> {};

TEST_P(TRollback, LeavesTheItemAsItWasWhereverTheWriteFails) {
  const TScenario& scenario = GetParam();
  test::TTempDir tempDir;
  test::TNtfsDir ntfsDir;
  if (scenario.NeedsNtfs && !ntfsDir.Ok()) GTEST_SKIP() << "no NTFS test volume: " << ntfsDir.WhyNot();
  const std::string base = scenario.NeedsNtfs ? ntfsDir.Str() : tempDir.Str();
  TLogCapture log;

  // Each scenario runs once per failure point: the n-th call of one changing operation fails.
  // The item is processed first, so the calls it makes are the first ones counted.
  struct TPoint {
    test::EFsOp Op;
    int N;
  };
  std::vector<TPoint> points;
  int run = 0;
  auto prepare = [&](std::string& item, std::string& renamed, std::string& other) {
    const std::string folder = base + "/run" + std::to_string(run++);
    std::filesystem::create_directory(folder);
    // Folder names have no extension: the whole name changes case.
    item = folder + (scenario.Folder ? "/ITEMDIR" : "/ITEM.TXT");
    renamed = folder + (scenario.Folder ? "/itemdir" : "/item.TXT");
    other = folder + (scenario.Folder ? "/otherdir" : "/other.txt");
    scenario.Prepare(item);
    if (scenario.Folder) {
      std::filesystem::create_directory(other);
    } else {
      test::MakeFile(other);
    }
    // Where the volume ignores O_NOATIME, the first look reads the bytes and moves the access time.
    (void)Snapshot(item);
  };

  {  // The clean run: it finds the failure points and shows that the write goes through.
    std::string item, renamed, other;
    prepare(item, renamed, other);
    TAppContext context;
    test::TFaultyFileSystem fs;
    context.SetFileSystem(&fs);
    scenario.Request(context.Profile);
    test::Select(context, {item});
    fs.ResetCounts();
    ProcessSelection(&context);
    ASSERT_EQ(context.Result.FilesSucceeded + context.Result.FoldersSucceeded, 1) << log.Text();
    EXPECT_TRUE(Snapshot(renamed).Exists);
    EXPECT_EQ(Snapshot(renamed).Modified.Seconds, test::UnixOfLocal(kRequested));
    for (test::EFsOp op : {test::EFsOp::SetAttributes, test::EFsOp::OpenItem, test::EFsOp::SetTimes,
                           test::EFsOp::SetCompression, test::EFsOp::Rename, test::EFsOp::WriteStream,
                           test::EFsOp::ReplaceFileContents}) {
      for (int n = 1; n <= fs.Calls(op); ++n) points.push_back({op, n});
    }
  }

  for (const TPoint& point : points) {
    SCOPED_TRACE(std::string("failing call ") + std::to_string(point.N) + " of " + test::FsOpName(point.Op));
    std::string item, renamed, other;
    prepare(item, renamed, other);
    const TItemSnapshot before = Snapshot(item);
    TAppContext context;
    test::TFaultyFileSystem fs;
    context.SetFileSystem(&fs);
    scenario.Request(context.Profile);
    test::Select(context, {item, other});
    fs.ResetCounts();
    fs.FailNthCall(point.Op, point.N, oserr::WriteFault);
    ProcessSelection(&context);
    const TProcessResult& result = context.Result;

    EXPECT_EQ(fs.InjectedFailures(), 1);
    EXPECT_EQ(Snapshot(item), before);
    EXPECT_FALSE(Snapshot(renamed).Exists);
    EXPECT_EQ(result.FilesFailed + result.FoldersFailed, 1);
    EXPECT_EQ(result.FilesSucceeded + result.FoldersSucceeded, 1);  // the next item was still processed
    EXPECT_EQ(Snapshot(other).Modified.Seconds, test::UnixOfLocal(kRequested));
    if (HasFailure()) break;
  }
  if (HasFailure()) ADD_FAILURE() << "debug log of the runs:\n" << log.Text();
  const size_t failurePoints = points.size();
  EXPECT_GE(failurePoints, 4u);
  EXPECT_EQ(log.Count("Unable to completely roll back item"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Items, TRollback, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<TScenario>& info) {
                           std::string name;
                           for (const char* c = info.param.Name; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

}  // namespace
}  // namespace fennrow
