// Bytes between segments that belong to no segment: camera files carry a few, and other readers
// skip them. They are skipped on reading (with a warning) and kept verbatim on writing.
#include <gtest/gtest.h>

#include "UMetadataFixtures.h"
#include "core/UDateTime.h"
#include "metadata/UImgInfo.h"
#include "support/UTestSupport.h"

namespace fennrow {

namespace {

// IFD0 with a DateTime value.
std::string DatedTiff() {
  test::TTiffBytes t(false);
  t.U16(1).Entry(0x0132, 2, 20, 26).U32(0).Bytes(std::string("2008:05:30 15:56:01\0", 20));
  return t.Str();
}

const std::string kJfif = test::Segment(0xE0, std::string("JFIF\0\x01\x02\x01\x00\x48\x00\x48\x00\x00", 14));

}  // namespace

TEST(TStrayBytes, AreSkippedOnReadingAndKeptWhereTheyStandOnWriting) {
  struct TCase {
    const char* Name;
    std::string Stray;
    bool BeforeExif;
  } cases[] = {
      {"two bytes before the EXIF segment", "\x12\x34", true},
      {"fourteen bytes with a 0xFF 0x00 pair after it",
       std::string("\x01\x02\xFF\x00\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 14), false},
      {"zeros and a stray byte", std::string("\0\0\x7F", 3), false},
  };
  const TDateTime date = EncodeDateTime(2019, 7, 14, 21, 5, 9);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string exif = test::ExifSegment(DatedTiff());
    const std::string jpeg =
        c.BeforeExif ? test::Jpeg({kJfif + c.Stray + exif}) : test::Jpeg({kJfif, exif + c.Stray});

    TImgInfo info;
    ASSERT_NO_THROW(info.LoadFromBytes(jpeg));
    ASSERT_TRUE(info.HasExif());
    EXPECT_EQ(info.ExifData()->TagByName("DateTime")->AsString(), "2008:05:30 15:56:01");
    EXPECT_EQ(info.Width(), 32);  // the frame header after the stray bytes was read
    ASSERT_EQ(info.Warnings().size(), 1u);
    EXPECT_NE(info.Warnings()[0].find(std::to_string(c.Stray.size()) + " stray bytes"), std::string::npos)
        << info.Warnings()[0];

    info.ExifData()->TagByName("DateTime")->SetDateTime(date);
    const std::string saved = info.BuildJpeg(jpeg);
    EXPECT_NE(saved.find(c.Stray + (c.BeforeExif ? "\xFF\xE1" : "\xFF\xC0")), std::string::npos)
        << "the stray bytes moved or went";
    EXPECT_EQ(saved.size(), jpeg.size());
    TImgInfo back;
    back.LoadFromBytes(saved);
    EXPECT_EQ(back.ExifData()->TagByName("DateTime")->AsDateTime(), date);
  }
}

TEST(TStrayBytes, RunningToTheEndOfTheFileAreKeptAsTheRest) {
  const std::string jpeg = "\xFF\xD8" + kJfif + test::ExifSegment(DatedTiff()) + "\x12\x34\x56";
  TImgInfo info;
  ASSERT_NO_THROW(info.LoadFromBytes(jpeg));
  info.ExifData()->TagByName("DateTime")->SetDateTime(EncodeDateTime(2019, 7, 14, 21, 5, 9));
  const std::string saved = info.BuildJpeg(jpeg);
  EXPECT_EQ(saved.substr(saved.size() - 3), "\x12\x34\x56");
  EXPECT_EQ(saved.size(), jpeg.size());
}

}  // namespace fennrow
