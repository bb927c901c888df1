// A date change writes each date where the old one lies whenever it fits there, so that the EXIF
// block keeps its size and nothing after it moves; a block that points past itself never grows.
#include <gtest/gtest.h>

#include "UMetadataFixtures.h"
#include "core/UDateTime.h"
#include "metadata/UExifReader.h"
#include "metadata/UExifWriter.h"
#include "metadata/UImgInfo.h"
#include "support/UTestSupport.h"

namespace fennrow {

namespace {

struct TSlotCase {
  const char* Name;
  uint32_t DateTimeCount;  // IFD0.DateTime's count; its value is followed at once by the next one
  bool SharedOriginal;     // DateTimeOriginal and DateTimeDigitized point at one value
};

// IFD0: DateTime, the EXIF pointer; EXIF: DateTimeOriginal, DateTimeDigitized (count 20). The
// values follow the directories without gaps, so a text that grew would have to move.
std::string SlotTiff(const TSlotCase& c) {
  test::TTiffBytes t(true);
  const uint32_t exif = 8 + 2 + 2 * 12 + 4, values = exif + 2 + 2 * 12 + 4;
  const uint32_t original = values + c.DateTimeCount, digitized = c.SharedOriginal ? original : original + 20;
  t.U16(2).Entry(0x0132, 2, c.DateTimeCount, values).Entry(0x8769, 4, 1, exif).U32(0);
  t.U16(2).Entry(0x9003, 2, 20, original).Entry(0x9004, 2, 20, digitized).U32(0);
  std::string dateTime = "2008:05:30 15:56:01";
  dateTime.resize(c.DateTimeCount, '\0');
  t.Bytes(dateTime).Bytes(std::string("2008:05:30 15:56:02\0", 20));
  if (!c.SharedOriginal) t.Bytes(std::string("2008:05:30 15:56:03\0", 20));
  return t.Str();
}

}  // namespace

TEST(TExifSlot, TakesADateWhereItsOldValueLiesWheneverItFits) {
  const TSlotCase cases[] = {
      {"count 21", 21, false},
      {"count 26", 26, false},
      {"one value for two tags", 20, true},
  };
  const TDateTime date = EncodeDateTime(2019, 7, 14, 21, 5, 9);
  for (const TSlotCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string block = SlotTiff(c);
    TExifData data;
    std::vector<std::string> warnings;
    ASSERT_TRUE(TExifReader(data, warnings).Read(block));
    for (const char* name : {"IFD0.DateTime", "EXIF.DateTimeOriginal", "EXIF.DateTimeDigitized"}) {
      data.TagByName(name)->SetDateTime(date);
    }
    const std::string written = TExifWriter().UpdateTiff(data);
    EXPECT_EQ(written.size(), block.size()) << "the block grew";

    TExifData back;
    ASSERT_TRUE(TExifReader(back, warnings).Read(written));
    for (const char* name : {"IFD0.DateTime", "EXIF.DateTimeOriginal", "EXIF.DateTimeDigitized"}) {
      EXPECT_EQ(back.TagByName(name)->AsDateTime(), date) << name;
    }
    EXPECT_EQ(back.TagByName("IFD0.DateTime")->Count, c.DateTimeCount);
  }
}

// A slot shared with a tag whose value stays is not written over: the date moves instead.
TEST(TExifSlot, MovesADateWhoseValueAnotherTagKeeps) {
  const std::string block = SlotTiff({"shared", 20, true});
  TExifData data;
  std::vector<std::string> warnings;
  ASSERT_TRUE(TExifReader(data, warnings).Read(block));
  data.TagByName("EXIF.DateTimeOriginal")->SetDateTime(EncodeDateTime(2019, 7, 14, 21, 5, 9));
  TExifData back;
  ASSERT_TRUE(TExifReader(back, warnings).Read(TExifWriter().UpdateTiff(data)));
  EXPECT_EQ(back.TagByName("EXIF.DateTimeOriginal")->AsString(), "2019:07:14 21:05:09");
  EXPECT_EQ(back.TagByName("EXIF.DateTimeDigitized")->AsString(), "2008:05:30 15:56:02");
}

// A maker note that points at a preview after the image data: a date added to the block would
// move the preview away from its pointer. The save is refused and the file left as it was; a
// pointer that stays inside the block, or lands outside the file, does not stop the block growing.
TEST(TExifGrowth, IsRefusedWhileTheBlockPointsAtDataAfterIt) {
  struct TCase {
    const char* Name;
    std::string Jpeg;
    bool Refused;
  };
  const uint32_t preview = test::PreviewOffset();
  const std::string_view kOlympusHeader("OLYMPUS\0II\x03\0", 12);
  const TCase cases[] = {
      {"a preview after the image data", test::PreviewJpeg(preview), true},
      {"a pointer into the image data", test::PreviewJpeg(preview - 3), true},
      {"a pointer inside the block", test::PreviewJpeg(8), false},
      {"a pointer past the end of the file", test::PreviewJpeg(preview + 1000), false},
      {"a preview counted from a maker note with a header",
       test::PreviewJpeg(test::PreviewOffset(kOlympusHeader) - test::kPreviewNoteAt, kOlympusHeader), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir dir;
    const std::string path = dir.Child("preview.jpg");
    test::WriteFile(path, c.Jpeg);
    TImgInfo info(mdkind::Exif);
    info.LoadFromFileToChange(path);
    ASSERT_TRUE(info.HasExif());
    info.ExifData()->AddTagByName("DateTimeOriginal")->SetDateTime(EncodeDateTime(2019, 7, 14, 21, 5, 9));
    if (c.Refused) {
      EXPECT_THROW(info.SaveToFile(path), EExifWriter);
      EXPECT_EQ(test::ReadFile(path), c.Jpeg);
    } else {
      info.SaveToFile(path);
      EXPECT_GT(test::ReadFile(path).size(), c.Jpeg.size());
    }
  }
}

}  // namespace fennrow
