#include "item/UItemData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <cstdlib>
#include <filesystem>

#include "app/UAppContext.h"
#include "core/UExceptions.h"
#include "engine/TProcessFixtures.h"
#include "metadata/UImgInfo.h"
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

namespace fennrow {
namespace {

class TPhotoRead : public ::testing::Test {
protected:
  std::string Copy(const std::filesystem::path& source, const std::string& name) {
    std::string target = Dir.Child(name);
    std::filesystem::copy_file(source, target);
    return target;
  }
  TTempDir Dir;
  TLogCapture Log;
  TAppContext Context;
};

TEST_F(TPhotoRead, TakesThePhotoDateFromTheFirstDateTagPresent) {
  TItemData item(&Context);
  ASSERT_TRUE(item.Read((test::CameraJpegDir() / "Canon_40D.jpg").string()));
  EXPECT_TRUE(item.IsPhoto);
  EXPECT_TRUE(item.HasPhotoDate);
  EXPECT_EQ(item.Original.Photo, EncodeDateTime(2008, 5, 30, 15, 56, 1));
  EXPECT_TRUE(item.ExifDates[2].Present);
  EXPECT_EQ(item.ExifDates[2].Value, EncodeDateTime(2008, 7, 31, 10, 38, 11));

  const std::string onlyDateTime = Copy(test::CameraJpegDir() / "Canon_40D.jpg", "only.JPG");
  ASSERT_EQ(std::system(("exiftool -q -overwrite_original -DateTimeOriginal= -CreateDate= '" + onlyDateTime + "'").c_str()), 0);
  TItemData second(&Context);
  ASSERT_TRUE(second.Read(onlyDateTime));
  EXPECT_FALSE(second.ExifDates[0].Present);
  EXPECT_TRUE(second.HasPhotoDate);
  EXPECT_EQ(second.Original.Photo, EncodeDateTime(2008, 7, 31, 10, 38, 11));

  TAppContext selection;
  selection.ShellProcessItems("0|0|0|" + onlyDateTime);
  EXPECT_EQ(selection.Selection.Photo, EncodeDateTime(2008, 7, 31, 10, 38, 11));
}

// A run that writes photo dates has the listing keep each photo's EXIF data for the write, up to a
// budget of memory; what the walk takes or drops no longer counts against it.
TEST_F(TPhotoRead, KeepsTheDataReadAheadForAPhotoWriteWithinABudget) {
  const std::string path = Copy(test::CameraJpegDir() / "Canon_40D.jpg", "photo.jpg");
  TFindData entry;
  ASSERT_TRUE(SystemFileSystem().FindItem(path, entry));  // as listed: a file, with its identity
  auto extra = [](const std::shared_ptr<const TEntryExtra>& e) { return dynamic_cast<const TPhotoDatesRead*>(e.get()); };

  TPhotoDatesAhead datesOnly(SystemFileSystem());
  const auto plain = datesOnly.Run(path, entry);
  ASSERT_TRUE(extra(plain) && extra(plain)->IsJpeg);
  EXPECT_TRUE(extra(plain)->Dates[0].Present);
  EXPECT_FALSE(extra(plain)->Model);

  TPhotoDatesAhead work(SystemFileSystem(), true);
  std::vector<std::shared_ptr<const TEntryExtra>> held;
  while (held.size() < 20000) {
    held.push_back(work.Run(path, entry));
    ASSERT_TRUE(extra(held.back())->Dates[0].Present);
    if (!extra(held.back())->Model) break;
  }
  ASSERT_GT(held.size(), 10u);
  ASSERT_FALSE(extra(held.back())->Model) << "no budget";
  held.pop_back();

  std::unique_ptr<TImgInfo> taken = extra(held.front())->TakeModel();
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->ResumeToChange(path, &SystemFileSystem(), nullptr));
  EXPECT_FALSE(extra(held.front())->TakeModel());
  EXPECT_TRUE(extra(work.Run(path, entry))->Model);  // in the room the taken one left
  held.clear();
  EXPECT_TRUE(extra(work.Run(path, entry))->Model);
}

// The dates a listing reads ahead are the listed photo's, even when another photo takes its name
// between the listing and the read: through the item the listing opened, or not at all.
TEST_F(TPhotoRead, ReadsAheadOnlyThePhotoListed) {
  struct TSwapFirst final : IEntryWork {
    TPhotoDatesAhead Ahead{SystemFileSystem()};
    std::string Other;
    std::shared_ptr<const TEntryExtra> Run(const std::string& path, const TFindData& entry) override {
      EXPECT_EQ(::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, Other.c_str(), RENAME_EXCHANGE), 0);
      return Ahead.Run(path, entry);
    }
  };
  for (TListing kind : {TListing::ReadAhead, TListing::ReadAheadOpened}) {
    SCOPED_TRACE(kind == TListing::ReadAhead ? "read by path" : "read through the item opened");
    TTempDir dir;
    std::filesystem::create_directory(dir.Child("tree"));
    const std::string path = dir.Child("tree/photo.jpg");
    std::filesystem::copy_file(test::CameraJpegDir() / "Canon_40D.jpg", path);
    TSwapFirst work;
    work.Other = dir.Child("other.jpg");
    std::filesystem::copy_file(test::CameraJpegDir() / "Nikon_D70.jpg", work.Other);

    std::shared_ptr<IFolderHandle> folder;
    std::unique_ptr<IFolderEnum> listing;
    ASSERT_TRUE(SystemFileSystem().OpenFolderAt(TItemLocation::ByPath(dir.Child("tree")), folder));
    ASSERT_TRUE(SystemFileSystem().ListFolder(*folder, kind, listing, &work));
    TFindData entry;
    ASSERT_TRUE(listing->Next(entry));
    const auto* read = dynamic_cast<const TPhotoDatesRead*>(entry.Extra.get());
    if (kind == TListing::ReadAhead) {
      EXPECT_FALSE(read) << "read from the photo now at the name";
      continue;
    }
    ASSERT_TRUE(read && read->IsJpeg);
    EXPECT_EQ(read->Dates[0].Value, EncodeDateTime(2008, 5, 30, 15, 56, 1));
  }
}

TEST_F(TPhotoRead, ReadsDamagedAndForeignImagesAsFilesWithoutEndingAnything) {
  std::vector<std::filesystem::path> files = {test::CameraJpegDir() / "corrupted.jpg"};
  for (const auto& e : std::filesystem::directory_iterator(test::CameraJpegDir() / "invalid")) files.push_back(e.path());
  for (const auto& e : std::filesystem::directory_iterator(test::CameraJpegDir() / "tiff")) files.push_back(e.path());
  int index = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const std::string path = Copy(file, std::to_string(index++) + ".jpg");
    TItemData item(&Context);
    ASSERT_TRUE(item.Read(path));
    EXPECT_TRUE(item.IsFile);
    EXPECT_TRUE(item.IsPhoto || !item.HasPhotoDate);
    if (file.extension() == ".tiff") {
      EXPECT_FALSE(item.IsPhoto);  // a TIFF image is no photo, whatever its name says
    }
  }
}

}  // namespace
}  // namespace fennrow
