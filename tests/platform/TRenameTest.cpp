#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"

namespace fennrow {
namespace {

using test::TOnEachVolume;

class TRename : public TOnEachVolume {};

TEST_P(TRename, ChangesOnlyTheLetterCaseOfFilesAndFolders) {
  test::WriteFile(Child("img_0001.jpg"), "photo");
  ASSERT_EQ(::mkdir(Child("holiday").c_str(), 0755), 0);
  ASSERT_TRUE(SystemFileSystem().Rename(Child("img_0001.jpg"), Child("IMG_0001.JPG")));
  ASSERT_TRUE(SystemFileSystem().Rename(Child("holiday"), Child("Holiday")));
  EXPECT_EQ(test::ReadFile(Child("IMG_0001.JPG")), "photo");
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(Root())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"IMG_0001.JPG", "Holiday"}));
}

TEST_P(TRename, RenamesAReadOnlyHiddenFileAndKeepsItsAttributes) {
  test::WriteFile(Child("dsc01.jpg"), "photo");
  const uint32_t bits = attr::ReadOnly | attr::Hidden | attr::Archive;
  ASSERT_TRUE(SystemFileSystem().SetAttributes(Child("dsc01.jpg"), bits));
  ASSERT_TRUE(SystemFileSystem().Rename(Child("dsc01.jpg"), Child("DSC01.JPG")));
  EXPECT_EQ(SystemFileSystem().GetAttributes(Child("DSC01.JPG")), bits);
  EXPECT_FALSE(platform::PathExists(Child("dsc01.jpg")));
  ASSERT_TRUE(SystemFileSystem().SetAttributes(Child("DSC01.JPG"), 0));
}

TEST_P(TRename, NeverReplacesAnExistingItem) {
  test::WriteFile(Child("a.txt"), "a");
  test::WriteFile(Child("b.txt"), "b");
  ASSERT_EQ(::mkdir(Child("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Child("empty").c_str(), 0755), 0);
  struct Case {
    const char* from;
    const char* to;
  };
  for (Case c : {Case{"a.txt", "b.txt"}, Case{"a.txt", "folder"}, Case{"empty", "folder"}, Case{"folder", "a.txt"}}) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    TOsResult r = SystemFileSystem().Rename(Child(c.from), Child(c.to));
    EXPECT_TRUE(r.Code == oserr::FileExists || r.Code == oserr::AlreadyExists) << r.Describe();
  }
  EXPECT_EQ(test::ReadFile(Child("a.txt")), "a");
  EXPECT_EQ(test::ReadFile(Child("b.txt")), "b");
  EXPECT_TRUE(std::filesystem::is_directory(Child("folder")));
  EXPECT_TRUE(std::filesystem::is_directory(Child("empty")));
}

TEST_P(TRename, KeepsBothNamesOfAHardLinkedFile) {
  test::WriteFile(Child("a"), "same");
  ASSERT_EQ(::link(Child("a").c_str(), Child("A").c_str()), 0);
  // rename(2) would succeed without doing anything here; the names must both stay.
  EXPECT_EQ(SystemFileSystem().Rename(Child("a"), Child("A")).Code, oserr::FileExists);
  EXPECT_TRUE(platform::PathExists(Child("a")));
  EXPECT_TRUE(platform::PathExists(Child("A")));
}

TEST_P(TRename, ReportsAMissingSourceAndMovesIntoAnotherFolder) {
  EXPECT_EQ(SystemFileSystem().Rename(Child("missing"), Child("x")).Code, oserr::FileNotFound);
  test::WriteFile(Child("a"), "a");
  ASSERT_EQ(::mkdir(Child("sub").c_str(), 0755), 0);
  ASSERT_TRUE(SystemFileSystem().Rename(Child("a"), Child("sub/a")));
  EXPECT_EQ(test::ReadFile(Child("sub/a")), "a");
}

// A FUSE volume keeps the old name of a file open at its rename until the file is closed, and
// removes it only once the close reaches it, which changes the folder: the rename waits for that
// before anything is done to the folder next.
TEST_P(TRename, WaitsForTheVolumeToDropTheNameItKeptForAnOpenFile) {
  std::shared_ptr<IFolderHandle> folder;
  std::string name;
  ASSERT_TRUE(SystemFileSystem().OpenParentFolder(Child("a"), folder, name));
  auto renameOpen = [&](const char* from, const char* to) {
    test::WriteFile(Child(from), from);
    const int fd = ::open(Child(from).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(SystemFileSystem().RenameAt(TItemLocation{folder, from, {}}, to));
    return fd;
  };
  // Still open: the hidden name stays, and the wait gives up.
  const int open = renameOpen("a", "A");
  EXPECT_EQ(SystemFileSystem().SettleRenames(), !OnNtfs());
  ::close(open);

  ::close(renameOpen("b", "B"));
  EXPECT_TRUE(SystemFileSystem().SettleRenames());
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Root()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"A", "B"}));
}

INSTANTIATE_TEST_SUITE_P(Volumes, TRename, test::kEachVolume, test::VolumeName);

}  // namespace
}  // namespace fennrow
