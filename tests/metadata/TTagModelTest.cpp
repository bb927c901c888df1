#include <gtest/gtest.h>

#include "core/UDateTime.h"
#include "metadata/UExifData.h"
#include "metadata/UMetadataErrors.h"

namespace fennrow {

namespace {

std::unique_ptr<TTag> DateTag(std::string_view name, std::string_view text) {
  auto tag = CreateTag(*TTagDefList::Instance().FindByName(name), false);
  tag->SetString(text);
  return tag;
}

}  // namespace

TEST(TTagDefList, DefinesEveryGroupWithTheDateTagsAsDateTimeAscii) {
  const TTagDefList& defs = TTagDefList::Instance();
  EXPECT_GE(defs.Items().size(), 220u);
  struct Case {
    uint32_t id;
    const char* name;
    ETagClass cls;
  };
  const Case cases[] = {
      {0x00010132, "DateTime", ETagClass::DateTimeTag},
      {0x87699003, "DateTimeOriginal", ETagClass::DateTimeTag},
      {0x87699004, "DateTimeDigitized", ETagClass::DateTimeTag},
      {0x87690132, "DateTime", ETagClass::DateTimeTag},
      {0x00020132, "DateTime", ETagClass::DateTimeTag},
      {0x00018769, "ExifOffset", ETagClass::SubIFDTag},
      {0x00018825, "GPSInfo", ETagClass::SubIFDTag},
      {0x8769A005, "InterOperabilityOffset", ETagClass::SubIFDTag},
      {0x8769927C, "MakerNote", ETagClass::MakerNoteTag},
      {0x00020201, "ThumbnailOffset", ETagClass::OffsetTag},
      {0x88250002, "GPSLatitude", ETagClass::GPSPositionTag},
      {0x88250000, "GPSVersionID", ETagClass::VersionTag},
      {0xA0050001, "InterOpIndex", ETagClass::StringTag},
      {0x87699000, "ExifVersion", ETagClass::VersionTag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TTagDef* def = defs.FindById(c.id);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Name, c.name);
    EXPECT_EQ(def->Class, c.cls);
    if (c.cls == ETagClass::DateTimeTag) {
      EXPECT_EQ(def->Type, tifftype::Ascii);
      EXPECT_EQ(def->Count, 20u);
    }
  }
}

TEST(TExifData, FindsPlainNamesInListOrderAndQualifiedNamesByEitherGroupName) {
  TExifData data;
  data.Append(DateTag("DateTime", "2001:01:01 00:00:00"));  // IFD0's
  auto exifDateTime = CreateTag(*TTagDefList::Instance().FindById(0x87690132), false);
  exifDateTime->SetString("2002:02:02 00:00:00");
  data.Append(std::move(exifDateTime));

  EXPECT_EQ(data.FindIndexByName("datetime"), 0);
  EXPECT_EQ(data.FindIndexByName("EXIF.DateTime"), 1);
  EXPECT_EQ(data.FindIndexByName("ifd0.DATETIME"), 0);
  EXPECT_EQ(data.FindIndexByName("Primary.DateTime"), 0);
  EXPECT_EQ(data.FindIndexByName("GPS.DateTime"), -1);
  EXPECT_EQ(data.FindIndexByName("DateTimeOriginal"), -1);
}

TEST(TExifData, AddingATagCreatesTheMissingParentPointers) {
  TExifData data(true);
  TTag* tag = data.AddTagByName("DateTimeOriginal");
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(data.Count(), 2u);
  EXPECT_EQ(data[0].Id, 0x00018769u);
  EXPECT_EQ(data[1].Id, 0x87699003u);
  EXPECT_TRUE(data[1].BigEndian);

  TExifData interop;
  ASSERT_NE(interop.AddTagByName("InterOpIndex"), nullptr);
  ASSERT_EQ(interop.Count(), 3u);
  EXPECT_EQ(interop[0].Name, "ExifOffset");
  EXPECT_EQ(interop[1].Name, "InterOperabilityOffset");
  EXPECT_EQ(interop[2].Name, "InterOpIndex");
  // The existing tag is returned, not a second one.
  EXPECT_EQ(interop.AddTagByName("interopindex"), &interop[2]);
  EXPECT_EQ(interop.AddTagByName("NoSuchTag"), nullptr);

  // A qualified name adds the tag of that directory, beside a tag of the same name elsewhere.
  TExifData thumbnailDated;
  auto thumbnailDate = CreateTag(*TTagDefList::Instance().FindById(0x00020132), false);
  thumbnailDate->SetString("2002:02:02 00:00:00");
  thumbnailDated.Append(std::move(thumbnailDate));
  TTag* primary = thumbnailDated.AddTagByName("IFD0.DateTime");
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(primary->Id, 0x00010132u);
  EXPECT_EQ(thumbnailDated.Count(), 2u);
}

TEST(TExifData, DeletesATagUnlessItIsReadOnly) {
  TExifData data;
  data.Append(DateTag("DateTime", "2001:01:01 00:00:00"));
  data.Append(DateTag("DateTimeOriginal", "2001:01:01 00:00:00"));
  data[1].Options |= tagopt::ReadOnly;
  EXPECT_FALSE(data.DeleteTagByName("DateTimeOriginal"));
  EXPECT_TRUE(data.DeleteTagByName("DateTime"));
  EXPECT_EQ(data.Count(), 1u);
}

TEST(TTag, ReadsDateTimesAndRefusesInvalidOnes) {
  struct Case {
    const char* text;
    TDateTime expected;
  };
  const Case cases[] = {
      {"2008:05:30 15:56:01", EncodeDateTime(2008, 5, 30, 15, 56, 1)},
      {"2008-05-30T15:56:01", EncodeDateTime(2008, 5, 30, 15, 56, 1)},  // separators are not examined
      {"2008:05:30", EncodeDateTime(2008, 5, 30)},
      {"2008:13:30 15:56:01", 0},
      {"2008:02:30 15:56:01", 0},
      {"2008:05:30 24:00:00", 0},
      {"    :  :     :  :  ", 0},
      {"0000:00:00 00:00:00", 0},
      {"2008:05:30 15:56", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(DateTag("DateTimeOriginal", c.text)->AsDateTime(), c.expected);
  }
}

TEST(TTag, StoresADateTimeAsTwentyAsciiBytesWithColons) {
  auto tag = DateTag("DateTime", "");
  tag->SetDateTime(EncodeDateTime(2021, 12, 3, 4, 5, 6, 700));
  EXPECT_EQ(tag->Raw, std::string("2021:12:03 04:05:06\0", 20));
  EXPECT_EQ(tag->Count, 20u);
  EXPECT_EQ(tag->Type, tifftype::Ascii);
  EXPECT_DOUBLE_EQ(tag->AsDateTime(), EncodeDateTime(2021, 12, 3, 4, 5, 6));
}

TEST(TTag, ConvertsNumbersInTheByteOrderOfItsDataAndRaisesOnMisuse) {
  TTag tag;
  tag.Name = "X";
  tag.Type = tifftype::Short;
  tag.Count = 2;
  tag.BigEndian = true;
  tag.Raw = std::string("\x01\x02\xFF\xFE", 4);
  EXPECT_EQ(tag.AsInteger(0), 0x0102);
  EXPECT_EQ(tag.AsInteger(1), 0xFFFE);
  EXPECT_THROW((void)tag.AsInteger(2), EExif);
  tag.BigEndian = false;
  EXPECT_EQ(tag.AsInteger(0), 0x0201);

  TTag rational = tag;
  rational.Type = tifftype::Rational;
  rational.Count = 1;
  rational.Raw = std::string("\x00\x00\x00\x03\x00\x00\x00\x02", 8);
  rational.BigEndian = true;
  EXPECT_DOUBLE_EQ(rational.AsFloat(), 1.5);
  EXPECT_THROW((void)rational.AsInteger(), EExif);
  EXPECT_THROW(rational.SetInteger(-1), EExif);

  TTag text;
  text.Name = "T";
  text.SetString("abc");
  EXPECT_THROW(text.SetInteger(1), EExif);
  EXPECT_THROW((void)text.AsFloat(), EExif);
}

}  // namespace fennrow
