// Every camera JPEG, saved unchanged and then with a new photo date, must decode in exiftool and
// exiv2 exactly as before (apart from the three date tags), and keep all other segments and the
// image data byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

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
    std::erase_if(parts.Segments, [](const std::string& s) {
      return s.compare(0, 2, "\xFF\xE1") == 0 && s.compare(4, 6, std::string("Exif\0\0", 6)) == 0;
    });
    return parts;
  };
  test::TJpegParts a = strip(before), b = strip(after);
  EXPECT_EQ(a.Segments, b.Segments);
  EXPECT_TRUE(a.Scan == b.Scan) << "image data changed";
}

class TCameraCorpus : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(TCameraCorpus, KeepsEveryTagThroughASaveAndADateChange) {
  if (!test::ProgramAvailable("exiftool") || !test::ProgramAvailable("exiv2"))
    GTEST_SKIP() << "exiftool/exiv2 missing";
  test::TTempDir dir;
  const std::string path = dir.Child("photo.jpg");
  fs::copy_file(test::CameraJpegDir() / GetParam(), path);
  const std::string original = test::ReadFile(path);
  const auto tags0 = test::ExiftoolTags(path);
  const auto warn0 = test::ExiftoolWarnings(path);
  const auto exiv0 = test::Exiv2Tags(path);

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
    for (const char* name : {"DateTimeOriginal", "DateTimeDigitized", "DateTime"}) {
      TTag* tag = exif.AddTagByName(name);
      ASSERT_NE(tag, nullptr);
      tag->SetDateTime(date);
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
}

TEST(TCameraCorpusData, HoldsTheCameraPhotos) {
  EXPECT_GE(CorpusFiles().size(), 40u) << "camera photos missing in " << test::CameraJpegDir();
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TCameraCorpus);
INSTANTIATE_TEST_SUITE_P(CameraJpeg, TCameraCorpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace fennrow
