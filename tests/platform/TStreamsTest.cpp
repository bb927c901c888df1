#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"

namespace fennrow {
namespace {

using test::TOnEachVolume;

class TStreams : public TOnEachVolume {};

const std::string kBinary("\0\x01zone\xFF\0\r\n[ZoneTransfer]\0", 22);

TEST_P(TStreams, WritesListsAndReadsStreamsByteExact) {
  test::WriteFile(Child("photo.jpg"), "jpeg");
  IFileSystem& fs = SystemFileSystem();
  std::vector<std::string> names;
  ASSERT_TRUE(fs.ListStreams(Child("photo.jpg"), names));
  EXPECT_TRUE(names.empty());

  ASSERT_TRUE(fs.WriteStream(Child("photo.jpg"), "user.Zone.Identifier", kBinary));
  ASSERT_TRUE(fs.WriteStream(Child("photo.jpg"), "user.empty", ""));
  ASSERT_TRUE(fs.ListStreams(Child("photo.jpg"), names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"user.Zone.Identifier", "user.empty"}));
  std::string data;
  ASSERT_TRUE(fs.ReadStream(Child("photo.jpg"), "user.Zone.Identifier", data));
  EXPECT_EQ(data, kBinary);
  ASSERT_TRUE(fs.ReadStream(Child("photo.jpg"), "user.empty", data));
  EXPECT_EQ(data, "");

  ASSERT_TRUE(fs.WriteStream(Child("photo.jpg"), "user.Zone.Identifier", "shorter"));
  ASSERT_TRUE(fs.ReadStream(Child("photo.jpg"), "user.Zone.Identifier", data));
  EXPECT_EQ(data, "shorter");
  EXPECT_EQ(test::ReadFile(Child("photo.jpg")), "jpeg");
}

TEST_P(TStreams, ReportsMissingStreamsItemsAndForeignNames) {
  test::WriteFile(Child("file"), "x");
  IFileSystem& fs = SystemFileSystem();
  std::string data;
  EXPECT_FALSE(fs.ReadStream(Child("file"), "user.none", data));
  std::vector<std::string> names;
  EXPECT_EQ(fs.ListStreams(Child("missing"), names).Code, oserr::FileNotFound);
  EXPECT_EQ(fs.WriteStream(Child("file"), "trusted.x", "x").Code, oserr::InvalidParameter);
  EXPECT_EQ(fs.WriteStream(Child("file"), "security.selinux", "x").Code, oserr::InvalidParameter);
}

TEST_P(TStreams, DoesNotListTheAttributeMarkAsAStream) {
  test::WriteFile(Child("file"), "x");
  ASSERT_TRUE(SystemFileSystem().SetAttributes(Child("file"), attr::Hidden));
  std::vector<std::string> names;
  ASSERT_TRUE(SystemFileSystem().ListStreams(Child("file"), names));
  EXPECT_TRUE(names.empty());
}

INSTANTIATE_TEST_SUITE_P(Volumes, TStreams, test::kEachVolume);

}  // namespace
}  // namespace fennrow
