// Photo-date runs over trees in which, after an item's handle was checked and before its photo is
// written, a folder of the tree is swapped for a link to an outside folder, or a photo for an
// outside one, holding photos of the same names, bytes and times. And the repair of interrupted
// rewrites, before a photo write and by --recover, while a folder is swapped for a link to an
// outside folder that holds a torn photo with its leftovers.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "app/UAppContext.h"
#include "core/UPaths.h"
#include "engine/TProcessFixtures.h"
#include "engine/UProcess.h"
#include "item/URewriteRecovery.h"
#include "support/URewriteLeftovers.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::TTempDir;

const char* const kPhotos[] = {"p0.jpg", "p1.jpg", "p2.jpg", "h.jpg"};  // h.jpg has a second link
constexpr char kNewDate[] = "2020:01:01 12:00:00";

bool HasNewDate(const std::string& path) {
  return test::ReadFile(path).find(kNewDate) != std::string::npos;
}

// ROOT/sub/<photos>, and outside/<photos> with the same bytes and times (each with a stream of its
// own); ROOT/sub.lnk leads to outside, and h.jpg of the tree has a second name beside the tree, so
// that it is neither read ahead nor replaced by a new file.
struct TSwapTree {
  TSwapTree() {
    Root = Dir.Child("ROOT");
    Sub = Root + "/sub";
    Outside = Dir.Child("outside");
    std::filesystem::create_directories(Sub);
    std::filesystem::create_directories(Outside);
    const std::string source = (test::CameraJpegDir() / "Canon_40D.jpg").string();
    for (const std::string& folder : {Sub, Outside}) {
      for (const char* name : kPhotos) {
        std::filesystem::copy_file(source, folder + "/" + name);
        test::SetUserXattr(folder + "/" + name, "user.origin", folder == Sub ? "tree" : "outside");
        test::SetTimesNs(folder + "/" + name, {1500000000, 0}, {1400000000, 0});
      }
    }
    EXPECT_EQ(::link((Sub + "/h.jpg").c_str(), Dir.Child("h-second.jpg").c_str()), 0);
    EXPECT_EQ(::symlink(Outside.c_str(), (Sub + ".lnk").c_str()), 0);
    Original = test::Snapshot(Outside + "/p0.jpg");
  }

  // Whether the file has the original bytes and modified time.
  [[nodiscard]] bool Untouched(const std::string& path) const {
    const test::TItemSnapshot now = test::Snapshot(path);
    return now.Content == Original.Content && now.Modified == Original.Modified;
  }

  TTempDir Dir;
  std::string Root, Sub, Outside;
  test::TItemSnapshot Original;
};

// Swaps two names (rename-exchange) just before the run's first open of a photo for writing whose
// name is `trigger` (any photo when empty): the moment between the item's handle check and its
// photo write, every time. Counts the calls that reach a photo by its path after the swap: with
// the same bytes and streams outside, some leave no trace there (a stream written back as it was).
class TSwapBeforePhotoWrite final : public test::TForwardingFileSystem {
 public:
  TSwapBeforePhotoWrite(std::string a, std::string b, std::string trigger)
      : m_A(std::move(a)), m_B(std::move(b)), m_Trigger(std::move(trigger)) {}

  TOsResult OpenPatch(const std::string& path, std::unique_ptr<IPatchFile>& file) override {
    SwapFor(path);
    return m_Fs.OpenPatch(path, file);
  }
  TOsResult OpenPatchAt(const TItemLocation& at, std::unique_ptr<IPatchFile>& file) override {
    SwapFor(at.Path());
    return m_Fs.OpenPatchAt(at, file);
  }
  TOsResult ListStreamsAt(const TItemLocation& at, std::vector<std::string>& names) override {
    Count(at);
    return m_Fs.ListStreamsAt(at, names);
  }
  TOsResult WriteStreamAt(const TItemLocation& at, const std::string& name, const std::string& data) override {
    Count(at);
    return m_Fs.WriteStreamAt(at, name, data);
  }
  TOsResult ReadWholeFileAt(const TItemLocation& at, std::string& data) override {
    Count(at);
    return m_Fs.ReadWholeFileAt(at, data);
  }
  TOsResult ReplaceFileContentsAt(const TItemLocation& at, const std::string& data) override {
    Count(at);
    return m_Fs.ReplaceFileContentsAt(at, data);
  }
  // The first setting of times after the swap fails: the photo written is then rolled back.
  TOsResult SetTimes(IItemHandle& handle, const TFileTime* created, const TFileTime* accessed,
                     const TFileTime* modified) override {
    if (m_Swapped && FailTimesOnce) {
      FailTimesOnce = false;
      return TOsResult::Failure(oserr::AccessDenied, 0, "utimensat");
    }
    return m_Fs.SetTimes(handle, created, accessed, modified);
  }
  [[nodiscard]] bool Swapped() const { return m_Swapped; }
  bool FailTimesOnce = false;
  [[nodiscard]] int CallsByPathAfterSwap() const { return m_ByPath; }

 private:
  // The path forms of these calls are theirs without a folder.
  void Count(const TItemLocation& at) { m_ByPath += m_Swapped && !at.Folder; }

  void SwapFor(const std::string& path) {
    if (m_Swapped || (!m_Trigger.empty() && ExtractFileName(path) != m_Trigger)) return;
    m_Swapped = true;
    EXPECT_EQ(::renameat2(AT_FDCWD, m_A.c_str(), AT_FDCWD, m_B.c_str(), RENAME_EXCHANGE), 0) << m_A;
  }

  std::string m_A, m_B, m_Trigger;
  bool m_Swapped = false;
  int m_ByPath = 0;
};

// The reason of each failed file, by name.
std::map<std::string, std::string> RunPhotoDates(TAppContext& context, const std::string& root) {
  std::map<std::string, std::string> failed;
  TDateTimeProfile& dt = context.Profile.DateTime;
  context.Profile.SubDir = true;
  dt.Enabled = true;
  dt.Created.Date = dt.Created.Time = dt.Modified.Date = dt.Modified.Time = false;
  dt.Accessed.Date = dt.Accessed.Time = false;
  dt.Photo.Advanced = false;
  dt.Photo.Date = dt.Photo.Time = true;
  dt.Photo.Value = EncodeDateTime(2020, 1, 1, 12, 0, 0);
  context.OnProgress = [&](const TCurrentItemTexts& current, TRunState) {
    if (!current.IsFolder && !current.NameBefore.empty() && !current.Success)
      failed[current.NameBefore] = current.Reason;
  };
  test::Select(context, {root});
  ProcessSelection(&context);
  return failed;
}

TEST(TPhotoSwap, WritesOnlyTheListedPhotosWhenTheirFolderIsSwappedForALink) {
  TSwapTree tree;
  TSwapBeforePhotoWrite fs(tree.Sub, tree.Sub + ".lnk", "");
  TAppContext context;
  context.SetFileSystem(&fs);
  const auto failed = RunPhotoDates(context, tree.Root);
  ASSERT_TRUE(fs.Swapped());
  // The listed photos are where the swap put their folder, under the link's old name.
  for (const char* name : kPhotos) {
    const std::string outside = tree.Outside + "/" + name, inTree = tree.Sub + ".lnk/" + name;
    EXPECT_TRUE(tree.Untouched(outside)) << name << " outside the tree was changed";
    EXPECT_TRUE(HasNewDate(inTree)) << name << " of the tree";
    EXPECT_EQ(test::ReadXattrs(inTree)["user.origin"], "tree") << name << " of the tree";
  }
  EXPECT_EQ(fs.CallsByPathAfterSwap(), 0);
  EXPECT_TRUE(failed.empty()) << failed.begin()->first << ": " << failed.begin()->second;
  EXPECT_EQ(context.Result.FilesSucceeded, 4);
}

TEST(TPhotoSwap, UndoesAFailedWriteInTheListedPhotoWhenItsFolderIsSwapped) {
  TSwapTree tree;
  TSwapBeforePhotoWrite fs(tree.Sub, tree.Sub + ".lnk", "");
  fs.FailTimesOnce = true;
  TAppContext context;
  context.SetFileSystem(&fs);
  const auto failed = RunPhotoDates(context, tree.Root);
  ASSERT_TRUE(fs.Swapped());
  ASSERT_EQ(failed.size(), 1u);
  const std::string undone = failed.begin()->first;
  EXPECT_EQ(failed.begin()->second.find("not rolled back"), std::string::npos) << failed.begin()->second;
  for (const char* name : kPhotos) {
    EXPECT_TRUE(tree.Untouched(tree.Outside + "/" + name)) << name << " outside the tree was changed";
    const std::string inTree = tree.Sub + ".lnk/" + name;
    EXPECT_TRUE(name == undone ? tree.Untouched(inTree) : HasNewDate(inTree)) << name << " of the tree";
  }
  EXPECT_EQ(fs.CallsByPathAfterSwap(), 0);
}

TEST(TPhotoSwap, FailsAPhotoSwappedForAnotherAsChangedAndLeavesBothAlone) {
  for (const char* swapped : {"p1.jpg", "h.jpg"}) {  // read ahead; read at its turn, rewritten in place
    SCOPED_TRACE(swapped);
    TSwapTree tree;
    TSwapBeforePhotoWrite fs(tree.Sub + "/" + swapped, tree.Outside + "/" + swapped, swapped);
    TAppContext context;
    context.SetFileSystem(&fs);
    const auto failed = RunPhotoDates(context, tree.Root);
    ASSERT_TRUE(fs.Swapped());
    EXPECT_TRUE(tree.Untouched(tree.Outside + "/" + swapped)) << "the tree's photo, swapped out";
    EXPECT_TRUE(tree.Untouched(tree.Sub + "/" + swapped)) << "the outside photo, swapped in";
    for (const char* name : kPhotos) {
      if (std::string(name) != swapped) {
        EXPECT_TRUE(HasNewDate(tree.Sub + "/" + name)) << name;
      }
    }
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.begin()->first, swapped);
    EXPECT_EQ(failed.begin()->second, "Item changed before processing");
    EXPECT_EQ(context.Result.FilesSucceeded, 3);
  }
}

// ROOT/sub/deep/p.jpg, a photo of the tree, and outside/deep/p.jpg torn by an interrupted rewrite,
// with its backup and its record; ROOT/sub.lnk leads to outside.
struct TTornOutsideTree {
  TTornOutsideTree() {
    Sub = Dir.Child("ROOT/sub");
    Outside = Dir.Child("outside");
    std::filesystem::create_directories(Sub + "/deep");
    std::filesystem::create_directories(Outside + "/deep");
    std::filesystem::copy_file((test::CameraJpegDir() / "Canon_40D.jpg").string(), Sub + "/deep/p.jpg");
    test::WriteFile(Outside + "/deep/p.jpg", "old bytes, old bytes");
    (void)test::WriteRewriteLeftovers(Outside + "/deep", "p.jpg", "old bytes, old bytes",
                                      "NEW BYTES, NEW BYTES");
    test::WriteFile(Outside + "/deep/p.jpg", "NEW BYTES, old bytes");
    EXPECT_EQ(::symlink(Outside.c_str(), (Sub + ".lnk").c_str()), 0);
    Before = OutsideNow();
  }

  [[nodiscard]] std::map<std::string, test::TItemSnapshot> OutsideNow() const {
    std::map<std::string, test::TItemSnapshot> items{{Outside, test::Snapshot(Outside)}};
    for (const auto& e : std::filesystem::recursive_directory_iterator(Outside))
      items[e.path().string()] = test::Snapshot(e.path().string());
    return items;
  }

  TTempDir Dir;
  std::string Sub, Outside;
  std::map<std::string, test::TItemSnapshot> Before;
};

// Swaps two names just before the first repair of a rewrite, or the first opening of a folder,
// whose name is `trigger`.
class TSwapBeforeRepair final : public test::TForwardingFileSystem {
 public:
  TSwapBeforeRepair(std::string a, std::string b, std::string trigger)
      : m_A(std::move(a)), m_B(std::move(b)), m_Trigger(std::move(trigger)) {}

  TOsResult RecoverRewrite(const std::string& path, std::vector<TRecoveredRewrite>& found) override {
    SwapFor(path);
    return m_Fs.RecoverRewrite(path, found);
  }
  TOsResult RecoverRewriteAt(const TItemLocation& at, std::vector<TRecoveredRewrite>& found) override {
    SwapFor(at.Name);
    return m_Fs.RecoverRewriteAt(at, found);
  }
  TOsResult OpenFolderAt(const TItemLocation& at, std::shared_ptr<IFolderHandle>& folder) override {
    SwapFor(at.Name);
    return m_Fs.OpenFolderAt(at, folder);
  }
  [[nodiscard]] bool Swapped() const { return m_Swapped; }

 private:
  void SwapFor(const std::string& name) {
    if (m_Swapped || ExtractFileName(name) != m_Trigger) return;
    m_Swapped = true;
    EXPECT_EQ(::renameat2(AT_FDCWD, m_A.c_str(), AT_FDCWD, m_B.c_str(), RENAME_EXCHANGE), 0) << m_A;
  }

  std::string m_A, m_B, m_Trigger;
  bool m_Swapped = false;
};

TEST(TPhotoSwap, RepairsBeforeAPhotoWriteOnlyInTheListedPhotosFolder) {
  TTornOutsideTree tree;
  TSwapBeforeRepair fs(tree.Sub, tree.Sub + ".lnk", "p.jpg");
  TAppContext context;
  context.SetFileSystem(&fs);
  const auto failed = RunPhotoDates(context, tree.Dir.Child("ROOT"));
  ASSERT_TRUE(fs.Swapped());
  EXPECT_EQ(tree.OutsideNow(), tree.Before) << "the outside folder's leftovers were acted on";
  EXPECT_TRUE(HasNewDate(tree.Sub + ".lnk/deep/p.jpg")) << "the listed photo, where the swap put its folder";
  EXPECT_TRUE(failed.empty()) << failed.begin()->first << ": " << failed.begin()->second;
}

TEST(TPhotoSwap, RecoverWalksOnlyTheFoldersItListed) {
  TTornOutsideTree tree;
  TSwapBeforeRepair fs(tree.Sub, tree.Sub + ".lnk", "deep");
  std::vector<std::string> lines;
  const bool repaired = RecoverRewrites(fs, {tree.Dir.Child("ROOT")}, lines);
  ASSERT_TRUE(fs.Swapped());
  EXPECT_EQ(tree.OutsideNow(), tree.Before) << "the outside folder's leftovers were acted on";
  EXPECT_TRUE(repaired);
  EXPECT_EQ(lines, std::vector<std::string>{"No interrupted photo rewrites found."});
}

}  // namespace
}  // namespace fennrow
