#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "app/UAppContext.h"
#include "engine/TProcessFixtures.h"
#include "engine/UProcess.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::Snapshot;
using test::TLogCapture;
using test::TTempDir;

class TTraversal : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* d : {"root", "root/sub", "root/sub/deeper", "outside"}) std::filesystem::create_directory(P(d));
    for (const char* f : {"root/f1", "root/f2", "root/sub/g1", "root/sub/deeper/h", "outside/o"}) test::MakeFile(P(f));
    Context.OnProgress = [this](const TCurrentItemTexts& row, TRunState state) {
      if (state != TRunState::Processing) return;
      Order.push_back(row.IsFolder ? row.Folder : row.Folder + "/" + row.NameBefore);
    };
  }
  std::string P(const std::string& name) const { return Dir.Child(name); }
  size_t Pos(const std::string& name) const {
    auto it = std::find(Order.begin(), Order.end(), P(name));
    EXPECT_NE(it, Order.end()) << name;
    return static_cast<size_t>(it - Order.begin());
  }
  void Run(const std::vector<std::string>& selection) {
    test::Select(Context, selection);
    ProcessSelection(&Context);
  }

  TTempDir Dir;
  TLogCapture Log;
  TAppContext Context;
  std::vector<std::string> Order;
  const TDateTime Requested = EncodeDateTime(2019, 3, 31, 2, 30, 0);  // inside the spring gap in Berlin
};

// Real links: the platform reports a link to a folder as a folder that is a reparse point.
TEST_F(TTraversal, ProcessesChildrenBeforeTheirFolderAndFolderLinksLast) {
  ASSERT_EQ(::symlink(P("outside").c_str(), P("root/zlink").c_str()), 0);
  ASSERT_EQ(::symlink(P("outside").c_str(), P("root/alink").c_str()), 0);
  ASSERT_EQ(::symlink(P("outside/o").c_str(), P("root/flink").c_str()), 0);
  const test::TItemSnapshot outside = Snapshot(P("outside")), outsideFile = Snapshot(P("outside/o"));
  Context.Profile.SubDir = true;
  const TDateTime requested = EncodeDateTime(2019, 3, 1);
  test::RequestModified(Context.Profile, requested);
  Run({P("root")});

  ASSERT_EQ(Order.size(), 10u);  // the links' target is not walked: no outside/o
  EXPECT_EQ(Order.back(), P("root"));
  EXPECT_LT(Pos("root/sub/deeper/h"), Pos("root/sub/deeper"));
  EXPECT_LT(Pos("root/sub/deeper"), Pos("root/sub"));
  EXPECT_LT(Pos("root/sub/g1"), Pos("root/sub"));
  for (const char* other : {"root/f1", "root/f2", "root/sub", "root/flink"}) {
    EXPECT_LT(Pos(other), Pos("root/alink")) << other;
    EXPECT_LT(Pos(other), Pos("root/zlink")) << other;
  }
  EXPECT_TRUE(Log.Contains("ScanFolder: Deferred symbolic link: " + P("root/alink")));
  EXPECT_FALSE(Log.Contains("Deferred symbolic link: " + P("root/flink")));  // a link to a file is a file
  EXPECT_TRUE(Log.Contains("ScanFolder: Processing symbolic links: count=2"));
  EXPECT_EQ(Context.Result.FoldersSucceeded, 5);  // links to folders count as folders
  EXPECT_EQ(Context.Result.FilesSucceeded, 5);
  // Each link itself is changed; nothing behind a link is.
  for (const char* link : {"root/alink", "root/zlink", "root/flink"}) {
    EXPECT_EQ(Snapshot(P(link)).Modified.Seconds, test::UnixOfLocal(requested)) << link;
  }
  EXPECT_EQ(Snapshot(P("outside")), outside);
  EXPECT_EQ(Snapshot(P("outside/o")), outsideFile);
}

TEST_F(TTraversal, SkipsFolderLinksWhenNothingIsToBeChanged) {
  ASSERT_EQ(::symlink(P("outside").c_str(), P("root/link").c_str()), 0);
  Context.Profile.SubDir = true;
  Run({P("root")});
  EXPECT_TRUE(Log.Contains("Skipping symbolic links because no item update is required"));
  EXPECT_EQ(std::count(Order.begin(), Order.end(), P("root/link")), 0);
}

TEST_F(TTraversal, WalksFoldersButChangesOnlyFilesWhenAskedForFiles) {
  Context.Profile.SubDir = true;
  Context.Profile.ProcessTarget = TProcessTarget::ptFiles;
  test::RequestModified(Context.Profile, EncodeDateTime(2019, 3, 1));
  const int64_t folderTime = Snapshot(P("root/sub")).Modified.Seconds;
  Run({P("root")});
  EXPECT_EQ(Context.Result.FilesSucceeded, 4);
  EXPECT_EQ(Context.Result.FoldersSucceeded + Context.Result.FoldersFailed, 0);
  EXPECT_EQ(Snapshot(P("root/sub/deeper/h")).Modified.Seconds, test::UnixOfLocal(EncodeDateTime(2019, 3, 1)));
  EXPECT_EQ(Snapshot(P("root/sub")).Modified.Seconds, folderTime);
}

// Bends one call of the real file system for one path.
class TBentFileSystem : public test::TForwardingFileSystem {
public:
  std::string VanishPath, DeniedFolder, BrokenFolder;

  TOsResult FindItemAt(const TItemLocation& at, TFindData& data) override {
    if (at.Path() == VanishPath) return TOsResult::Failure(oserr::FileNotFound, ENOENT, "statx");
    return m_Fs.FindItemAt(at, data);
  }
  TOsResult ListFolder(IFolderHandle& handle, TListing kind, std::unique_ptr<IFolderEnum>& folderEnum,
                       IEntryWork* work) override {
    const std::string& folder = handle.Path();
    if (folder == DeniedFolder) return TOsResult::Failure(oserr::AccessDenied, EACCES, "opendir");
    TOsResult r = m_Fs.ListFolder(handle, kind, folderEnum, work);
    if (r && folder == BrokenFolder) folderEnum = std::make_unique<TBrokenEnum>(std::move(folderEnum));
    if (r) folderEnum = std::make_unique<TVanishingEnum>(std::move(folderEnum), folder, VanishPath);
    return r;
  }

private:
  // Lists the vanishing entry without its data, as a listing does for an entry gone before its
  // data could be read.
  class TVanishingEnum : public IFolderEnum {
  public:
    TVanishingEnum(std::unique_ptr<IFolderEnum> inner, std::string folder, std::string vanish)
        : m_Inner(std::move(inner)), m_Folder(std::move(folder)), m_Vanish(std::move(vanish)) {}
    TOsResult Next(TFindData& entry) override {
      TOsResult r = m_Inner->Next(entry);
      if (r && m_Folder + "/" + entry.Name == m_Vanish) entry.HasItemData = false;
      return r;
    }

  private:
    std::unique_ptr<IFolderEnum> m_Inner;
    std::string m_Folder, m_Vanish;
  };

  // Fails after the first entry, as a failing disk does half-way through a listing.
  class TBrokenEnum : public IFolderEnum {
  public:
    explicit TBrokenEnum(std::unique_ptr<IFolderEnum> inner) : m_Inner(std::move(inner)) {}
    TOsResult Next(TFindData& entry) override {
      if (m_Calls++ == 1) return TOsResult::Failure(oserr::ReadFault, EIO, "readdir");
      return m_Inner->Next(entry);
    }

  private:
    std::unique_ptr<IFolderEnum> m_Inner;
    int m_Calls = 0;
  };
};

TEST_F(TTraversal, LogsAChildThatVanishedBeforeItWasReadWithoutCountingIt) {
  TBentFileSystem fs;
  fs.VanishPath = P("root/sub/g1");
  Context.SetFileSystem(&fs);
  Context.Profile.SubDir = true;
  test::RequestModified(Context.Profile, EncodeDateTime(2019, 3, 1));
  Run({P("root")});
  EXPECT_TRUE(Log.Contains("WARNING Item disappeared before processing: " + P("root/sub/g1")));
  EXPECT_EQ(Context.Result.FilesSucceeded, 3);
  EXPECT_EQ(Context.Result.FoldersSucceeded, 3);
  EXPECT_EQ(Context.Result.FilesFailed + Context.Result.FoldersFailed, 0);
}

TEST_F(TTraversal, CountsAFolderThatCannotBeListedAsFailedAndGoesOn) {
  struct TCase {
    bool Denied;
    const char* Warning;
  };
  for (const TCase& c : {TCase{true, "WARNING Unable to enumerate folder: "},
                         TCase{false, "WARNING Folder enumeration failed: "}}) {
    SCOPED_TRACE(c.Warning);
    TBentFileSystem fs;
    (c.Denied ? fs.DeniedFolder : fs.BrokenFolder) = P("root/sub");
    Context.SetFileSystem(&fs);
    Context.Profile.SubDir = true;
    test::RequestModified(Context.Profile, EncodeDateTime(2019, 3, 1));
    Run({P("root"), P("outside")});
    EXPECT_TRUE(Log.Contains(c.Warning + P("root/sub")));
    EXPECT_EQ(Context.Result.FoldersFailed, 1);
    EXPECT_EQ(Context.Result.FoldersSucceeded, 2);  // root and outside
    EXPECT_GE(Context.Result.FilesSucceeded, 3);    // f1, f2, outside/o
    EXPECT_NE(std::find(Order.begin(), Order.end(), P("root/sub")), Order.end());
    Order.clear();
  }
}

TEST_F(TTraversal, FillsNewestAndOldestFromTheFolderChildren) {
  std::filesystem::create_directory(P("leaf"));
  test::MakeFile(P("leaf/old"));
  test::MakeFile(P("leaf/new"));
  std::filesystem::create_directory(P("leaf/folder"));
  test::SetTimesNs(P("leaf/old"), {1000, 0}, {100000000, 0});
  test::SetTimesNs(P("leaf/new"), {1000, 0}, {300000000, 0});
  test::SetTimesNs(P("leaf/folder"), {1000, 0}, {500000000, 0});
  struct TCase {
    TTimestampMode Mode;
    int64_t Expected;
  };
  for (const TCase& c : {TCase{TTimestampMode::NewestFile, 300000000}, TCase{TTimestampMode::OldestFile, 100000000},
                         TCase{TTimestampMode::NewestFolder, 500000000}}) {
    SCOPED_TRACE(Code(c.Mode));
    Context.Profile.DateTime.Enabled = true;
    Context.Profile.DateTime.Created.Date = Context.Profile.DateTime.Created.Time = false;
    Context.Profile.DateTime.Accessed.Date = Context.Profile.DateTime.Accessed.Time = false;
    Context.Profile.DateTime.Modified.Advanced = true;
    Context.Profile.DateTime.Modified.List = Code(c.Mode);
    Run({P("leaf")});
    EXPECT_EQ(Context.Result.FoldersSucceeded, 1);
    EXPECT_EQ(Snapshot(P("leaf")).Modified.Seconds, c.Expected);
  }
  EXPECT_TRUE(Log.Contains("ScanLeafFolder: Scanning leaf folder items for oldest/newest mode: " + P("leaf")));
}

TEST_F(TTraversal, WalksATreeAsDeepAsPathsAllow) {
  // Build the chain with relative calls; every absolute path stays below the 4,096-byte limit.
  const std::string top = P("deep");
  std::filesystem::create_directory(top);
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  size_t length = top.size();
  int depth = 0;
  while (length + 2 + 2 < 4095) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    length += 2;
    ++depth;
  }
  int file = ::openat(fd, "f", O_CREAT | O_WRONLY, 0644);
  ::close(file);
  ::close(fd);

  Context.Profile.SubDir = true;
  test::RequestModified(Context.Profile, EncodeDateTime(2019, 3, 1));
  Run({top});
  EXPECT_GT(depth, 1900);
  EXPECT_EQ(Context.Result.FoldersSucceeded, depth + 1);
  EXPECT_EQ(Context.Result.FilesSucceeded, 1);
  EXPECT_EQ(Context.Result.FoldersFailed + Context.Result.FilesFailed, 0);
  EXPECT_EQ(Order.back(), top);
}

// ext4 lists a folder in hash order, and an entry renamed while the folder is listed may be listed
// again under its new name: an offset must still be applied once to every file.
TEST_F(TTraversal, ProcessesAFileRenamedDuringTheListingOnce) {
  constexpr int kFiles = 3000;
  std::filesystem::create_directory(P("big"));
  for (int i = 0; i < kFiles; ++i) test::MakeFile(P("big/F" + std::to_string(10000 + i) + ".TXT"));
  Context.Profile.SubDir = true;
  Context.Profile.NameList = Code(TNameCode::NameLower);
  TDateTimeProfile& dt = Context.Profile.DateTime;
  dt.Enabled = true;
  dt.Created.Date = dt.Created.Time = dt.Accessed.Date = dt.Accessed.Time = false;
  dt.Modified.Advanced = true;
  dt.Modified.List = Code(TTimestampMode::Offset);
  dt.OffsetDay = 1;
  Run({P("big")});
  EXPECT_EQ(Context.Result.FilesSucceeded, kFiles);
  EXPECT_EQ(std::set<std::string>(Order.begin(), Order.end()).size(), Order.size()) << "an item processed twice";
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = P("big/f" + std::to_string(10000 + i) + ".TXT");
    struct stat st{};
    ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
    ASSERT_EQ(st.st_mtim.tv_sec, 1400000000 + 86400) << name;
  }
}

}  // namespace
}  // namespace fennrow
