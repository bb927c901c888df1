#include <gtest/gtest.h>

#include "core/UPlatform.h"
#include "support/UNtfsVolume.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

TEST(TVolumeFileSystemName, NamesNtfsAndLinuxVolumesAndFailsForAMissingPath) {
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

  FENNROW_REQUIRE_NTFS(ntfs);
  test::WriteFile(ntfs.Child("photo.jpg"), "x");
  for (const std::string& path : {ntfs.Str(), ntfs.Child("photo.jpg")}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(SystemFileSystem().VolumeFileSystemName(path, name));
    EXPECT_EQ(name, "NTFS");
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

}  // namespace
}  // namespace fennrow
