#include <gtest/gtest.h>

#include <filesystem>

#include "UMetadataFixtures.h"
#include "UOracle.h"
#include "core/UDateTime.h"
#include "metadata/UExifReader.h"
#include "metadata/UExifWriter.h"
#include "metadata/UImgInfo.h"
#include "metadata/UIptc.h"
#include "support/UTestSupport.h"

namespace fennrow {

namespace {

using test::TTiffBytes;

struct TRead {
  TExifData Data;
  std::vector<std::string> Warnings;
  bool Ok = false;
};

std::unique_ptr<TRead> ReadTiff(const std::string& block) {
  auto r = std::make_unique<TRead>();
  r->Ok = TExifReader(r->Data, r->Warnings).Read(block);
  return r;
}

bool HasWarning(const std::vector<std::string>& warnings, const std::string& prefix) {
  for (const std::string& w : warnings) {
    if (w.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// IFD0: Make (value at an offset), Orientation (inline), an undefined tag of type 3, the EXIF
// pointer; EXIF: DateTimeOriginal and an all-zero filler entry between two entries.
std::string SampleTiff(bool be) {
  TTiffBytes t(be);
  const uint32_t ifd0 = 8, exif = ifd0 + 2 + 4 * 12 + 4, values = exif + 2 + 3 * 12 + 4;
  t.U16(4);
  t.Entry(0x010F, 2, 6, values);  // "Canon\0"
  t.Short(0x0112, 6);
  t.Short(0x7777, 0x1234);  // no definition
  t.Entry(0x8769, 4, 1, exif);
  t.U32(0);
  t.U16(3);
  t.Entry(0x9003, 2, 20, values + 6);
  t.Bytes(std::string(12, '\0'));
  t.Entry(0x829A, 5, 1, values + 26);  // ExposureTime 1/250
  t.U32(0);
  t.Bytes(std::string("Canon\0", 6)).Bytes(std::string("2008:05:30 15:56:01\0", 20)).U32(1).U32(250);
  return t.Str();
}

}  // namespace

TEST(TExifReader, ReadsTheSameTagsInBothByteOrders) {
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "MM" : "II");
    auto r = ReadTiff(SampleTiff(be));
    ASSERT_TRUE(r->Ok);
    EXPECT_TRUE(r->Warnings.empty());
    EXPECT_EQ(r->Data.BigEndian(), be);
    EXPECT_EQ(r->Data.TagByName("Make")->AsString(), "Canon");
    EXPECT_EQ(r->Data.TagByName("Orientation")->AsInteger(), 6);
    EXPECT_EQ(r->Data.TagById(0x00017777)->AsInteger(), 0x1234);
    EXPECT_DOUBLE_EQ(r->Data.TagByName("ExposureTime")->AsFloat(), 1.0 / 250);  // after the filler entry
    EXPECT_DOUBLE_EQ(r->Data.TagByName("DateTimeOriginal")->AsDateTime(), EncodeDateTime(2008, 5, 30, 15, 56, 1));
  }
}

TEST(TExifReader, RefusesADirectoryThatPointsToItselfAndAnEntryWhoseSizeOverflows) {
  TTiffBytes t(false);
  t.U16(3);
  t.Entry(0x8769, 4, 1, 8);            // EXIF pointer back to IFD0
  t.Entry(0x010F, 2, 0x80000000u, 8);  // 2^31 bytes
  t.Entry(0x011A, 5, 0x20000001u, 8);  // 8 × count wraps in 32 bits
  t.U32(8);                            // next directory: IFD0 again
  auto r = ReadTiff(t.Str());
  ASSERT_TRUE(r->Ok);
  EXPECT_TRUE(HasWarning(r->Warnings, "Directory $8769 at offset 8 was read before"));
  EXPECT_TRUE(HasWarning(r->Warnings, "Tag $010f of directory $0001 points outside"));
  EXPECT_TRUE(HasWarning(r->Warnings, "Tag $011a of directory $0001 points outside"));
  EXPECT_EQ(r->Data.Count(), 1u);
}

// A directory offset inside the 8-byte header (0, in a damaged file) made the header's bytes a
// directory. Such a file, found by the fuzzer, lost its EXIF data to a date change.
TEST(TExifReader, RefusesADirectoryInsideTheHeader) {
  for (const uint32_t first : {0u, 2u, 4u}) {
    SCOPED_TRACE("first directory at " + std::to_string(first));
    TTiffBytes t(false, first);
    t.U16(1);
    t.Entry(0x0103, 3, 1, 6);
    t.U32(0);
    auto r = ReadTiff(t.Str());
    ASSERT_TRUE(r->Ok);
    EXPECT_TRUE(HasWarning(r->Warnings, "Directory $0001 at offset " + std::to_string(first) +
                                            " lies inside the TIFF header; not read."));
    EXPECT_EQ(r->Data.Count(), 0u);
  }

  const std::string found(
      "\xff\xd8\xff\xe1\x00\xa5\x45\x78\x69\x66\x00\x00\x49\x49\x2a\x00\x00\x00\x00\x00\x02\x00\x0f\x01"
      "\x02\x00\x06\x00\x00\x00\x6e\x00\x00\x00\x69\x87\x04\x00\x01\x00\x00\x00\x26\x00\x00\x00\x38\x00"
      "\x00\x00\x01\x00\x04\x90\x07\x00\x04\x00\x00\x00\x30\x32\x33\x30\x00\x00\x00\x02\x00\x0f\x01\x02"
      "\x00\x06\x00\x00\x5b\x00\x6e\x00\x00\x00\x69\x00\x04\x00\x00\x00\x30\x32\x33\x30\x00\x00\x00\x00"
      "\x04\x00\x03\x01\x03\x00\x01\x00\x00\x00\x06\x00\x02\x00\x0f\x01\x02\x00\x06\x00\x00\x00\x6e\x00"
      "\x00\x00\x69\x87\x04\x00\x01\x00\x00\x00\x26\x00\x00\x00\x38\x00\x00\x00\x01\x00\x04\x90\x07\x00"
      "\x04\x00\x00\x00\x30\x32\x33\x31\x00\x00\x00\x02\x00\x0f\x01\x02\x00\x06\x00\x00\x00\x6e\x00\xff"
      "\xd9",
      169);
  TImgInfo info;
  info.LoadFromBytes(found);
  ASSERT_NE(info.ExifData(), nullptr);
  const TDateTime date = EncodeDateTime(2020, 6, 18, 6, 0, 0);
  const char* const names[] = {"DateTimeOriginal", "DateTimeDigitized", "DateTime"};
  for (const char* name : names) info.ExifData()->AddTagByName(name)->SetDateTime(date);
  TImgInfo again;
  again.LoadFromBytes(info.BuildJpeg(found));
  ASSERT_TRUE(again.HasExif());
  for (const char* name : names) {
    const TTag* written = again.ExifData()->TagByName(name);
    ASSERT_NE(written, nullptr) << name;
    EXPECT_DOUBLE_EQ(written->AsDateTime(), date) << name;
  }
}

// A pointer to the EXIF directory stored as a RATIONAL (a damaged file) is followed by its first
// number; when the directory moves, the pointer is written as the one LONG it should have been.
TEST(TExifWriter, RewritesAMistypedDirectoryPointerAsALongWhenTheDirectoryMoves) {
  TTiffBytes t(false);
  const uint32_t ifd0 = 8, exif = ifd0 + 2 + 2 * 12 + 4, values = exif + 2 + 12 + 4;
  t.U16(2);
  t.Entry(0x010F, 2, 6, values);        // "Canon\0"
  t.Entry(0x8769, 5, 1, values + 6);    // the pointer, as a RATIONAL whose numerator is the offset
  t.U32(0);
  t.U16(1);
  t.Entry(0x829A, 5, 1, values + 14);  // ExposureTime 1/250
  t.U32(0);
  t.Bytes(std::string("Canon\0", 6)).U32(exif).U32(1).U32(1).U32(250);
  const std::string photo = test::Jpeg({test::Segment(0xE1, std::string("Exif\0\0", 6) + t.Str())});
  TImgInfo info;
  info.LoadFromBytes(photo);
  ASSERT_TRUE(info.HasExif());
  ASSERT_NE(info.ExifData()->TagByName("ExposureTime"), nullptr) << "the pointer was not followed";
  const TDateTime date = EncodeDateTime(2020, 6, 18, 6, 0, 0);
  info.ExifData()->AddTagByName("DateTimeOriginal")->SetDateTime(date);  // the directory grows and moves

  TImgInfo again;
  again.LoadFromBytes(info.BuildJpeg(photo));
  ASSERT_TRUE(again.HasExif());
  const TTag* written = again.ExifData()->TagByName("DateTimeOriginal");
  ASSERT_NE(written, nullptr);
  EXPECT_DOUBLE_EQ(written->AsDateTime(), date);
  ASSERT_NE(again.ExifData()->TagByName("ExposureTime"), nullptr);
  EXPECT_DOUBLE_EQ(again.ExifData()->TagByName("ExposureTime")->AsFloat(), 1.0 / 250);
  EXPECT_EQ(again.ExifData()->TagByName("Make")->AsString(), "Canon");
}

// Of two pointers to the EXIF directory in one directory (a damaged file) the first is followed;
// a date change that moves the directory must point that one to it, or its dates are lost.
TEST(TExifWriter, PointsTheFollowedOfTwoDirectoryPointersToTheMovedDirectory) {
  TTiffBytes t(false);
  const uint32_t ifd0 = 8, exif = ifd0 + 2 + 2 * 12 + 4, other = exif + 2 + 12 + 4;
  const uint32_t values = other + 2 + 12 + 4;
  t.U16(2);
  t.Entry(0x8769, 4, 1, exif);
  t.Entry(0x8769, 4, 1, other);  // the second pointer, to a directory never read
  t.U32(0);
  t.U16(1);
  t.Entry(0x829A, 5, 1, values);  // ExposureTime 1/250
  t.U32(0);
  t.U16(1);
  t.Short(0x8827, 400);  // ISO
  t.U32(0);
  t.U32(1).U32(250);
  const std::string photo = test::Jpeg({test::Segment(0xE1, std::string("Exif\0\0", 6) + t.Str())});
  TImgInfo info;
  info.LoadFromBytes(photo);
  ASSERT_NE(info.ExifData()->TagByName("ExposureTime"), nullptr);
  const TDateTime date = EncodeDateTime(2020, 6, 18, 6, 0, 0);
  info.ExifData()->AddTagByName("DateTimeOriginal")->SetDateTime(date);

  TImgInfo again;
  again.LoadFromBytes(info.BuildJpeg(photo));
  const TTag* written = again.ExifData()->TagByName("DateTimeOriginal");
  ASSERT_NE(written, nullptr);
  EXPECT_DOUBLE_EQ(written->AsDateTime(), date);
  EXPECT_NE(again.ExifData()->TagByName("ExposureTime"), nullptr);
}

TEST(TExifReader, WarnsAboutAnIncompleteEntryAndAnIncorrectType) {
  TTiffBytes t(true);
  t.U16(3);
  t.Entry(0x0112, 99, 1, 0);
  t.Short(0x0112, 1);
  t.Bytes("\x01\x02\x03");  // the third entry is cut off
  auto r = ReadTiff(t.Str());
  EXPECT_TRUE(HasWarning(r->Warnings, "Incorrect tag type 99: Index=0, TagID=$0112"));
  EXPECT_TRUE(HasWarning(r->Warnings, "Read incomplete IFD record at stream position 34."));
  EXPECT_EQ(r->Data.Count(), 1u);
}

TEST(TExifReader, KeepsOnlyAThumbnailThatIsAJpegOfAtMost65000Bytes) {
  struct Case {
    size_t size;
    bool jpeg;
    const char* warning;
  };
  const Case cases[] = {{65000, true, nullptr}, {65001, true, "Thumbnail too large."},
                        {100, false, "Only jpeg images accepted for thumbnail."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TTiffBytes t(false);
    t.U16(0).U32(14);  // IFD0 without entries, IFD1 at 14
    t.U16(2).Entry(0x0201, 4, 1, 14 + 2 + 24 + 4).Entry(0x0202, 4, 1, static_cast<uint32_t>(c.size)).U32(0);
    std::string thumb(c.size, 'x');
    if (c.jpeg) thumb.replace(0, 2, "\xFF\xD8");
    t.Bytes(thumb);
    auto r = ReadTiff(t.Str());
    EXPECT_EQ(r->Data.HasThumbnail(), c.warning == nullptr);
    if (c.warning) {
      EXPECT_TRUE(HasWarning(r->Warnings, c.warning));
    }
  }
}

TEST(TExifWriter, WritesADateOnlyBlockWithAscendingEntriesAndUpdatesInPlace) {
  TExifData fresh(true);
  fresh.AddTagByName("DateTimeOriginal")->SetDateTime(EncodeDateTime(2020, 1, 2, 3, 4, 5));
  std::string tiff = TExifWriter().WriteNewTiff(fresh);
  // Header, IFD0 with the EXIF pointer, the EXIF directory with the 20-byte date in its value area.
  EXPECT_EQ(tiff.size(), 8 + 18 + 18 + 20u);
  EXPECT_EQ(tiff.substr(0, 8), std::string("MM\0\x2A\0\0\0\x08", 8));
  EXPECT_EQ(tiff.substr(44), std::string("2020:01:02 03:04:05\0", 20));

  for (bool be : {false, true}) {
    auto r = ReadTiff(SampleTiff(be));
    const std::string original = r->Data.Source()->Block;
    r->Data.TagByName("DateTimeOriginal")->SetDateTime(EncodeDateTime(2021, 6, 7, 8, 9, 10));
    std::string updated = TExifWriter().UpdateTiff(r->Data);
    ASSERT_EQ(updated.size(), original.size());  // in place
    size_t differing = 0;
    for (size_t i = 0; i < original.size(); ++i) differing += original[i] != updated[i];
    EXPECT_LE(differing, 19u);

    // Adding a tag rewrites only the EXIF directory, after the existing data, in ascending order.
    r->Data.AddTagByName("DateTimeDigitized")->SetDateTime(EncodeDateTime(2021, 6, 7, 8, 9, 10));
    std::string grown = TExifWriter().UpdateTiff(r->Data);
    EXPECT_EQ(grown.compare(0, 8 + 2 + 12, original, 0, 8 + 2 + 12), 0);
    auto back = ReadTiff(grown);
    EXPECT_TRUE(back->Warnings.empty());
    EXPECT_EQ(back->Data.TagByName("Make")->AsString(), "Canon");
    EXPECT_EQ(back->Data.TagById(0x00017777)->AsInteger(), 0x1234);
    std::vector<uint16_t> exifOrder;
    for (size_t i = 0; i < back->Data.Count(); ++i) {
      if (back->Data[i].GroupId() == groupid::Exif) exifOrder.push_back(back->Data[i].Number());
    }
    EXPECT_EQ(exifOrder, (std::vector<uint16_t>{0x829A, 0x9003, 0x9004}));
  }
}

// Some cameras store a date as its 19 characters without the terminating zero, in a value padded
// to a word boundary. The written date takes that pad byte where it is zero and nothing else claims
// it; otherwise it goes after the existing data.
// Where the pad byte cannot take the zero, the date keeps the 19 characters of its slot.
TEST(TExifWriter, WritesADateStoredWithoutItsZeroIntoItsPadByte) {
  struct Case {
    const char* Name;
    uint32_t DateAt;  // offset of the date in the value area (past the directory)
    char Pad;
    bool PadIsAValue;  // another value starts at the pad byte
    bool IntoPad;
  };
  const Case cases[] = {
      {"a zero pad byte", 0, '\0', false, true},
      {"a pad byte that is not zero", 0, 'x', false, false},
      {"a date at an odd offset, whose next byte is no pad", 1, '\0', false, false},
      {"a pad byte another value starts at", 0, '\0', true, false},
  };
  for (bool be : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (be ? ", big-endian" : ", little-endian"));
      TTiffBytes t(be);
      const uint32_t values = 8 + 2 + 2 * 12 + 4, date = values + c.DateAt;
      t.U16(2);
      t.Entry(0x0132, 2, 19, date);
      // A value of no known tag, beginning with a zero: after the date's pad byte, or on it.
      const std::string other("\0\1\2\3\4\5", 6);
      t.Entry(0x7777, 7, 6, c.PadIsAValue ? date + 19 : date + 20);
      t.U32(0);
      t.Bytes(std::string(c.DateAt, ' ')).Bytes("2008:05:30 15:56:01");
      if (!c.PadIsAValue) t.Bytes(std::string(1, c.Pad));
      t.Bytes(other);

      auto r = ReadTiff(t.Str());
      ASSERT_TRUE(r->Ok);
      const std::string original = r->Data.Source()->Block;
      r->Data.TagByName("DateTime")->SetDateTime(EncodeDateTime(2021, 6, 7, 8, 9, 10));
      const std::string updated = TExifWriter().UpdateTiff(r->Data);
      ASSERT_EQ(updated.size(), original.size());
      // The count and the 19 characters: the pad byte, where used, already held the zero.
      size_t differing = 0;
      for (size_t i = 0; i < original.size(); ++i) differing += original[i] != updated[i];
      EXPECT_LE(differing, 1u + 19u);
      EXPECT_EQ(updated.substr(date, 19), "2021:06:07 08:09:10");
      auto back = ReadTiff(updated);
      EXPECT_TRUE(back->Warnings.empty());
      EXPECT_EQ(back->Data.TagByName("DateTime")->Count, c.IntoPad ? 20u : 19u);
      EXPECT_EQ(back->Data.TagByName("DateTime")->AsDateTime(), EncodeDateTime(2021, 6, 7, 8, 9, 10));
      EXPECT_EQ(back->Data.TagById(0x00017777)->Raw, other);
    }
  }
}

TEST(TExifWriter, RefusesASegmentOver65535Bytes) {
  TExifData data;
  TTag* tag = data.AddTagByName("UserComment");
  tag->Type = tifftype::Undefined;
  tag->Raw.assign(65530, 'c');
  tag->Count = static_cast<uint32_t>(tag->Raw.size());
  EXPECT_THROW((void)TExifWriter().WriteSegment(data), EExifWriter);
}

TEST(TIptc, ReadsResourcesAndDatasetsAndWritesRepeatableValuesAsSeparateDatasets) {
  std::string datasets = std::string("\x1C\x02\x19\x00\x03" "abc" "\x1C\x02\x19\x00\x02" "de", 15) +
                         std::string("\x1C\x02\x5A\x00\x06" "Berlin", 11) + std::string("\x1C\x02\xC8\x00\x01" "z", 6);
  std::string payload = std::string("Photoshop 3.0\0", 14) + "8BIM" + std::string("\x03\xED\0\0\0\0\0\x03xyz\0", 12) +
                        "8BIM" + std::string("\x04\x04\0\0\0\0\0", 7) + char(datasets.size()) + datasets;
  TIptcData iptc;
  std::vector<std::string> warnings;
  TIPTCReader(warnings).ReadSegment(TByteView(payload), iptc);
  ASSERT_EQ(iptc.Resources.size(), 2u);
  EXPECT_EQ(iptc.Resources[0].Id, 1005);
  EXPECT_EQ(iptc.Resources[0].Data, "xyz");  // the pad byte after odd data is skipped
  EXPECT_EQ(iptc.Resources[1].Id, kIptcResourceId);
  ASSERT_NE(iptc.TagByName("KeyWords"), nullptr);
  EXPECT_EQ(iptc.TagByName("KeyWords")->Values(), (std::vector<std::string>{"abc", "de"}));
  EXPECT_EQ(iptc.TagByName("City")->AsString(), "Berlin");

  std::string written = TIPTCWriter(warnings).WriteDatasets(iptc);
  EXPECT_NE(written.find(std::string("\x1C\x02\x19\x00\x04" "abc\0", 9)), std::string::npos);
  EXPECT_NE(written.find(std::string("\x1C\x02\x19\x00\x02" "de", 7)), std::string::npos);
  EXPECT_NE(written.find(std::string("\x1C\x02\x5A\x00\x06" "Berlin", 11)), std::string::npos);
  EXPECT_NE(written.find(std::string("\x1C\x02\xC8\x00\x01" "z", 6)), std::string::npos);  // kept, not dropped
}

TEST(TIptc, RaisesTheReaderErrors) {
  struct Case {
    std::string bytes;
    bool segment;
    const char* error;
  };
  const Case cases[] = {
      {"Photoshop 2.0 and more", true, "No valid IPTC signature"},
      {"Photo", true, "Incorrect file structure"},
      {std::string("\x1C\x02\x19\x80\x03\0\0\x01x", 9), false, "Data size 3 not supported for an IPTC extended dataset."},
      {std::string("\x1D\x02\x19\x00\x01x", 6), false, "No valid IPTC file"},
      {std::string("\x1C\x02\x19\x00\x09x", 6), false, "Incorrect file structure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> warnings;
    TIptcData iptc;
    try {
      TIPTCReader reader(warnings);
      c.segment ? reader.ReadSegment(TByteView(c.bytes), iptc) : reader.ReadDatasets(TByteView(c.bytes), iptc);
      ADD_FAILURE() << "no error";
    } catch (const EExifReader& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(TImgInfo, DetectsTheFormatAndRaisesForOthers) {
  TImgInfo info;
  EXPECT_THROW(info.LoadFromBytes("\x89PNG\r\n\x1A\n"), EExif);
  try {
    info.LoadFromBytes("GIF89a..");
  } catch (const EExif& e) {
    EXPECT_STREQ(e.what(), "Unknown image format.");
  }
  info.LoadFromBytes(SampleTiff(false));
  EXPECT_TRUE(info.IsTiff());
  EXPECT_TRUE(info.HasExif());
  test::TTempDir dir;
  test::WriteFile(dir.Child("a.tif"), SampleTiff(false));
  TImgInfo tiff;
  tiff.LoadFromFile(dir.Child("a.tif"));
  try {
    tiff.SaveToFile(dir.Child("a.tif"));
    ADD_FAILURE() << "saved a TIFF";
  } catch (const EExif& e) {
    EXPECT_STREQ(e.what(), "Writing of TIFF files not yet implemented.");
  }
  EXPECT_THROW(info.LoadFromFile(dir.Child("missing.jpg")), EExif);
}

TEST(TImgInfo, GivesAJpegWithoutExifANewBlockAfterItsJfifSegmentAndKeepsTheRest) {
  std::string jfif = test::Segment(0xE0, std::string("JFIF\0\x01\x01\x01\0\x60\0\x60\0\0", 14));
  std::string icc = test::Segment(0xE2, "ICC_PROFILE\0data");
  std::string jpeg = test::Jpeg({jfif, icc}, "trailing");
  TImgInfo info;
  info.LoadFromBytes(jpeg);
  EXPECT_FALSE(info.HasExif());
  EXPECT_EQ(info.Width(), 32);
  EXPECT_EQ(info.Height(), 16);
  info.CreateExifData().AddTagByName("DateTimeOriginal")->SetDateTime(EncodeDateTime(2010, 10, 10, 10, 10, 10));
  std::string out = info.BuildJpeg(jpeg);
  std::string exif = TExifWriter().WriteSegment(*info.ExifData());
  EXPECT_EQ(out, "\xFF\xD8" + jfif + exif + icc + test::ImageData() + "trailing");
  TImgInfo back;
  back.LoadFromBytes(out);
  EXPECT_DOUBLE_EQ(back.ExifData()->TagByName("DateTimeOriginal")->AsDateTime(),
                   EncodeDateTime(2010, 10, 10, 10, 10, 10));
}

TEST(TImgInfo, KeepsAnApp13WithTwoKeyWordsAndACityThroughADateChange) {
  std::string datasets = std::string("\x1C\x02\x19\x00\x03" "one\x1C\x02\x19\x00\x03" "two\x1C\x02\x5A\x00\x04" "Rome", 25);
  std::string app13 = test::Segment(0xED, std::string("Photoshop 3.0\0" "8BIM\x03\xED\0\0\0\0\0\x10", 26) +
                                              std::string(16, 'r') + "8BIM" + std::string("\x04\x04\0\0\0\0\0", 7) +
                                              char(datasets.size()) + datasets);
  std::string jpeg = test::Jpeg({test::ExifSegment(SampleTiff(true)), app13});
  TImgInfo info;
  info.LoadFromBytes(jpeg);
  ASSERT_TRUE(info.HasIptc());
  EXPECT_EQ(info.IptcData()->TagByName("KeyWords")->AsString(), "one, two");
  info.ExifData()->TagByName("DateTimeOriginal")->SetDateTime(EncodeDateTime(2001, 2, 3, 4, 5, 6));
  std::string out = info.BuildJpeg(jpeg);
  EXPECT_NE(out.find(app13), std::string::npos);  // byte for byte
  EXPECT_EQ(out.size(), jpeg.size());

  // Changed, it is written again: resources in order, one dataset per keyword.
  info.IptcData()->AddValue("KeyWords", "three");
  TImgInfo back;
  back.LoadFromBytes(info.BuildJpeg(jpeg));
  ASSERT_EQ(back.IptcData()->Resources.size(), 2u);
  EXPECT_EQ(back.IptcData()->Resources[0].Id, 1005);
  EXPECT_EQ(back.IptcData()->TagByName("KeyWords")->Values().size(), 3u);
  EXPECT_EQ(back.IptcData()->TagByName("City")->AsString(), "Rome");
}

TEST(TImgInfo, RaisesForASegmentLongerThanTheFileAndToleratesDamagedExif) {
  std::string truncated = std::string("\xFF\xD8\xFF\xE1\x40\x00" "Exif\0\0", 12);
  try {
    TImgInfo().LoadFromBytes(truncated);
    ADD_FAILURE() << "no error";
  } catch (const EExif& e) {
    EXPECT_STREQ(e.what(), "Read/write error in segment $FFe1");
  }
  TImgInfo info;
  info.LoadFromBytes(test::Jpeg({test::ExifSegment("XX*\0garbage")}));
  EXPECT_FALSE(info.HasExif());
  EXPECT_FALSE(info.Warnings().empty());
}

// Damaged real files load with warnings or raise the container's error; none crashes.
TEST(TImgInfo, LoadsAndSavesTheDamagedFilesWithoutCrashing) {
  std::vector<std::filesystem::path> files = {test::CameraJpegDir() / "corrupted.jpg"};
  for (const auto& e : std::filesystem::directory_iterator(test::CameraJpegDir() / "invalid")) {
    if (e.path().extension() == ".jpg") files.push_back(e.path());
  }
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string bytes = test::ReadFile(file.string());
    TImgInfo info;
    try {
      info.LoadFromBytes(bytes);
      TExifData& exif = info.HasExif() ? *info.ExifData() : info.CreateExifData();
      exif.AddTagByName("DateTimeOriginal")->SetDateTime(40000);
      TImgInfo back;
      back.LoadFromBytes(info.BuildJpeg(bytes));
      EXPECT_TRUE(back.HasExif());
    } catch (const EExif& e) {
      SUCCEED() << e.what();
    }
  }
}

// Reading a photo's date reads the segments before the image data and nothing of the image data:
// every byte at most once, none past the start-of-scan marker and its length.
TEST(TImgInfo, ReadsTheMetadataWithoutTouchingTheImageData) {
  class TCountingFile : public IReadFile {
  public:
    explicit TCountingFile(std::string_view data) : m_File(data) {}
    uint64_t Size() const override { return m_File.Size(); }
    TOsResult ReadAt(uint64_t offset, void* buffer, size_t count, size_t& got) override {
      TOsResult r = m_File.ReadAt(offset, buffer, count, got);
      Bytes += got;
      End = std::max<uint64_t>(End, offset + got);
      return r;
    }
    uint64_t Bytes = 0, End = 0;

  private:
    TMemoryReadFile m_File;
  };
  for (const char* name : {"Konica_Minolta_DiMAGE_Z3.jpg", "Canon_40D.jpg", "Samsung_Digimax_i50_MP3.jpg"}) {
    SCOPED_TRACE(name);
    std::string bytes = test::ReadFile((test::CameraJpegDir() / name).string());
    const uint64_t scan = bytes.size() - test::SplitJpeg(bytes).Scan.size();
    // A photo's worth of image data after the scan header.
    const size_t sosLength = static_cast<uint8_t>(bytes[scan + 2]) << 8 | static_cast<uint8_t>(bytes[scan + 3]);
    bytes.insert(scan + 2 + sosLength, std::string(4 << 20, '\x55'));
    TCountingFile file(bytes);
    TImgInfo info;
    info.LoadFromStream(file);
    ASSERT_NE(info.ExifData()->TagByName("DateTimeOriginal"), nullptr);
    EXPECT_LE(file.End, scan + 4);
    EXPECT_LE(file.Bytes, scan + 4 + 8);  // the format check reads the first 8 bytes again
  }
}

}  // namespace fennrow
