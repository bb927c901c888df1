#include <gtest/gtest.h>

#include "engine/UNameMask.h"

namespace fennrow {
namespace {

TEST(TNameMask, MatchesTheTableOfCases) {
  struct TCase {
    const char* Mask;
    const char* Text;
    bool Match;
  };
  const TCase cases[] = {
      {"*.tmp", "/data/a.tmp", true},
      {"*.tmp", "/data/a.tmp.bak", false},
      {"*.TMP", "/data/A.tmp", true},
      {"/data/*", "/data/sub/deep/file", true},  // "*" crosses delimiters
      {"/data/?", "/data/x", true},
      {"/data/?", "/data/xy", false},
      {"/data/?", "/data/", false},
      {"a?c", "aéc", true},  // one code point, two bytes
      {"a??c", "aéc", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[A-C]x", "bx", true},  // ranges ignore case too
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "ax", false},
      {"[abc-]", "-", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"**a**", "bab", true},
      {"*a*b*c", "xxaxxbxxc", true},
      {"*a*b*c", "xxaxxcxxb", false},
      {"ÉTÉ*", "été.txt", true},     // Unicode folding
      {"STRASSE", "straße", false},  // simple folding keeps one character per character
      {"*\\*", "C:\\x\\y", true},    // backslash is an ordinary character: no escape
      {"a\\?", "a\\b", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Mask) + " ~ " + c.Text);
    EXPECT_EQ(TNameMask(c.Mask).Matches(c.Text), c.Match);
  }
}

TEST(TNameMask, InvalidUtf8BytesAreSingleCharactersThatMatchOnlyThemselves) {
  const std::string name = std::string("/d/a") + '\xff' + "b";
  EXPECT_TRUE(TNameMask("/d/a?b").Matches(name));
  EXPECT_TRUE(TNameMask(name).Matches(name));
  EXPECT_FALSE(TNameMask("/d/a\xc3\xbf"
                         "b")
                   .Matches(name));  // U+00FF is not the raw byte FF
  EXPECT_TRUE(TNameMask("*b").Matches(name));
  // A cut-off sequence and an encoded surrogate are one character per byte as well.
  EXPECT_TRUE(
      TNameMask("a??b").Matches("a\xE2\x82"
                                "b"));
  EXPECT_FALSE(
      TNameMask("a?b").Matches("a\xE2\x82"
                               "b"));
  EXPECT_TRUE(
      TNameMask("a???b").Matches("a\xED\xA0\x80"
                                 "b"));
}

TEST(TNameMask, RejectsMasksThatCannotBeParsed) {
  for (const char* mask : {"[abc", "*.[jJ", "[]", "[!]", "[z-a]"}) {
    SCOPED_TRACE(mask);
    EXPECT_THROW(TNameMask{mask}, ENameMask);
  }
}

TEST(TNameMask, LongTextsWithManyStarsStayFast) {
  // Exponential backtracking would never finish here.
  const std::string text(5000, 'a');
  EXPECT_FALSE(TNameMask("*a*a*a*a*a*a*a*a*b").Matches(text));
}

}  // namespace
}  // namespace fennrow
