// Folder handles: the folder opened is the folder used, whatever its path leads to later.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/UPlatform.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::TTempDir;

std::shared_ptr<IFolderHandle> OpenFolder(const TItemLocation& at, uint32_t expectedCode = oserr::Success) {
  std::shared_ptr<IFolderHandle> folder;
  EXPECT_EQ(SystemFileSystem().OpenFolderAt(at, folder).Code, expectedCode) << at.Path();
  return folder;
}

TEST(TFolderHandle, RefusesALinkAndAnotherFolderThanTheOneFound) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Child("real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(dir.Child("real").c_str(), dir.Child("link").c_str()), 0);
  (void)OpenFolder(TItemLocation::ByPath(dir.Child("link")), oserr::PathNotFound);
  TFindData real;
  ASSERT_TRUE(SystemFileSystem().FindItem(dir.Child("real"), real));
  ASSERT_EQ(::rename(dir.Child("real").c_str(), dir.Child("moved").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.Child("real").c_str(), 0755), 0);
  TItemLocation at = TItemLocation::ByPath(dir.Child("real"));
  at.Id = real.Id;
  (void)OpenFolder(at, oserr::ItemChanged);
  at.Name = dir.Child("link");
  (void)OpenFolder(at, oserr::ItemChanged);
}

// A folder swapped for a link to another one after it was opened: its entries are still its own.
TEST(TFolderHandle, ReachesItsOwnEntriesAfterItsPathWasSwappedForALink) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Child("tree").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.Child("outside").c_str(), 0755), 0);
  test::WriteFile(dir.Child("tree/f"), "inside");
  test::WriteFile(dir.Child("outside/f"), "outside");
  std::shared_ptr<IFolderHandle> tree = OpenFolder(TItemLocation::ByPath(dir.Child("tree")));
  ASSERT_TRUE(tree);
  ASSERT_EQ(::rename(dir.Child("tree").c_str(), dir.Child("tree.away").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Child("outside").c_str(), dir.Child("tree").c_str()), 0);

  std::unique_ptr<IItemHandle> item;
  ASSERT_TRUE(SystemFileSystem().OpenItemAt(TItemLocation{tree, "f", {}}, item));
  const TFileTime t{1234567890, 0};
  ASSERT_TRUE(SystemFileSystem().SetTimes(*item, nullptr, &t, &t));
  struct stat inside{}, outside{};
  ASSERT_EQ(::stat(dir.Child("tree.away/f").c_str(), &inside), 0);
  ASSERT_EQ(::stat(dir.Child("outside/f").c_str(), &outside), 0);
  EXPECT_EQ(inside.st_mtim.tv_sec, t.Seconds);
  EXPECT_NE(outside.st_mtim.tv_sec, t.Seconds);
}

// More folders open than descriptors kept: the least recently used give theirs up, and open it
// again through their parent, onto the same folder or not at all.
TEST(TFolderHandle, OpensAGivenUpDescriptorAgainOnlyOntoTheSameFolder) {
  TTempDir dir;
  std::shared_ptr<IFolderHandle> root = OpenFolder(TItemLocation::ByPath(dir.Str()));
  ASSERT_EQ(::mkdir(dir.Child("first").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.Child("second").c_str(), 0755), 0);
  test::WriteFile(dir.Child("first/f"), "x");
  std::shared_ptr<IFolderHandle> first = OpenFolder(TItemLocation{root, "first", {}});
  std::shared_ptr<IFolderHandle> second = OpenFolder(TItemLocation{root, "second", {}});
  std::vector<std::shared_ptr<IFolderHandle>> others;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "d" + std::to_string(i);
    ASSERT_EQ(::mkdir(dir.Child(name).c_str(), 0755), 0);
    others.push_back(OpenFolder(TItemLocation{root, name, {}}));
  }
  TFindData entry;
  EXPECT_TRUE(SystemFileSystem().FindItemAt(TItemLocation{first, "f", {}}, entry)) << "opened again";
  ASSERT_EQ(::rename(dir.Child("second").c_str(), dir.Child("second.away").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.Child("second").c_str(), 0755), 0);
  std::unique_ptr<IFolderEnum> listing;
  EXPECT_EQ(SystemFileSystem().ListFolder(*second, TListing::Names, listing).Code, oserr::ItemChanged);
}

}  // namespace
}  // namespace fennrow
