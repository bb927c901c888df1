// Every camera JPEG, and a few built with the quirks of camera files, saved unchanged and then with
// a new photo date, must decode in exiftool and exiv2 exactly as before (apart from the three date
// tags, and the required tags of a new block), and keep all other segments, the image data and
// any preview image byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "UMetadataFixtures.h"
#include "UOracle.h"
#include "core/UDateTime.h"
#include "metadata/UImgInfo.h"
#include "support/UTestSupport.h"

namespace fennrow {

namespace {

namespace fs = std::filesystem;

// Runs while the test program lists its tests, so it never throws: a missing folder gives no
// cases, and the test below says what is missing.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(test::CameraJpegDir(), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string ext = it->path().extension().string();
    if (it->is_regular_file(ec) && (ext == ".jpg" || ext == ".JPG" || ext == ".jpeg")) {
      files.push_back(it->path().lexically_relative(test::CameraJpegDir()).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

const std::set<std::string> kDateKeysExiftool = {"IFD0:ModifyDate",
                                                 "ExifIFD:DateTimeOriginal",
                                                 "ExifIFD:CreateDate",
                                                 "Composite:SubSecDateTimeOriginal",
                                                 "Composite:SubSecCreateDate",
                                                 "Composite:SubSecModifyDate"};
const std::set<std::string> kDateKeysExiv2 = {"Exif.Image.DateTime", "Exif.Photo.DateTimeOriginal",
                                              "Exif.Photo.DateTimeDigitized"};
// Pointers whose value is the offset of a directory that a rewrite may move.
const std::set<std::string> kPointerKeysExiv2 = {"Exif.Image.ExifTag", "Exif.Image.GPSTag",
                                                 "Exif.Photo.InteroperabilityTag"};

void ExpectSameExcept(const std::map<std::string, std::string>& before,
                      const std::map<std::string, std::string>& after, const std::set<std::string>& except,
                      const std::set<std::string>& mayAppear, const char* tool) {
  for (const auto& [key, value] : before) {
    if (except.count(key)) continue;
    auto it = after.find(key);
    if (it == after.end()) {
      ADD_FAILURE() << tool << ": " << key << " lost (was " << value << ")";
    } else {
      EXPECT_EQ(it->second, value) << tool << ": " << key;
    }
  }
  for (const auto& [key, value] : after) {
    if (!before.count(key) && !except.count(key) && !mayAppear.count(key)) {
      ADD_FAILURE() << tool << ": " << key << " appeared (" << value << ")";
    }
  }
}

void ExpectNoNewWarnings(const std::multiset<std::string>& before, const std::multiset<std::string>& after) {
  for (const std::string& w : after) EXPECT_TRUE(before.count(w)) << "new exiftool warning: " << w;
}

// What a new EXIF block holds besides the dates: the tags the EXIF standard requires.
const std::set<std::string> kNewBlockKeys = {
    "File:ExifByteOrder",      "IFD0:XResolution",       "IFD0:YResolution",
    "IFD0:ResolutionUnit",     "IFD0:YCbCrPositioning",  "ExifIFD:ExifVersion",
    "ExifIFD:FlashpixVersion", "ExifIFD:ColorSpace",     "ExifIFD:ComponentsConfiguration",
    "ExifIFD:ExifImageWidth",  "ExifIFD:ExifImageHeight"};
const std::set<std::string> kNewBlockKeysExiv2 = {
    "Exif.Image.XResolution",     "Exif.Image.YResolution",
    "Exif.Image.ResolutionUnit",  "Exif.Image.YCbCrPositioning",
    "Exif.Photo.ExifVersion",     "Exif.Photo.FlashpixVersion",
    "Exif.Photo.ColorSpace",      "Exif.Photo.ComponentsConfiguration",
    "Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"};

// Every segment but the EXIF one, in order, and the scan data must be byte-identical.
void ExpectOtherSegmentsKept(const std::string& before, const std::string& after) {
  auto strip = [](const std::string& bytes) {
    test::TJpegParts parts = test::SplitJpeg(bytes);
    std::erase_if(parts.Segments, test::IsExifSegment);
    return parts;
  };
  test::TJpegParts a = strip(before), b = strip(after);
  EXPECT_EQ(a.Segments, b.Segments);
  EXPECT_TRUE(a.Scan == b.Scan) << "image data changed";
}

// ---- Fixtures with the quirks of camera files, built on a real image ----

// A camera photo without its EXIF segment: SOI, then its other segments and its image data.
std::string RealImageWithoutExif() {
  return test::WithoutExif(test::ReadFile((test::CameraJpegDir() / "Nikon_D70.jpg").string()));
}

std::string WithExifFirst(const std::string& tiff, const std::string& trailing = {}) {
  return "\xFF\xD8" + test::ExifSegment(tiff) + RealImageWithoutExif().substr(2) + trailing;
}

// A maker's preview after the end of the image, pointed to from its maker note (the layout of
// one maker's notes: a plain directory, offsets from the TIFF header). With all three dates there,
// a date change keeps the block's size and the preview's place; without DateTimeDigitized, adding
// it would grow the block, and the save is refused.
std::string PreviewAfterEoi(bool allDates) {
  auto tiff = [allDates](uint32_t previewStart) {
    test::TTiffBytes t(false);
    const uint16_t exifEntries = allDates ? 3 : 2;
    const uint32_t exif = 50, values = exif + 2 + 12u * exifEntries + 4, dates = values + 16;
    const uint32_t note = dates + 20u * (exifEntries);
    t.U16(3).Entry(0x010F, 2, 15, values).Entry(0x0132, 2, 20, dates).Entry(0x8769, 4, 1, exif).U32(0);
    t.U16(exifEntries).Entry(0x9003, 2, 20, dates + 20);
    if (allDates) t.Entry(0x9004, 2, 20, dates + 40);
    t.Entry(0x927C, 7, 30, note).U32(0);
    t.Bytes(std::string("KONICA MINOLTA\0\0", 16));
    for (int i = 0; i < exifEntries; ++i) t.Bytes(std::string("2005:03:10 15:10:48\0", 20));
    t.U16(2)
        .Entry(0x0088, 4, 1, previewStart)
        .Entry(0x0089, 4, 1, uint32_t(test::PreviewImage().size()))
        .U32(0);
    return t.Str();
  };
  const size_t previewAt = WithExifFirst(tiff(0)).size(),
               base = 2 + 4 + 6;  // SOI, the APP1 header, "Exif\0\0"
  return WithExifFirst(tiff(static_cast<uint32_t>(previewAt - base)), test::PreviewImage());
}

// Two bytes between the EXIF segment and the next, and fourteen before the frame header.
std::string StrayBytes() {
  const std::string camera = test::ReadFile((test::CameraJpegDir() / "Canon_40D.jpg").string());
  test::TJpegParts parts = test::SplitJpeg(camera);
  std::string jpeg = "\xFF\xD8";
  for (const std::string& s : parts.Segments) {
    if (s.compare(0, 2, "\xFF\xC0") == 0)
      jpeg += std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E", 14);
    jpeg += s;
    if (test::IsExifSegment(s)) jpeg += "\x12\x34";
  }
  return jpeg + parts.Scan;
}

const std::string kPreviewMissingADate = "fixture/preview-after-eoi-missing-a-date";

std::string PhotoBytes(const std::string& name) {
  if (name == "fixture/preview-after-eoi") return PreviewAfterEoi(true);
  if (name == kPreviewMissingADate) return PreviewAfterEoi(false);
  if (name == "fixture/ifd1-only-dates") return WithExifFirst(test::ThumbnailDatedTiff());
  if (name == "fixture/stray-bytes") return StrayBytes();
  if (name == "fixture/no-exif") return RealImageWithoutExif();
  return test::ReadFile((test::CameraJpegDir() / name).string());
}

std::string ExiftoolPreview(const std::string& path) {
  return test::RunCommand("exiftool -b -PreviewImage " + test::ShellQuote(path) + " 2>/dev/null");
}

class TCameraCorpus : public ::testing::TestWithParam<std::string> {};

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace

TEST_P(TCameraCorpus, KeepsEveryTagThroughASaveAndADateChange) {
  if (!test::ProgramAvailable("exiftool") || !test::ProgramAvailable("exiv2"))
    GTEST_SKIP() << "exiftool/exiv2 missing";
  test::TTempDir dir;
  const std::string path = dir.Child("photo.jpg");
  test::WriteFile(path, PhotoBytes(GetParam()));
  const std::string original = test::ReadFile(path);
  const auto tags0 = test::ExiftoolTags(path);
  const auto warn0 = test::ExiftoolWarnings(path);
  const auto exiv0 = test::Exiv2Tags(path);
  const std::string preview0 = ExiftoolPreview(path);
  if (GetParam().rfind("fixture/preview", 0) == 0) {
    ASSERT_TRUE(preview0 == test::PreviewImage()) << "no preview";
  }

  {
    TImgInfo info;
    try {
      info.LoadFromFile(path);
    } catch (const EExif& e) {
      GTEST_SKIP() << "not loadable: " << e.what();
    }
    ASSERT_TRUE(info.IsJpeg());
    info.SaveToFile(path);
  }
  SCOPED_TRACE("unchanged save");
  EXPECT_TRUE(test::ReadFile(path) == original) << "an unchanged save changed the file";

  const TDateTime date = EncodeDateTime(2019, 7, 14, 21, 5, 9);
  bool hadExif = false;
  {
    TImgInfo info;
    info.LoadFromFile(path);
    hadExif = info.HasExif();
    TExifData& exif = hadExif ? *info.ExifData() : info.CreateExifData();
    // The program's three date tags: the thumbnail's DateTime is not among them.
    for (const char* name : {"EXIF.DateTimeOriginal", "EXIF.DateTimeDigitized", "IFD0.DateTime"}) {
      TTag* tag = exif.AddTagByName(name);
      ASSERT_NE(tag, nullptr);
      tag->SetDateTime(date);
    }
    if (GetParam() == kPreviewMissingADate) {
      EXPECT_THROW(info.SaveToFile(path), EExifWriter);
      EXPECT_TRUE(test::ReadFile(path) == original) << "a refused save changed the file";
      EXPECT_TRUE(ExiftoolPreview(path) == preview0) << "the preview image changed";
      return;
    }
    info.SaveToFile(path);
  }
  SCOPED_TRACE("date change");
  const std::string dated = test::ReadFile(path);
  const auto tags1 = test::ExiftoolTags(path);
  for (const char* key : {"IFD0:ModifyDate", "ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate"}) {
    EXPECT_EQ(tags1.count(key) ? tags1.at(key) : "", "\"2019:07:14 21:05:09\"") << key;
  }
  ExpectSameExcept(tags0, tags1, kDateKeysExiftool, hadExif ? std::set<std::string>{} : kNewBlockKeys,
                   "exiftool");
  ExpectNoNewWarnings(warn0, test::ExiftoolWarnings(path));
  std::set<std::string> exivExcept = kDateKeysExiv2;
  exivExcept.insert(kPointerKeysExiv2.begin(), kPointerKeysExiv2.end());
  ExpectSameExcept(exiv0, test::Exiv2Tags(path), exivExcept,
                   hadExif ? std::set<std::string>{} : kNewBlockKeysExiv2, "exiv2");
  ExpectOtherSegmentsKept(original, dated);
  EXPECT_TRUE(ExiftoolPreview(path) == preview0) << "the preview image changed";
}

TEST(TCameraCorpusData, HoldsTheCameraPhotos) {
  EXPECT_GE(CorpusFiles().size(), 40u) << "camera photos missing in " << test::CameraJpegDir();
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TCameraCorpus);
INSTANTIATE_TEST_SUITE_P(CameraJpeg, TCameraCorpus, ::testing::ValuesIn(CorpusFiles()), CaseName);
INSTANTIATE_TEST_SUITE_P(Quirks, TCameraCorpus,
                         ::testing::Values("fixture/preview-after-eoi", kPreviewMissingADate,
                                           "fixture/ifd1-only-dates", "fixture/stray-bytes",
                                           "fixture/no-exif"),
                         CaseName);

}  // namespace fennrow
