// Photo-date writes on the quirks of camera files: dates only in the thumbnail's directory, a
// preview after the image data, stray bytes between segments. Fixtures are built here, a few
// hundred bytes each.
#include <gtest/gtest.h>

#include "app/UAppContext.h"
#include "item/UItemData.h"
#include "metadata/UImgInfo.h"
#include "metadata/UMetadataFixtures.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

class TPhotoDateQuirks : public ::testing::Test {
 protected:
  TPhotoDateQuirks() {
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
    const bool written = item.ApplyProfile() && item.Write();
    Reason = item.Reason;
    return written;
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
  std::string Reason;  // the item's, after WriteItem
  const TDateTime Requested = EncodeDateTime(2021, 6, 15, 12, 30, 45);
};

}  // namespace

// The photo date is IFD0.DateTime, EXIF.DateTimeOriginal or EXIF.DateTimeDigitized; the thumbnail's
// DateTime is neither taken nor changed.
TEST_F(TPhotoDateQuirks, NeverTakeOrChangeTheThumbnailsDateAndAddTheOriginalDateWhenAsked) {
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

// Adding the date would grow the block and move the preview its maker note points to.
TEST_F(TPhotoDateQuirks, APhotoWhosePreviewWouldMoveFailsAndKeepsItsBytes) {
  const std::string path = Dir.Child("preview.jpg");
  const std::string original = test::PreviewJpeg(test::PreviewOffset());
  test::WriteFile(path, original);
  Context.Profile.DateTime.PhotoAddExif = true;
  EXPECT_FALSE(WriteItem(path));
  EXPECT_NE(Reason.find("preview"), std::string::npos) << Reason;
  EXPECT_EQ(test::ReadFile(path), original);
}

TEST_F(TPhotoDateQuirks, StrayBytesBetweenSegmentsDoNotStopTheDateChange) {
  const std::string path = Dir.Child("stray.jpg");
  test::TTiffBytes t(false);
  t.U16(1).Entry(0x0132, 2, 20, 26).U32(0).Bytes(std::string("2008:05:30 15:56:01\0", 20));
  const std::string stray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E", 14);
  test::WriteFile(path, test::Jpeg({test::ExifSegment(t.Str()) + stray}));
  ASSERT_TRUE(WriteItem(path));
  EXPECT_TRUE(PhotoDateRead);
  EXPECT_EQ(TagText(path, "IFD0.DateTime"), "2021:06:15 12:30:45");
  EXPECT_NE(test::ReadFile(path).find(stray + "\xFF\xC0"), std::string::npos);
}

}  // namespace fennrow
