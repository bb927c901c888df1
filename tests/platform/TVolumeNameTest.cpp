#include <gtest/gtest.h>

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
  FENNROW_REQUIRE_VOLUME(ntfs, "ntfs");
  FENNROW_REQUIRE_VOLUME(tmpfs, "tmpfs");
  test::TTempDir disk;
  struct TCase {
    std::string path;
    uint32_t attributes;
    bool isNtfs;
  };
  const TCase cases[] = {
      {ntfs.Child("a.txt"), attr::Hidden | attr::System, true},
      {disk.Child("a.txt"), attr::Hidden, false},
      {tmpfs.Child("a.txt"), attr::System | attr::Archive, false},
  };
  for (const TCase& c : cases) {
    test::WriteFile(c.path, "x");
    ASSERT_TRUE(SystemFileSystem().SetAttributes(c.path, c.attributes)) << c.path;
  }
  for (int round = 0; round < 2; ++round) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.path);
      std::string name;
      ASSERT_TRUE(SystemFileSystem().VolumeFileSystemName(c.path, name));
      EXPECT_EQ(name == "NTFS", c.isNtfs) << name;
      TFindData data;
      ASSERT_TRUE(SystemFileSystem().FindItem(c.path, data));
      EXPECT_EQ(data.Attributes & (attr::Hidden | attr::System | attr::Archive), c.attributes);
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
