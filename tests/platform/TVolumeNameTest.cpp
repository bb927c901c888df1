#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <map>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"

namespace fennrow {
namespace {

TEST(TVolumeFileSystemName, NamesLinuxVolumesAndFailsForAMissingPath) {
  test::TTempDir disk;
  std::string name;
  ASSERT_TRUE(SystemFileSystem().VolumeFileSystemName(disk.Str(), name));
  EXPECT_NE(name, "NTFS");
  EXPECT_FALSE(name.empty());
  ASSERT_TRUE(SystemFileSystem().VolumeFileSystemName("/dev/shm", name));
  EXPECT_EQ(name, "tmpfs");
  ASSERT_TRUE(SystemFileSystem().VolumeFileSystemName("/proc/self", name));
  EXPECT_EQ(name, "proc");
  EXPECT_FALSE(SystemFileSystem().VolumeFileSystemName(disk.Child("missing"), name));
}

// What each volume can keep is remembered per volume: asked in turn, each keeps its own answers.
TEST(TVolumeFileSystemName, KeepsEachVolumesOwnAnswersWhenAskedInTurn) {
  FENNROW_REQUIRE_NTFS(ntfs);
  test::TTempDir disk;
  const std::string onDisk = disk.Child("a.txt");
  const std::string onNtfs = ntfs.Child("a.txt");
  test::WriteFile(onDisk, "x");
  test::WriteFile(onNtfs, "x");
  ASSERT_EQ(::lsetxattr(onDisk.c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
  ASSERT_TRUE(SystemFileSystem().SetAttributes(onNtfs, attr::Hidden | attr::System));
  for (int round = 0; round < 2; ++round) {
    for (const std::string& path : {onNtfs, onDisk}) {
      SCOPED_TRACE(path);
      const bool isNtfs = path == onNtfs;
      std::string name;
      ASSERT_TRUE(SystemFileSystem().VolumeFileSystemName(path, name));
      EXPECT_EQ(name == "NTFS", isNtfs) << name;
      TFindData data;
      ASSERT_TRUE(SystemFileSystem().FindItem(path, data));
      EXPECT_NE(data.Attributes & attr::Hidden, 0u);
      EXPECT_EQ((data.Attributes & attr::System) != 0, isNtfs);
    }
  }
}

TEST(TVolumeFileSystemName, NamesTheDiskOfThisMachine) {
  test::TTempDir disk;
  std::string name;
  ASSERT_TRUE(SystemFileSystem().VolumeFileSystemName(disk.Str(), name));
  // The build tree lives on ext4 here; other machines may differ, so only known names pass.
  EXPECT_TRUE(name == "ext4" || name == "btrfs" || name == "xfs" || name == "tmpfs" || name == "overlay") << name;
  EXPECT_EQ(SystemFileSystem().LongPathName(disk.Str() + "/PROGRA~1"), disk.Str() + "/PROGRA~1");
}

class TVolumeFileSystemNameOfEachVolume : public test::TOnEachVolume {};

TEST_P(TVolumeFileSystemNameOfEachVolume, NamesTheVolumeOfAFolderAndOfAFile) {
  const std::map<std::string, std::string> expected = {
      {"ntfs", "NTFS"}, {"btrfs", "btrfs"}, {"xfs", "xfs"}, {"tmpfs", "tmpfs"}};
  const auto wanted = expected.find(Volume());
  ASSERT_NE(wanted, expected.end());
  test::WriteFile(Child("photo.jpg"), "x");
  for (const std::string& path : {Root(), Child("photo.jpg")}) {
    SCOPED_TRACE(path);
    std::string name;
    ASSERT_TRUE(SystemFileSystem().VolumeFileSystemName(path, name));
    EXPECT_EQ(name, wanted->second);
  }
}

// The disk is named above.
INSTANTIATE_TEST_SUITE_P(Volumes, TVolumeFileSystemNameOfEachVolume,
                         ::testing::Values(std::string("ntfs"), std::string("btrfs"), std::string("xfs"),
                                           std::string("tmpfs")),
                         test::VolumeName);

}  // namespace
}  // namespace fennrow
