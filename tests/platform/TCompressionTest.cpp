#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"

namespace fennrow {
namespace {

using test::TOnEachVolume;

class TSetCompression : public TOnEachVolume {};

// Either the compressed attribute follows the call, or the call fails as not supported: never a
// success that changed nothing.
TEST_P(TSetCompression, TheAttributeFollowsOrTheCallSaysItIsNotSupported) {
  test::WriteFile(Child("file"), std::string(10000, 'a'));
  ASSERT_EQ(::mkdir(Child("folder").c_str(), 0755), 0);
  for (const char* name : {"file", "folder"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<IItemHandle> item;
    ASSERT_TRUE(SystemFileSystem().OpenItem(Child(name), item));
    for (uint16_t format : {1, 0}) {
      SCOPED_TRACE(format);
      TOsResult r = SystemFileSystem().SetCompression(*item, format);
      const bool compressed = (SystemFileSystem().GetAttributes(Child(name)) & attr::Compressed) != 0;
      if (r) EXPECT_EQ(compressed, format == 1);
      else EXPECT_EQ(r.Code, oserr::NotSupported) << r.Describe();
    }
  }
  EXPECT_EQ(test::ReadFile(Child("file")), std::string(10000, 'a'));
}

TEST_P(TSetCompression, CompressesAFolderOnNtfs) {
  if (!OnNtfs()) GTEST_SKIP() << "only NTFS marks folders for compression";
  ASSERT_EQ(::mkdir(Child("folder").c_str(), 0755), 0);
  std::unique_ptr<IItemHandle> item;
  ASSERT_TRUE(SystemFileSystem().OpenItem(Child("folder"), item));
  ASSERT_TRUE(SystemFileSystem().SetCompression(*item, 1));
  const uint32_t before = SystemFileSystem().GetAttributes(Child("folder"));
  EXPECT_EQ(before & (attr::Directory | attr::Compressed), attr::Directory | attr::Compressed);
  ASSERT_TRUE(SystemFileSystem().SetCompression(*item, 0));
  EXPECT_EQ(SystemFileSystem().GetAttributes(Child("folder")), before & ~attr::Compressed) << "other bits stay";
  EXPECT_EQ(SystemFileSystem().SetCompression(*item, 2).Code, oserr::InvalidParameter);
}

INSTANTIATE_TEST_SUITE_P(Volumes, TSetCompression, test::kEachVolume);

}  // namespace
}  // namespace fennrow
