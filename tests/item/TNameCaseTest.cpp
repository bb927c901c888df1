#include <gtest/gtest.h>

#include "item/UNameCase.h"

namespace fennrow {
namespace {

TEST(ConvertNameCase, ConvertsTheNamedPartsOfAPath) {
  struct TCase {
    int32_t Code;
    const char* Path;
    bool IsFile;
    const char* Expected;
  };
  const TCase cases[] = {
      {0, "/d/My File.Txt", true, "/d/My File.Txt"},
      {30, "/d/My File.Txt", true, "/d/MY FILE.Txt"},
      {31, "/d/My File.Txt", true, "/d/My File.TXT"},
      {32, "/d/readme", true, "/d/README"},
      {33, "/d/ÉTÉ.txt", true, "/d/été.txt"},
      {34, "/d/photo.JPG", true, "/d/photo.jpg"},
      {35, "/d/A.B.C", true, "/d/a.b.c"},
      {32, "/d/straße.txt", true, "/d/STRASSE.TXT"},                // full case mapping
      {30, "/Mixed/Case/dir.name", false, "/Mixed/Case/DIR.NAME"},  // folders: whole name, folder part kept
      {31, "/d/Data.Old", false, "/d/Data.Old"},
      {34, "/d/Data.Old", false, "/d/Data.Old"},
      {36, "/d/my photo-01.JPG", true, "/d/My Photo-01.JPG"},
      {38, "/d/my photo-01.JPG", true, "/d/My Photo-01.Jpg"},
      {37, "/d/x.tar.GZ", true, "/d/x.tar.Gz"},
      {36, "/d/  holiday  (2).jpg", true, "/d/Holiday  (2).jpg"},
      {36, "/d/o'neil_and+co[uk]{x};y,z", true, "/d/O'neil_And+Co[Uk]{X};Y,Z"},
      {36, "/d/élan vital", false, "/d/Élan Vital"},
      {33, "relative.TXT", true, "relative.TXT"},
      {33, "RELATIVE.TXT", true, "relative.TXT"},
      {34, "/d/.BASHRC", true, "/d/.bashrc"},  // the whole name is the extension
      {39, "/d/abc", true, "/d/abc"},          // unknown codes change nothing
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Code << " " << c.Path);
    EXPECT_EQ(ConvertNameCase(c.Path, c.IsFile, c.Code), c.Expected);
  }
}

TEST(ConvertNameCase, LeavesInvalidUtf8PartsAsTheyAre) {
  const std::string bad = std::string("na\xff") + "me";
  EXPECT_EQ(ConvertNameCase("/d/" + bad + ".TXT", true, 35), "/d/" + bad + ".txt");
  EXPECT_EQ(ConvertNameCase("/d/" + bad + ".TXT", true, 36), "/d/" + bad + ".TXT");
  const std::string surrogate =
      "a\xed\xa0\x80"
      "b";  // an encoded surrogate is not UTF-8
  EXPECT_EQ(UpperCaseUtf8(surrogate), surrogate);
  const std::string overlong = "A\xc0\xafZ";
  EXPECT_EQ(LowerCaseUtf8(overlong), overlong);
  // The folder part never changes, whatever bytes it holds.
  EXPECT_EQ(ConvertNameCase("/\xfe/abc", true, 30), "/\xfe/ABC");
}

TEST(CapitalizeUtf8, TrimsLowersAndCapitalisesAfterSeparators) {
  EXPECT_EQ(CapitalizeUtf8("  HELLO WORLD\t"), "Hello World");
  EXPECT_EQ(CapitalizeUtf8("ÉCOLE-ÉTÉ"), "École-Été");
  EXPECT_EQ(CapitalizeUtf8("1st place"), "1st Place");  // a digit takes the capital's turn
  EXPECT_EQ(CapitalizeUtf8(""), "");
  EXPECT_EQ(CapitalizeUtf8(" \x01 "), "");
}

}  // namespace
}  // namespace fennrow
