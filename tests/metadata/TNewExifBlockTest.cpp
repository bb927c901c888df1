// A JPEG without EXIF gets a block that holds what the EXIF standard requires besides the date,
// taken from the image: its frame size, its JFIF density (else 72 dpi) and its colour space.
#include <gtest/gtest.h>

#include "UMetadataFixtures.h"
#include "UOracle.h"
#include "core/UDateTime.h"
#include "metadata/UImgInfo.h"
#include "support/UTestSupport.h"

namespace fennrow {

namespace {

std::string Jfif(uint8_t units, uint16_t x, uint16_t y) {
  std::string payload("JFIF\0\x01\x02", 7);
  payload += static_cast<char>(units);
  payload +=
      {static_cast<char>(x >> 8), static_cast<char>(x), static_cast<char>(y >> 8), static_cast<char>(y)};
  payload += std::string(2, '\0');
  return test::Segment(0xE0, payload);
}

// An APP2 ICC profile chunk whose description names the profile.
std::string IccProfile(const std::string& description) {
  return test::Segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + "....mntrRGB XYZ desc" + description);
}

int64_t Number(const TExifData& exif, const char* name) {
  const TTag* tag = exif.TagByName(name);
  return tag ? static_cast<int64_t>(tag->AsFloat()) : -1;
}

}  // namespace

TEST(TNewExifBlock, HoldsTheRequiredTagsWithTheImagesOwnValues) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Segments;
    int64_t Density, Unit, ColorSpace;
  } cases[] = {
      {"no JFIF and no profile", {}, 72, 2, 1},
      {"JFIF in dots per inch", {Jfif(1, 300, 300)}, 300, 2, 1},
      {"JFIF in dots per centimetre", {Jfif(2, 118, 118)}, 118, 3, 1},
      {"JFIF with an aspect ratio only", {Jfif(0, 1, 1)}, 72, 2, 1},
      {"an sRGB profile", {IccProfile("sRGB IEC61966-2.1")}, 72, 2, 1},
      {"another profile", {IccProfile("Adobe RGB (1998)")}, 72, 2, 0xFFFF},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TImgInfo info;
    const std::string jpeg = test::Jpeg(c.Segments);
    info.LoadFromBytes(jpeg);
    info.CreateExifData()
        .AddTagByName("DateTimeOriginal")
        ->SetDateTime(EncodeDateTime(2019, 7, 14, 21, 5, 9));
    TImgInfo back;
    back.LoadFromBytes(info.BuildJpeg(jpeg));
    ASSERT_TRUE(back.HasExif());
    const TExifData& exif = *back.ExifData();
    EXPECT_EQ(Number(exif, "IFD0.XResolution"), c.Density);
    EXPECT_EQ(Number(exif, "IFD0.YResolution"), c.Density);
    EXPECT_EQ(Number(exif, "IFD0.ResolutionUnit"), c.Unit);
    EXPECT_EQ(Number(exif, "IFD0.YCbCrPositioning"), 1);
    EXPECT_EQ(Number(exif, "EXIF.ColorSpace"), c.ColorSpace);
    EXPECT_EQ(Number(exif, "EXIF.ExifImageWidth"), 32);
    EXPECT_EQ(Number(exif, "EXIF.ExifImageHeight"), 16);
    for (const char* name : {"EXIF.ExifVersion", "EXIF.FlashPixVersion", "EXIF.ComponentsConfiguration"}) {
      EXPECT_NE(exif.TagByName(name), nullptr) << name;
    }
  }
}

TEST(TNewExifBlock, PassesExiftoolsValidation) {
  if (!test::ProgramAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  test::TTempDir dir;
  const std::string path = dir.Child("new.jpg");
  test::WriteFile(path,
                  test::WithoutExif(test::ReadFile((test::CameraJpegDir() / "Nikon_D70.jpg").string())));
  ASSERT_TRUE(test::ExiftoolWarnings(path).empty());
  {
    TImgInfo info;
    info.LoadFromFile(path);
    ASSERT_FALSE(info.HasExif());
    info.CreateExifData()
        .AddTagByName("DateTimeOriginal")
        ->SetDateTime(EncodeDateTime(2019, 7, 14, 21, 5, 9));
    info.SaveToFile(path);
  }
  EXPECT_TRUE(test::ExiftoolWarnings(path).empty());
}

}  // namespace fennrow
