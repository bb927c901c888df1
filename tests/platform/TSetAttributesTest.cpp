#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"

namespace fennrow {
namespace {

using test::TOnEachVolume;

constexpr uint32_t kSettable = attr::ReadOnly | attr::Hidden | attr::System | attr::Archive | attr::Temporary |
                               attr::Offline | attr::NotContentIndexed;

class TSetAttributes : public TOnEachVolume {};

TEST_P(TSetAttributes, RoundTripsEverySettableBitOnFilesAndFolders) {
  test::WriteFile(Child("file"), "data");
  ASSERT_EQ(::mkdir(Child("folder").c_str(), 0755), 0);
  const uint32_t values[] = {
      0,
      attr::ReadOnly,
      attr::Hidden,
      attr::System,
      attr::Archive,
      attr::NotContentIndexed,
      attr::Temporary,
      attr::Offline,
      attr::ReadOnly | attr::Hidden | attr::Archive | attr::System | attr::NotContentIndexed,
      kSettable,
      attr::Hidden | attr::System,
      0,
  };
  for (const char* name : {"file", "folder"}) {
    const std::string path = Child(name);
    const uint32_t kind = std::string(name) == "folder" ? attr::Directory : 0;
    for (uint32_t value : values) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(value));
      ASSERT_TRUE(SystemFileSystem().SetAttributes(path, value));
      const uint32_t got = SystemFileSystem().GetAttributes(path);
      EXPECT_EQ(got & kSettable, value);
      EXPECT_EQ(got & attr::Directory, kind);
      if ((value | kind) == 0) {
        EXPECT_EQ(got, attr::Normal);
      }
      TFindData data;
      ASSERT_TRUE(SystemFileSystem().FindItem(path, data));
      EXPECT_EQ(data.Attributes, got);
    }
  }
}

TEST_P(TSetAttributes, IgnoresBitsThatAreNotSettable) {
  test::WriteFile(Child("file"), "data");
  ASSERT_TRUE(SystemFileSystem().SetAttributes(
      Child("file"), attr::Hidden | attr::Directory | attr::ReparsePoint | attr::Compressed | attr::Normal));
  EXPECT_EQ(SystemFileSystem().GetAttributes(Child("file")), attr::Hidden);
}

TEST_P(TSetAttributes, ReportsAMissingItem) {
  EXPECT_EQ(SystemFileSystem().SetAttributes(Child("missing"), attr::Hidden).Code, oserr::FileNotFound);
}

INSTANTIATE_TEST_SUITE_P(Volumes, TSetAttributes, test::kEachVolume, test::VolumeName);

std::string DosAttrib(const std::string& path) {
  char value[64];
  ssize_t n = ::lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(n));
}

class TSetAttributesOffNtfs : public TOnEachVolume {};

TEST_P(TSetAttributesOffNtfs, KeepsReadOnlyInThePermissionsAndTheRestInDosAttrib) {
  const std::string file = Child("file");
  test::WriteFile(file, "data");
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  EXPECT_EQ(SystemFileSystem().GetAttributes(file), attr::Normal);
  EXPECT_EQ(DosAttrib(file), "(none)") << "reading never writes";

  ASSERT_TRUE(SystemFileSystem().SetAttributes(file, attr::ReadOnly | attr::Hidden | attr::Archive));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(DosAttrib(file), "0x22");

  ASSERT_TRUE(SystemFileSystem().SetAttributes(file, attr::Archive));
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "clearing read-only gives the owner write permission back";
  EXPECT_EQ(DosAttrib(file), "0x20");
}

TEST_P(TSetAttributesOffNtfs, MarksAReadOnlyFileOfAnOrdinaryUserHidden) {
  // An ordinary owner may write user.* attributes only while the file is writable.
  ASSERT_EQ(::chmod(Root().c_str(), 0777), 0);
  const std::string file = Child("file");
  const int code = test::AsUnprivilegedChild([&] {
    test::WriteFile(file, "data");
    if (::chmod(file.c_str(), 0444) != 0) return 90;
    TOsResult r = SystemFileSystem().SetAttributes(file, attr::ReadOnly | attr::Hidden);
    if (!r) return static_cast<int>(r.Code);
    return SystemFileSystem().GetAttributes(file) == (attr::ReadOnly | attr::Hidden) ? 0 : 91;
  });
  EXPECT_EQ(code, 0);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "the file stays read-only";
  EXPECT_EQ(DosAttrib(file), "0x2");
}

TEST_P(TSetAttributesOffNtfs, ReadsTheHexTextThatOtherProgramsWrite) {
  const std::string file = Child("file");
  test::WriteFile(file, "data");
  struct Case {
    std::string stored;
    uint32_t expected;
  };
  const Case cases[] = {
      {"0x22", attr::Hidden | attr::Archive},
      {"0X6", attr::Hidden | attr::System},
      {std::string("0x2020\0\3\0binary", 14), attr::Archive | attr::NotContentIndexed},  // hex text then a blob
      {"garbage", attr::Normal},
      {"0x1", attr::Normal},  // a file's read-only bit comes from its permissions
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(::lsetxattr(file.c_str(), "user.DOSATTRIB", c.stored.data(), c.stored.size(), 0), 0);
    EXPECT_EQ(SystemFileSystem().GetAttributes(file), c.expected);
  }
}

TEST_P(TSetAttributesOffNtfs, LeavesAFoldersPermissionsAloneForReadOnly) {
  const std::string folder = Child("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(SystemFileSystem().SetAttributes(folder, attr::ReadOnly));
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "entries of a read-only folder can still be changed";
  EXPECT_EQ(SystemFileSystem().GetAttributes(folder), attr::Directory | attr::ReadOnly);
}

// A change made from the state a look-up found must end exactly where one that looks again ends.
TEST_P(TSetAttributesOffNtfs, ChangesFromAKnownStateAsFromALookUp) {
  struct Case {
    const char* what;
    const char* stored;  // nullptr: no user.DOSATTRIB
    mode_t mode;
    bool folder;
    uint32_t wanted;
  };
  const Case cases[] = {
      {"hidden on a plain file", nullptr, 0644, false, attr::Hidden},
      {"bits of other programs kept", "0x10022", 0644, false, attr::System},
      {"nothing to change", "0x2", 0644, false, attr::Hidden},
      {"read-only cleared", "0x2", 0444, false, attr::Hidden},
      {"read-only set", nullptr, 0644, false, attr::ReadOnly | attr::Archive},
      {"a read-only folder", nullptr, 0755, true, attr::ReadOnly | attr::Hidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string paths[2] = {Child("known"), Child("looked-up")};
    for (const std::string& path : paths) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
      if (c.folder) {
        ASSERT_EQ(::mkdir(path.c_str(), c.mode), 0);
      } else {
        test::WriteFile(path, "data");
      }
      if (c.stored) {
        ASSERT_EQ(::lsetxattr(path.c_str(), "user.DOSATTRIB", c.stored, std::strlen(c.stored), 0), 0);
      }
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
    TFindData known;
    ASSERT_TRUE(SystemFileSystem().FindItem(paths[0], known));
    EXPECT_TRUE(known.Native.Valid);
    std::unique_ptr<IItemHandle> handle;
    ASSERT_TRUE(SystemFileSystem().OpenItem(paths[0], handle));
    ASSERT_TRUE(SystemFileSystem().SetAttributes(*handle, c.wanted, &known.Native));
    ASSERT_TRUE(SystemFileSystem().SetAttributes(paths[1], c.wanted));
    struct stat a{}, b{};
    ASSERT_EQ(::stat(paths[0].c_str(), &a), 0);
    ASSERT_EQ(::stat(paths[1].c_str(), &b), 0);
    EXPECT_EQ(a.st_mode, b.st_mode);
    EXPECT_EQ(DosAttrib(paths[0]), DosAttrib(paths[1]));
    EXPECT_EQ(SystemFileSystem().GetAttributes(paths[0]), SystemFileSystem().GetAttributes(paths[1]));
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, TSetAttributesOffNtfs, test::kEachLinuxVolume, test::VolumeName);

}  // namespace
}  // namespace fennrow
