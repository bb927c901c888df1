#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <set>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::TTempDir;

void SetTimesNs(const std::string& path, timespec atime, timespec mtime) {
  timespec times[2] = {atime, mtime};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(TFindItem, ReportsSizeTimesAndKindOfFilesFoldersAndLinks) {
  TTempDir dir;
  const std::string file = dir.Child("photo.jpg");
  test::WriteFile(file, std::string(5000, 'x'));
  ASSERT_EQ(::truncate(file.c_str(), 5'000'000'000LL), 0);  // sparse: a size beyond 32 bits
  SetTimesNs(file, {1600000000, 123456789}, {1500000000, 987654321});
  ASSERT_EQ(::mkdir(dir.Child("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("photo.jpg", dir.Child("link").c_str()), 0);
  SetTimesNs(dir.Child("link"), {1400000000, 1}, {1300000000, 2});

  TFindData data;
  ASSERT_TRUE(SystemFileSystem().FindItem(file, data));
  EXPECT_EQ(data.Name, "photo.jpg");
  EXPECT_EQ(data.Size, 5'000'000'000ULL);
  EXPECT_EQ(data.Accessed, (TFileTime{1600000000, 123456789}));
  EXPECT_EQ(data.Modified, (TFileTime{1500000000, 987654321}));
  EXPECT_EQ(data.Attributes & (attr::Directory | attr::ReparsePoint), 0u);
  EXPECT_TRUE(data.HasBirthTime);  // ext4 and tmpfs keep one
  EXPECT_EQ(data.LinkCount, 1u);

  ASSERT_TRUE(SystemFileSystem().FindItem(dir.Child("sub"), data));
  EXPECT_NE(data.Attributes & attr::Directory, 0u);
  EXPECT_EQ(data.Size, 0u);

  // The link itself, not its target.
  ASSERT_TRUE(SystemFileSystem().FindItem(dir.Child("link"), data));
  EXPECT_NE(data.Attributes & attr::ReparsePoint, 0u);
  EXPECT_EQ(data.Modified, (TFileTime{1300000000, 2}));
  EXPECT_EQ(data.Size, 0u);
}

TEST(TFindItem, ReportsMissingItemsAndPaths) {
  TTempDir dir;
  test::WriteFile(dir.Child("file"), "x");
  struct Case {
    std::string path;
    uint32_t code;
  };
  const Case cases[] = {
      {dir.Child("missing"), oserr::FileNotFound},
      {dir.Child("missing/child"), oserr::FileNotFound},
      {dir.Child("file/child"), oserr::PathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TFindData data;
    TOsResult r = SystemFileSystem().FindItem(c.path, data);
    EXPECT_EQ(r.Code, c.code);
    EXPECT_EQ(r.Operation, "statx");
    EXPECT_EQ(SystemFileSystem().GetAttributes(c.path), attr::Invalid);
  }
}

TEST(TFindItem, PassesNonUtf8NamesThroughUnchanged) {
  TTempDir dir;
  const std::string name = "caf\xE9-\xFF\x01.jpg";  // Latin-1 bytes, not UTF-8
  test::WriteFile(dir.Child(name), "x");
  TFindData data;
  ASSERT_TRUE(SystemFileSystem().FindItem(dir.Child(name), data));
  EXPECT_EQ(data.Name, name);
  std::unique_ptr<IFolderEnum> folder;
  ASSERT_TRUE(SystemFileSystem().OpenFolder(dir.Str(), folder));
  ASSERT_TRUE(folder->Next(data));
  EXPECT_EQ(data.Name, name);
}

TEST(TFindItem, ReportsALinkToAFolderAsAFolderThatIsAReparsePoint) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Child("target").c_str(), 0755), 0);
  test::WriteFile(dir.Child("file"), "x");
  ASSERT_EQ(::symlink("target", dir.Child("to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("file", dir.Child("to-file").c_str()), 0);
  ASSERT_EQ(::symlink("missing", dir.Child("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("to-folder", dir.Child("to-link-to-folder").c_str()), 0);
  constexpr uint32_t kKind = attr::Directory | attr::ReparsePoint;
  struct Case {
    const char* name;
    uint32_t kind;
  };
  const Case cases[] = {
      {"target", attr::Directory},
      {"file", 0},
      {"to-folder", kKind},
      {"to-link-to-folder", kKind},
      {"to-file", attr::ReparsePoint},
      {"dangling", attr::ReparsePoint},
  };
  std::map<std::string, uint32_t> listed, named, readAhead;
  for (int kind = 0; kind < 3; ++kind) {
    std::unique_ptr<IFolderEnum> folder;
    ASSERT_TRUE(kind == 0   ? SystemFileSystem().OpenFolder(dir.Str(), folder)
                : kind == 1 ? SystemFileSystem().OpenFolderNames(dir.Str(), folder)
                            : SystemFileSystem().OpenFolderItems(dir.Str(), folder));
    TFindData data;
    while (folder->Next(data)) (kind == 0 ? listed : kind == 1 ? named : readAhead)[data.Name] = data.Attributes & kKind;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFindData data;
    ASSERT_TRUE(SystemFileSystem().FindItem(dir.Child(c.name), data));
    EXPECT_EQ(data.Attributes & kKind, c.kind);
    EXPECT_EQ(listed[c.name], c.kind);
    EXPECT_EQ(named[c.name], c.kind);
    EXPECT_EQ(readAhead[c.name], c.kind);
  }
  EXPECT_EQ(named.size(), std::size(cases));
  EXPECT_EQ(readAhead.size(), std::size(cases));
  // A trailing delimiter names the link too, never its target.
  TFindData slashed;
  ASSERT_TRUE(SystemFileSystem().FindItem(dir.Child("to-folder") + "//", slashed));
  EXPECT_EQ(slashed.Attributes & kKind, kKind);
  EXPECT_EQ(slashed.Name, "to-folder");
  EXPECT_EQ(SystemFileSystem().GetAttributes(dir.Child("to-folder") + "/") & kKind, kKind);
  // The link is reported, never its target: the link's own times.
  SetTimesNs(dir.Child("to-folder"), {1400000000, 0}, {1300000000, 0});
  TFindData link;
  ASSERT_TRUE(SystemFileSystem().FindItem(dir.Child("to-folder"), link));
  EXPECT_EQ(link.Modified, (TFileTime{1300000000, 0}));
}

TEST(TOpenFolder, ListsEveryEntryOnceWithoutDotEntries) {
  TTempDir dir;
  std::set<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    test::WriteFile(dir.Child(std::string("f").append(std::to_string(i))), std::string(static_cast<size_t>(i), 'a'));
    expected.insert(std::string("f").append(std::to_string(i)));
  }
  ASSERT_EQ(::mkdir(dir.Child("folder").c_str(), 0755), 0);
  expected.insert("folder");

  std::unique_ptr<IFolderEnum> folder;
  ASSERT_TRUE(SystemFileSystem().OpenFolder(dir.Str(), folder));
  std::set<std::string> seen;
  TFindData data;
  TOsResult r;
  while ((r = folder->Next(data))) {
    EXPECT_TRUE(seen.insert(data.Name).second) << data.Name;
    if (data.Name == "folder") EXPECT_NE(data.Attributes & attr::Directory, 0u);
    else EXPECT_EQ(data.Size, std::stoul(data.Name.substr(1)));
  }
  EXPECT_EQ(r.Code, oserr::NoMoreFiles);
  EXPECT_EQ(seen, expected);
}

TEST(TOpenFolder, ReportsEmptyMissingAndNonFolderPaths) {
  TTempDir dir;
  test::WriteFile(dir.Child("file"), "x");
  std::unique_ptr<IFolderEnum> folder;
  ASSERT_TRUE(SystemFileSystem().OpenFolder(dir.Str(), folder));
  ASSERT_TRUE(::unlink(dir.Child("file").c_str()) == 0);
  TFindData data;
  EXPECT_EQ(folder->Next(data).Code, oserr::NoMoreFiles) << "an entry removed since opening is skipped";

  EXPECT_EQ(SystemFileSystem().OpenFolder(dir.Child("missing"), folder).Code, oserr::PathNotFound);
  EXPECT_EQ(folder, nullptr);
  test::WriteFile(dir.Child("file"), "x");
  EXPECT_EQ(SystemFileSystem().OpenFolder(dir.Child("file"), folder).Code, oserr::PathNotFound);
}


TEST(TOpenFolder, ReportsAnUnreadableFolderAsAccessDenied) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Child("closed").c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.Str().c_str(), 0755), 0);
  // Root reads every folder, so the check runs in a child without root rights.
  const int code = test::AsUnprivilegedChild([&] {
    std::unique_ptr<IFolderEnum> folder;
    return static_cast<int>(SystemFileSystem().OpenFolder(dir.Child("closed"), folder).Code);
  });
  EXPECT_EQ(code, static_cast<int>(oserr::AccessDenied));
}

}  // namespace
}  // namespace fennrow
