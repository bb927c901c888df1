#include <gtest/gtest.h>

#include <string>

#include "report/UReportText.h"
#include "support/UReportTextReader.h"

namespace fennrow {
namespace {

TEST(TReportText, EscapesSeparatorsAndBadUtf8AndLeavesEverythingElse) {
  struct Case {
    std::string In, Out;
  };
  const Case cases[] = {
      {"plain name.jpg", "plain name.jpg"},
      {"é ü 日本 😀", "é ü 日本 😀"},  // well-formed UTF-8 of every length
      {"a\tb", "a\\tb"},
      {"INJECTED.jpg\r\n/evil\tFile", "INJECTED.jpg\\r\\n/evil\\tFile"},
      {"back\\slash\\t", "back\\\\slash\\\\t"},
      {std::string("\xFF\xFE", 2), "\\xFF\\xFE"},
      {"\xC3", "\\xC3"},                       // a character cut short at the end
      {"\xC3(", "\\xC3("},                     // … or before an ASCII byte
      {"\xE2\x82\xAC\xE2\x82", "€\\xE2\\x82"},  // a whole one, then a cut one
      {"\xC0\xAF", "\\xC0\\xAF"},              // overlong "/"
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},      // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Out);
    EXPECT_EQ(EscapeReportText(c.In), c.Out);
    std::string back;
    ASSERT_TRUE(test::UnescapeReportText(c.Out, back));
    EXPECT_EQ(back, c.In);
  }
}

TEST(TReportText, EveryByteValueRoundTripsThroughAJoinedLine) {
  std::vector<std::string> cells;
  for (int byte = 1; byte < 256; ++byte) cells.push_back(std::string("<") + static_cast<char>(byte) + ">");
  const std::string line = JoinReportCells(cells);
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  std::vector<std::string> back;
  ASSERT_TRUE(test::ReadReportCells(line, back));
  EXPECT_EQ(back, cells);
}

}  // namespace
}  // namespace fennrow
