#include "item/UItemData.h"

#include <gtest/gtest.h>

#include "app/UAppContext.h"
#include "core/UExceptions.h"
#include "engine/TProcessFixtures.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::TLogCapture;
using test::TTempDir;

TEST(TItemData, RequiresAContext) {
  try {
    TItemData item(nullptr);
    FAIL() << "no error";
  } catch (const EArgument& e) {
    EXPECT_STREQ(e.what(), "TItemData requires an explicit TAppContext context");
  }
}

class TItemRead : public ::testing::Test {
protected:
  TTempDir Dir;
  TLogCapture Log;
  TAppContext Context;
};

TEST_F(TItemRead, KeepsTheRawTimesToTheNanosecond) {
  const std::string path = Dir.Child("f.txt");
  test::MakeFile(path, "12345");
  TItemData item(&Context);
  ASSERT_TRUE(item.Read(path));
  EXPECT_EQ(item.RawAccessed, (TFileTime{1500000000, 123456789}));
  EXPECT_EQ(item.RawModified, (TFileTime{1400000000, 987654321}));
  EXPECT_EQ(item.Original.Modified, FileTimeToLocal(TFileTime{1400000000, 0}));  // milliseconds dropped
  EXPECT_EQ(item.Current.Path, path);
  EXPECT_EQ(item.Original.Path, path);
  EXPECT_TRUE(item.IsFile);
  EXPECT_EQ(item.Size, 5u);
  EXPECT_FALSE(item.IsPhoto);
  EXPECT_TRUE(Log.Contains("Read: Item data read: " + path + ", is file=True, is photo=False, has EXIF=False"));
}

TEST_F(TItemRead, ReadsAFolderWithoutSizeAndDropsATrailingDelimiter) {
  std::filesystem::create_directory(Dir.Child("photos.jpg"));
  test::WriteFile(Dir.Child("photos.jpg/x"), "x");
  TItemData item(&Context);
  ASSERT_TRUE(item.Read(Dir.Child("photos.jpg") + "/"));
  EXPECT_FALSE(item.IsFile);
  EXPECT_EQ(item.Size, 0u);
  EXPECT_FALSE(item.IsPhoto);
  EXPECT_EQ(item.Original.Path, Dir.Child("photos.jpg"));
}

TEST_F(TItemRead, ReadsALinkItselfAndNotItsTarget) {
  const std::string target = Dir.Child("target.txt");
  test::MakeFile(target, "a longer content");
  const std::string link = Dir.Child("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  test::SetTimesNs(link, {1000, 1}, {2000, 2});
  TItemData item(&Context);
  ASSERT_TRUE(item.Read(link));
  EXPECT_TRUE(item.IsReparsePoint);
  EXPECT_EQ(item.RawModified, (TFileTime{2000, 2}));
  EXPECT_NE(item.Size, 16u);
}

TEST_F(TItemRead, FailsWithAWarningForAMissingItem) {
  TItemData item(&Context);
  EXPECT_FALSE(item.Read(Dir.Child("gone")));
  EXPECT_TRUE(Log.Contains("Read: WARNING Reading item data failed: " + Dir.Child("gone")));
}

TEST_F(TItemRead, ReadsAJpegNamedFileThatIsNoImageAsAFileWithoutPhotoDate) {
  for (const char* name : {"text.jpg", "empty.JPEG", "tiff.jpe"}) {
    SCOPED_TRACE(name);
    std::string content = name == std::string("tiff.jpe") ? std::string("II*\0\x08\0\0\0\0\0", 10)
                          : name == std::string("text.jpg") ? "hello" : "";
    test::WriteFile(Dir.Child(name), content);
    TItemData item(&Context);
    ASSERT_TRUE(item.Read(Dir.Child(name)));
    EXPECT_TRUE(item.IsFile);
    EXPECT_FALSE(item.IsPhoto);
    EXPECT_FALSE(item.HasPhotoDate);
  }
}

}  // namespace
}  // namespace fennrow
