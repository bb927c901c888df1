#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"

namespace fennrow {
namespace {

using test::TOnEachVolume;

class TSetCompression : public TOnEachVolume {};

// Whether asking for compression works, by the volume's file system. btrfs compresses files (what
// is written from then on) and marks folders; ntfs-3g marks folders (their new files are
// compressed) but cannot compress a file that already has data; ext4 would keep the flag but
// compress nothing, and xfs and tmpfs have no compression: the call says it is not supported.
struct TCompresses {
  bool File, Folder;
};
const std::map<std::string, TCompresses> kCompresses = {
    {"NTFS", {false, true}}, {"btrfs", {true, true}}, {"ext4", {false, false}},
    {"xfs", {false, false}}, {"tmpfs", {false, false}},
};

TEST_P(TSetCompression, CompressesWhereTheVolumeCanAndSaysNotSupportedElsewhere) {
  test::WriteFile(Child("file"), std::string(10000, 'a'));
  ASSERT_EQ(::mkdir(Child("folder").c_str(), 0755), 0);
  std::string fileSystem;
  ASSERT_TRUE(SystemFileSystem().VolumeFileSystemName(Root(), fileSystem));
  const auto known = kCompresses.find(fileSystem);
  for (const char* name : {"file", "folder"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<IItemHandle> item;
    ASSERT_TRUE(SystemFileSystem().OpenItem(Child(name), item));
    const bool isFolder = std::string(name) == "folder";
    const uint32_t before = SystemFileSystem().GetAttributes(Child(name));

    TOsResult r = SystemFileSystem().SetCompression(*item, 1);
    const uint32_t after = SystemFileSystem().GetAttributes(Child(name));
    if (known != kCompresses.end()) {
      const bool expected = isFolder ? known->second.Folder : known->second.File;
      EXPECT_EQ(static_cast<bool>(r), expected) << fileSystem << ": " << r.Describe();
    }
    // Never a success that changed nothing, never a failure that changed something.
    if (r) {
      EXPECT_EQ(after, (before & ~attr::Normal) | attr::Compressed) << "other bits stay";
    } else {
      EXPECT_EQ(r.Code, oserr::NotSupported) << r.Describe();
      EXPECT_EQ(after, before);
    }

    ASSERT_TRUE(SystemFileSystem().SetCompression(*item, 0)) << "clearing always works";
    EXPECT_EQ(SystemFileSystem().GetAttributes(Child(name)), before);
    EXPECT_EQ(SystemFileSystem().SetCompression(*item, 2).Code, oserr::InvalidParameter);
  }
  EXPECT_EQ(test::ReadFile(Child("file")), std::string(10000, 'a'));
}

INSTANTIATE_TEST_SUITE_P(Volumes, TSetCompression, test::kEachVolume, test::VolumeName);

}  // namespace
}  // namespace fennrow
