/*
 * Each test acts on a symbolic link through the file system layer and then checks that the file it
 * points to has not changed. SetUp writes the target, makes the link and records the target's
 * state; ExpectTargetUntouched compares a fresh look with that record. Operations either act on
 * the link itself, as renaming and setting times do, or are refused. The tests are run for the
 * volumes listed at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"

namespace fennrow {
namespace {

using test::TOnEachVolume;

// A link to a file: no write through the link may reach the file.
class TLinkSafety : public TOnEachVolume {
protected:
  void SetUp() override {
    TOnEachVolume::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the code
    // below would run on a volume that was not set up.
    if (IsSkipped()) return;
    test::WriteFile(Child("target"), "target data");
    // The link text is relative and resolves in the link's own folder. Its six characters are the
    // length that readlink returns in a later test.
    ASSERT_EQ(::symlink("target", Child("link").c_str()), 0);
    ASSERT_TRUE(SystemFileSystem().FindItem(Child("target"), m_Before));
  }
  void ExpectTargetUntouched() {
    TFindData now;
    // The state is fetched before ReadFile below, because reading the contents could itself move
    // the access time being compared.
    ASSERT_TRUE(SystemFileSystem().FindItem(Child("target"), now));
    EXPECT_EQ(now.Attributes, m_Before.Attributes);
    EXPECT_EQ(now.Modified, m_Before.Modified);
    EXPECT_EQ(now.Accessed, m_Before.Accessed);
    EXPECT_EQ(test::ReadFile(Child("target")), "target data");
    std::vector<std::string> streams;
    ASSERT_TRUE(SystemFileSystem().ListStreams(Child("target"), streams));
    EXPECT_TRUE(streams.empty());
  }
  TFindData m_Before;
};

TEST_P(TLinkSafety, ReportsTheLinkItselfAsAReparsePoint) {
  TFindData data;
  ASSERT_TRUE(SystemFileSystem().FindItem(Child("link"), data));
  EXPECT_NE(data.Attributes & attr::ReparsePoint, 0u);
  EXPECT_EQ(data.Attributes & attr::Directory, 0u);
}

TEST_P(TLinkSafety, RefusesAttributeChangesOfTheLinkAndLeavesTheTarget) {
  const uint32_t current = SystemFileSystem().GetAttributes(Child("link"));
  EXPECT_TRUE(SystemFileSystem().SetAttributes(Child("link"), current)) << "restoring what was read is no change";
  TOsResult r = SystemFileSystem().SetAttributes(Child("link"), attr::Hidden | attr::ReadOnly);
  EXPECT_EQ(r.Code, oserr::NotSupported);
  EXPECT_EQ(SystemFileSystem().GetAttributes(Child("link")), current);
  TFindData data;
  ASSERT_TRUE(SystemFileSystem().FindItem(Child("link"), data)) << "the link still works";
  ExpectTargetUntouched();
}

TEST_P(TLinkSafety, SetsTheTimesOfTheLinkItself) {
  std::unique_ptr<IItemHandle> item;
  ASSERT_TRUE(SystemFileSystem().OpenItem(Child("link"), item));
  const TFileTime t{1234567890, 0};
  // Had the call followed the link, the target's Modified or Accessed would now be this date, and
  // the check at the end would catch it.
  ASSERT_TRUE(SystemFileSystem().SetTimes(*item, nullptr, &t, &t));
  TFindData link;
  ASSERT_TRUE(SystemFileSystem().FindItem(Child("link"), link));
  EXPECT_EQ(link.Modified, t);
  ExpectTargetUntouched();
}

TEST_P(TLinkSafety, NeverWritesStreamsContentsOrCompressionThroughTheLink) {
  EXPECT_FALSE(SystemFileSystem().WriteStream(Child("link"), "user.origin", "x"));
  EXPECT_FALSE(SystemFileSystem().ReplaceFileContents(Child("link"), "new"));
  std::unique_ptr<IItemHandle> item;
  // Opening the link as an item succeeds, unlike opening it for reading below, so the compression
  // request is refused on a valid handle.
  ASSERT_TRUE(SystemFileSystem().OpenItem(Child("link"), item));
  EXPECT_EQ(SystemFileSystem().SetCompression(*item, 1).Code, oserr::NotSupported);
  std::unique_ptr<IReadFile> file;
  EXPECT_FALSE(SystemFileSystem().OpenRead(Child("link"), file));
  ExpectTargetUntouched();
  char buffer[64];
  EXPECT_EQ(::readlink(Child("link").c_str(), buffer, sizeof buffer), 6) << "the link is intact";
}

TEST_P(TLinkSafety, RenamesTheLinkNotItsTarget) {
  // The names differ only in case, so on a volume that ignores case both mean the same entry.
  ASSERT_TRUE(SystemFileSystem().Rename(Child("link"), Child("LINK")));
  TFindData data;
  ASSERT_TRUE(SystemFileSystem().FindItem(Child("LINK"), data));
  EXPECT_NE(data.Attributes & attr::ReparsePoint, 0u);
  ExpectTargetUntouched();
}

INSTANTIATE_TEST_SUITE_P(Volumes, TLinkSafety, test::kEachVolume, test::VolumeName);

}  // namespace
}  // namespace fennrow
