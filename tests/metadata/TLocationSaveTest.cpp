// A photo loaded through its folder's handle is read and saved through that handle: a folder on
// its path swapped for a link to an outside folder with a photo of the same name and bytes sends
// nothing there, and another photo put in its place is left alone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "core/UDateTime.h"
#include "metadata/UImgInfo.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

std::string Changed(TImgInfo& info, bool addArtist) {
  for (const char* name : {"DateTimeOriginal", "DateTimeDigitized", "DateTime"}) {
    info.ExifData()->AddTagByName(name)->SetDateTime(EncodeDateTime(2019, 7, 14, 21, 5, 9));
  }
  if (addArtist) info.ExifData()->AddTagByName("Artist")->SetString("Someone");
  return info.BuildJpeg(test::ReadFile((test::CameraJpegDir() / "Canon_40D.jpg").string()));
}

bool Exchange(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

TEST(TImgInfoAt, SavesIntoTheFileItWasLoadedFromWhateverItsPathLeadsToNow) {
  struct Case {
    const char* Name;
    bool ToChange;   // kept open for the change, or loaded for reading only
    bool AddArtist;  // a change the block cannot take in place: a new file
    bool SwapPhoto;  // the photo itself swapped for the outside one, instead of its folder
  };
  const Case cases[] = {
      {"dates, loaded to read, folder swapped", false, false, false},
      {"dates, kept open, folder swapped", true, false, false},
      {"a tag added, loaded to read, folder swapped", false, true, false},
      {"a tag added, kept open, folder swapped", true, true, false},
      {"dates, loaded to read, photo swapped", false, false, true},
      {"a tag added, kept open, photo swapped", true, true, true},
  };
  const std::string original = test::ReadFile((test::CameraJpegDir() / "Canon_40D.jpg").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir dir;
    const std::string sub = dir.Child("sub"), outside = dir.Child("outside");
    std::filesystem::create_directories(sub);
    std::filesystem::create_directories(outside);
    const std::string path = sub + "/photo.jpg";
    test::WriteFile(path, original);
    test::WriteFile(outside + "/photo.jpg", original);
    ASSERT_EQ(::symlink(outside.c_str(), (sub + ".lnk").c_str()), 0);

    IFileSystem& fs = SystemFileSystem();
    TItemLocation at;
    ASSERT_TRUE(fs.OpenParentFolder(path, at.Folder, at.Name));
    TFindData found;
    ASSERT_TRUE(fs.FindItemAt(at, found));
    at.Id = found.Id;
    TImgInfo info(mdkind::Exif);
    if (c.ToChange) {
      info.LoadFromFileToChangeAt(at, path);
    } else {
      info.LoadFromFileAt(at, path);
    }
    const std::string expected = Changed(info, c.AddArtist);
    ASSERT_NE(expected, original);

    if (c.SwapPhoto) {
      ASSERT_TRUE(Exchange(path, outside + "/photo.jpg"));
      EXPECT_THROW(info.SaveToFile(path), EExif);
      EXPECT_TRUE(test::ReadFile(path) == original) << "the outside photo, swapped in";
      EXPECT_TRUE(test::ReadFile(outside + "/photo.jpg") == original) << "the photo loaded, swapped out";
    } else {
      ASSERT_TRUE(Exchange(sub, sub + ".lnk"));
      info.SaveToFile(path);
      EXPECT_TRUE(test::ReadFile(outside + "/photo.jpg") == original) << "outside";
      EXPECT_TRUE(test::ReadFile(sub + ".lnk/photo.jpg") == expected) << "the photo loaded, in its folder";
    }
  }
}

}  // namespace
}  // namespace fennrow
