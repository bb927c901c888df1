#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <memory>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"

namespace fennrow {
namespace {

using test::TOnEachVolume;

class TRestoreNativeState : public TOnEachVolume {
 protected:
  TFindData Find(const std::string& path) {
    TFindData data;
    EXPECT_TRUE(SystemFileSystem().FindItem(path, data));
    return data;
  }
  void Restore(const std::string& path, const TFindData& was) {
    std::unique_ptr<IItemHandle> handle;
    ASSERT_TRUE(SystemFileSystem().OpenItem(path, handle));
    ASSERT_TRUE(SystemFileSystem().RestoreNativeState(*handle, was.Attributes, was.Native));
  }
};

// Setting and clearing read-only or Hidden through SetAttributes gives back other permission
// bits and a stored mark where there was none: an undo must give back the very stored form.
TEST_P(TRestoreNativeState, GivesBackTheStoredFormAfterAttributeChanges) {
  struct TCase {
    const char* Name;
    bool Folder;
    unsigned Mode;
    uint32_t Start, Set;
  };
  const TCase cases[] = {
      {"group-writable file made read-only", false, 0664, 0, attr::ReadOnly},
      {"file without a mark made hidden", false, 0644, 0, attr::Hidden | attr::Archive},
      {"read-only file with a mark made writable", false, 0640, attr::ReadOnly | attr::Hidden, attr::Archive},
      {"folder without a mark made read-only and hidden", true, 0750, 0, attr::ReadOnly | attr::Hidden},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Child(c.Name);
    if (c.Folder) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    } else {
      test::WriteFile(path, "data");
    }
    ASSERT_EQ(::chmod(path.c_str(), c.Mode), 0);
    if (c.Start != 0) {
      ASSERT_TRUE(SystemFileSystem().SetAttributes(path, c.Start));
    }
    const TFindData was = Find(path);
    ASSERT_TRUE(SystemFileSystem().SetAttributes(path, c.Set));
    Restore(path, was);
    const TFindData now = Find(path);
    EXPECT_EQ(now.Attributes, was.Attributes);
    EXPECT_EQ(now.Native, was.Native);
    if (!OnNtfs()) {
      struct stat st{};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.Folder || c.Start == 0 ? c.Mode : (c.Mode & ~0222u));
    }
    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, TRestoreNativeState, test::kEachVolume, test::VolumeName);

}  // namespace
}  // namespace fennrow
