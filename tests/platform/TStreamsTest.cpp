#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>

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

// Through a folder's handle the streams are the listed file's: a link put in the folder's place
// leads nowhere, and another file at the name is not read or written.
TEST_P(TStreams, ReachesTheListedFileThroughItsFolder) {
  ASSERT_EQ(::mkdir(Child("sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Child("outside").c_str(), 0755), 0);
  IFileSystem& fs = SystemFileSystem();
  for (const char* folder : {"sub", "outside"}) {
    test::WriteFile(Child(folder) + "/photo.jpg", "jpeg");
    ASSERT_TRUE(fs.WriteStream(Child(folder) + "/photo.jpg", "user.origin", folder));
  }
  TItemLocation at;
  ASSERT_TRUE(fs.OpenParentFolder(Child("sub/photo.jpg"), at.Folder, at.Name));
  TFindData found;
  ASSERT_TRUE(fs.FindItemAt(at, found));
  at.Id = found.Id;
  ASSERT_EQ(::rename(Child("sub").c_str(), Child("moved").c_str()), 0);
  ASSERT_EQ(::symlink(Child("outside").c_str(), Child("sub").c_str()), 0);

  std::vector<std::string> names;
  ASSERT_TRUE(fs.ListStreamsAt(at, names));
  EXPECT_EQ(names, std::vector<std::string>{"user.origin"});
  std::string data;
  ASSERT_TRUE(fs.ReadStreamAt(at, "user.origin", data));
  EXPECT_EQ(data, "sub");
  ASSERT_TRUE(fs.WriteStreamAt(at, "user.origin", "written"));
  ASSERT_TRUE(fs.ReadStream(Child("moved/photo.jpg"), "user.origin", data));
  EXPECT_EQ(data, "written");

  ASSERT_EQ(::rename(Child("outside/photo.jpg").c_str(), Child("moved/photo.jpg").c_str()), 0);
  EXPECT_EQ(fs.ReadStreamAt(at, "user.origin", data).Code, oserr::ItemChanged);
  EXPECT_EQ(fs.WriteStreamAt(at, "user.origin", "again").Code, oserr::ItemChanged);
  ASSERT_TRUE(fs.ReadStream(Child("moved/photo.jpg"), "user.origin", data));
  EXPECT_EQ(data, "outside");
}

// The largest stream each volume keeps: btrfs keeps an xattr within one 16 KiB tree node (a little less), the
// others up to the kernel's 64 KiB. (The machine's disk is not listed: ext4 keeps about 4 KiB,
// or 64 KiB with its ea_inode feature.)
const std::map<std::string, size_t> kLargestStream = {
    {"ntfs", 65536}, {"btrfs", 16000}, {"xfs", 65536}, {"tmpfs", 65536},
};

TEST_P(TStreams, KeepsALargeStreamWholeOrRefusesItAndKeepsTheOldOne) {
  test::WriteFile(Child("file"), "x");
  IFileSystem& fs = SystemFileSystem();
  ASSERT_TRUE(fs.WriteStream(Child("file"), "user.origin", "old"));
  const auto largest = kLargestStream.find(Volume());
  for (size_t size : {size_t{10000}, size_t{20000}, size_t{65536}, size_t{65537}}) {
    SCOPED_TRACE(size);
    const std::string big(size, 'z');
    TOsResult r = fs.WriteStream(Child("file"), "user.origin", big);
    std::string data;
    ASSERT_TRUE(fs.ReadStream(Child("file"), "user.origin", data));
    if (largest != kLargestStream.end()) {
      EXPECT_EQ(static_cast<bool>(r), size <= largest->second) << r.Describe();
    }
    if (r) {
      EXPECT_EQ(data, big);
      ASSERT_TRUE(fs.WriteStream(Child("file"), "user.origin", "old"));
    } else {
      EXPECT_TRUE(r.Code == oserr::DiskFull || r.Code == oserr::InvalidParameter) << r.Describe();
      EXPECT_EQ(data, "old");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, TStreams, test::kEachVolume, test::VolumeName);

}  // namespace
}  // namespace fennrow
