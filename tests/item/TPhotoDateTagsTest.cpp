// Which tags carry a photo's date: IFD0.DateTime, EXIF.DateTimeOriginal and EXIF.DateTimeDigitized,
// never the thumbnail directory's DateTime. Fixtures are built here, a few hundred bytes each.
#include <gtest/gtest.h>

#include "app/UAppContext.h"
#include "item/UItemData.h"
#include "metadata/UImgInfo.h"
#include "metadata/UMetadataFixtures.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

class TPhotoDateTags : public ::testing::Test {
 protected:
  TPhotoDateTags() {
    TDateTimeProfile& dt = Context.Profile.DateTime;
    dt.Enabled = true;
    dt.Created.Date = dt.Created.Time = false;
    dt.Modified.Date = dt.Modified.Time = false;
    dt.Accessed.Date = dt.Accessed.Time = false;
    dt.Photo.Date = dt.Photo.Time = true;
    dt.Photo.Value = Requested;
  }

  bool WriteItem(const std::string& path) {
    TItemData item(&Context);
    if (!item.Read(path)) return false;
    PhotoDateRead = item.HasPhotoDate;
    return item.ApplyProfile() && item.Write();
  }

  // A tag's text as our reader sees it afterwards ("" when there is no such tag).
  static std::string TagText(const std::string& path, const char* name) {
    TImgInfo info;
    info.LoadFromFile(path);
    const TTag* tag = info.HasExif() ? info.ExifData()->TagByName(name) : nullptr;
    return tag ? tag->AsString() : std::string();
  }

  test::TTempDir Dir;
  TAppContext Context;
  bool PhotoDateRead = false;
  const TDateTime Requested = EncodeDateTime(2021, 6, 15, 12, 30, 45);
};

}  // namespace

TEST_F(TPhotoDateTags, NeverTakeOrChangeTheThumbnailsDateAndAddTheOriginalDateWhenAsked) {
  for (bool addExif : {false, true}) {
    SCOPED_TRACE(addExif ? "PhotoAddExif on" : "PhotoAddExif off");
    const std::string path = Dir.Child(addExif ? "add.jpg" : "plain.jpg");
    const std::string original = test::Jpeg({test::ExifSegment(test::ThumbnailDatedTiff())});
    test::WriteFile(path, original);
    Context.Profile.DateTime.PhotoAddExif = addExif;

    EXPECT_TRUE(WriteItem(path));
    EXPECT_FALSE(PhotoDateRead) << "the thumbnail's date was taken as the photo's";
    EXPECT_EQ(TagText(path, "IFD1.DateTime"), "2008:05:30 15:56:01");
    if (addExif) {
      EXPECT_EQ(TagText(path, "EXIF.DateTimeOriginal"), "2021:06:15 12:30:45");
      EXPECT_EQ(TagText(path, "IFD0.DateTime"), "");
    } else {
      EXPECT_EQ(test::ReadFile(path), original);
    }
  }
}

}  // namespace fennrow
