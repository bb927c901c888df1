// A write that fails at any point leaves the item exactly as it was: content, times to the
// nanosecond, attributes, name and streams. Each case fails every changing call of the write in
// turn, then checks the item and that the run counted one failure and went on.

#include <gtest/gtest.h>

#include <functional>

#include "app/UAppContext.h"
#include "engine/TProcessFixtures.h"
#include "engine/UProcess.h"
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

  int failurePoints = 0;
  for (int n = 1; n < 100; ++n) {
    const std::string folder = base + "/run" + std::to_string(n);
    std::filesystem::create_directory(folder);
    // Folder names have no extension: the whole name changes case.
    const std::string item = folder + (scenario.Folder ? "/ITEMDIR" : "/ITEM.TXT");
    const std::string renamed = folder + (scenario.Folder ? "/itemdir" : "/item.TXT");
    const std::string other = folder + (scenario.Folder ? "/otherdir" : "/other.txt");
    scenario.Prepare(item);
    if (scenario.Folder) {
      std::filesystem::create_directory(other);
    } else {
      test::MakeFile(other);
    }
    // Where the volume ignores O_NOATIME, the first look reads the bytes and moves the access time.
    (void)Snapshot(item);
    const TItemSnapshot before = Snapshot(item);

    TAppContext context;
    test::TFailNthChange fs;
    fs.Watched = {item, renamed};
    fs.FailAt = n;
    context.SetFileSystem(&fs);
    scenario.Request(context.Profile);
    test::Select(context, {item, other});
    ProcessSelection(&context);
    const TProcessResult& result = context.Result;

    if (!fs.Triggered) {
      // Past the last failure point: the write goes through.
      EXPECT_EQ(result.FilesFailed + result.FoldersFailed, 0);
      EXPECT_EQ(result.FilesSucceeded + result.FoldersSucceeded, 2);
      EXPECT_TRUE(Snapshot(renamed).Exists);
      EXPECT_EQ(Snapshot(renamed).Modified.Seconds, test::UnixOfLocal(kRequested));
      break;
    }
    ++failurePoints;
    SCOPED_TRACE("failing call " + std::to_string(n) + ": " + fs.FailedOperation);
    EXPECT_EQ(Snapshot(item), before);
    EXPECT_FALSE(Snapshot(renamed).Exists);
    EXPECT_EQ(result.FilesFailed + result.FoldersFailed, 1);
    EXPECT_EQ(result.FilesSucceeded + result.FoldersSucceeded, 1);  // the next item was still processed
    EXPECT_EQ(Snapshot(other).Modified.Seconds, test::UnixOfLocal(kRequested));
    if (HasFailure()) break;
  }
  if (HasFailure()) ADD_FAILURE() << "debug log of the runs:\n" << log.Text();
  EXPECT_GE(failurePoints, 4);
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
