#include <gtest/gtest.h>

#include <sstream>

#include "app/UAppContext.h"
#include "core/UDebugLog.h"
#include "engine/UFilters.h"
#include "item/UItemData.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

class TItemFilters : public ::testing::Test {
 protected:
  TItemData& Item(const std::string& path, bool isFile, uint64_t size = 0, uint32_t attributes = 0) {
    m_Items.push_back(std::make_unique<TItemData>(&m_Context));
    TItemData& item = *m_Items.back();
    item.Current.Path = path;
    item.Current.Attributes = attributes | (isFile ? 0 : attr::Directory);
    item.Current.Created = EncodeDateTime(2020, 1, 1, 12, 0, 0);
    item.Current.Modified = EncodeDateTime(2021, 6, 15, 8, 0, 0);
    item.Current.Accessed = EncodeDateTime(2022, 3, 1, 9, 30, 0);
    item.IsFile = isFile;
    item.Size = isFile ? size : 0;
    item.Original = item.Current;
    return item;
  }

  void Names(bool include, std::vector<std::string> patterns) {
    P().NameFilter.Enabled = true;
    P().NameFilter.Include = include;
    P().NameFilter.Patterns = std::move(patterns);
  }

  TProcessProfile& P() { return m_Context.Profile; }

  TAppContext m_Context;
  std::vector<std::unique_ptr<TItemData>> m_Items;
};

TEST_F(TItemFilters, EverythingPassesWithoutFilters) {
  EXPECT_TRUE(Item("/p/a.tmp", true).MatchesFilters());
  EXPECT_TRUE(Item("/p", false).MatchesFilters());
}

TEST_F(TItemFilters, NameLinesSelectByKindAndPath) {
  struct TCase {
    const char* Line;
    const char* Path;
    bool IsFile;
    bool Match;
  };
  const TCase cases[] = {
      {"*.tmp", "/p/a.tmp", true, true},
      {"  *.tmp\t", "/p/A.TMP", true, true},  // trimmed, case ignored
      {"*.tmp", "/p/a.tmp", false, true},     // plain masks match folders too
      {"# *.tmp", "/p/a.tmp", true, false},
      {"#", "#", true, false},
      {"", "", true, false},
      {"-F *.jpg", "/p/x.jpg", true, true},
      {"-F *.jpg", "/p/x.jpg", false, false},
      {"-D*/cache", "/home/u/cache", false, true},
      {"-D */cache", "/home/u/cache", true, false},
      {"-T /photos/2020", "/photos/2020", false, true},
      {"-T /photos/2020", "/photos/2020/a/b.jpg", true, true},
      {"-T /photos/2020/", "/photos/2020/x", true, true},
      {"-T /photos/2020", "/photos/2020b", false, false},  // a sibling is not below the folder
      {"-T /photos/*", "/photos/2021/x", true, true},
      {"-T  /", "/anything", true, true},
      {"-f *.jpg", "/p/x.jpg", true, false},  // prefixes are upper case only
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Line) + " ~ " + c.Path);
    EXPECT_EQ(MatchNameFilterLine(Item(c.Path, c.IsFile), c.Line), c.Match);
  }
}

TEST_F(TItemFilters, IncludeModeExcludesOnlyTheMatchingItems) {
  Names(true, {"*.tmp"});
  EXPECT_FALSE(Item("/p/a.tmp", true).MatchesFilters());
  EXPECT_TRUE(Item("/p/a.txt", true).MatchesFilters());
  EXPECT_TRUE(Item("/p/tmp", false).MatchesFilters());
}

TEST_F(TItemFilters, ExcludeModeKeepsOnlyTheMatchingItems) {
  Names(false, {"-F *.jpg"});
  EXPECT_TRUE(Item("/p/a.jpg", true).MatchesFilters());
  EXPECT_FALSE(Item("/p/a.png", true).MatchesFilters());
  EXPECT_FALSE(Item("/p/album.jpg", false).MatchesFilters());
  EXPECT_FALSE(Item("/p", false).MatchesFilters());

  Names(false, {});  // nothing to keep
  EXPECT_FALSE(Item("/p/a.jpg", true).MatchesFilters());
}

TEST_F(TItemFilters, TreeLineInIncludeModeExcludesTheFolderAndItsContent) {
  Names(true, {"-T /photos/2020"});
  EXPECT_FALSE(Item("/photos/2020", false).MatchesFilters());
  EXPECT_FALSE(Item("/photos/2020/day/img.jpg", true).MatchesFilters());
  EXPECT_TRUE(Item("/photos/2021/img.jpg", true).MatchesFilters());
  EXPECT_TRUE(Item("/photos", false).MatchesFilters());
}

TEST_F(TItemFilters, AnUnparsableMaskIsLoggedAndDoesNotMatch) {
  test::TTempDir dir;
  const std::string logPath = dir.Child("log.txt");
  DebugLogInitializeForTest(logPath);
  Names(false, {"[abc", "*.txt"});
  const bool passes = Item("/p/a.txt", true).MatchesFilters();
  const bool again = Item("/p/b.txt", true).MatchesFilters();
  DebugLogFinalize();
  EXPECT_TRUE(passes);  // the next line still matches
  EXPECT_TRUE(again);
  const std::string log = test::ReadFile(logPath);
  const std::string line = "MatchNameFilterLine: ERROR Invalid name filter pattern: [abc: ENameMask - ";
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find(line, first + 1), std::string::npos);  // every use is reported, not only the first
}

TEST_F(TItemFilters, DateFilterTestsTheChosenTimestamp) {
  struct TCase {
    int32_t Code;
    TDateTime Lower, Upper;
    bool Pass;
  };
  const TDateTime d2019 = EncodeDateTime(2019, 1, 1);
  const TDateTime d2020noon = EncodeDateTime(2020, 1, 1, 12, 0, 0);
  const TDateTime d2021 = EncodeDateTime(2021, 1, 1);
  const TDateTime d2023 = EncodeDateTime(2023, 1, 1);
  const TCase cases[] = {
      {50, d2019, d2021, true},                                    // created 2020-01-01 12:00
      {50, d2020noon, d2020noon, true},                            // both bounds inclusive
      {50, d2021, d2023, false},        {51, d2021, d2019, true},  // before: the upper value plays no part
      {51, d2020noon, d2023, false},    {52, d2019, d2019, true},
      {52, d2020noon, d2023, false},    {53, d2021, d2023, true},  // modified 2021-06-15
      {54, d2021, d2019, false},        {55, d2021, d2019, true},
      {56, d2021, d2023, true},  // accessed 2022-03-01
      {57, d2023, d2019, true},         {58, d2023, d2023, false},
      {49, d2023, d2023, true},  // unknown codes pass
      {59, d2023, d2023, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    P().FilterDT = true;
    P().FilterDTList = c.Code;
    P().FilterDTDateMin = DatePart(c.Lower);
    P().FilterDTTimeMin = c.Lower;                   // only its time of day counts
    P().FilterDTDateMax = DatePart(c.Upper) + 0.75;  // only its date counts
    P().FilterDTTimeMax = TimePart(c.Upper);
    EXPECT_EQ(Item("/p/f", true).MatchesFilters(), c.Pass);
  }
}

TEST_F(TItemFilters, SizeFilterUsesUnitsInSixtyFourBits) {
  struct TCase {
    int32_t Code, Min, Max, Unit;
    uint64_t Size;
    bool IsFile;
    bool Pass;
  };
  const uint64_t GB = 1073741824ULL;
  const TCase cases[] = {
      {70, 1, 2, 81, 1024, true, true},
      {70, 1, 2, 81, 2048, true, true},
      {70, 1, 2, 81, 2049, true, false},
      {70, 1, 2, 81, 1023, true, false},
      {71, 10, 0, 80, 9, true, true},
      {71, 10, 0, 80, 10, true, false},
      {72, 0, 0, 81, 1, true, true},
      {72, 0, 0, 81, 0, true, false},      // empty file
      {72, 0, 0, 81, 0, false, false},     // folders have size 0
      {70, 3, 4, 83, 3 * GB, true, true},  // beyond 32 bits
      {70, 2000000000, 2000000000, 83, 2000000000ULL * GB, true, true},
      {72, 4, 0, 83, 4 * GB + 1, true, true},
      {73, 0, 0, 80, 5, true, true},  // unknown code passes
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Code << " " << c.Min << ".." << c.Max << " unit " << c.Unit
                                    << " size " << c.Size);
    P().FilterSize = true;
    P().FilterSizeList = c.Code;
    P().FilterSizeMin = c.Min;
    P().FilterSizeMax = c.Max;
    P().FilterUnitList = c.Unit;
    EXPECT_EQ(Item("/p/f", c.IsFile, c.Size).MatchesFilters(), c.Pass);
  }
}

TEST_F(TItemFilters, AttributeFilterHoldsEveryTriState) {
  P().FilterAttribute = true;
  const uint32_t hiddenArchive = attr::Hidden | attr::Archive;
  EXPECT_TRUE(Item("/p/f", true, 0, hiddenArchive).MatchesFilters());  // all ignored
  P().FilterHidden = 1;
  P().FilterReadOnly = 0;
  EXPECT_TRUE(Item("/p/f", true, 0, hiddenArchive).MatchesFilters());
  EXPECT_FALSE(Item("/p/f", true, 0, attr::Archive).MatchesFilters());
  EXPECT_FALSE(Item("/p/f", true, 0, hiddenArchive | attr::ReadOnly).MatchesFilters());
  P().FilterIndex = 1;
  EXPECT_FALSE(Item("/p/f", true, 0, hiddenArchive).MatchesFilters());
  EXPECT_TRUE(Item("/p/f", true, 0, hiddenArchive | attr::NotContentIndexed).MatchesFilters());
  P().FilterCompress = 0;
  EXPECT_FALSE(
      Item("/p/f", true, 0, hiddenArchive | attr::NotContentIndexed | attr::Compressed).MatchesFilters());
  P().FilterAttribute = false;
  EXPECT_TRUE(Item("/p/f", true, 0, 0).MatchesFilters());
}

TEST_F(TItemFilters, TheFiltersUseTheOriginalState) {
  P().FilterAttribute = true;
  P().FilterReadOnly = 1;
  TItemData& item = Item("/p/f", true, 0, attr::ReadOnly);
  item.Current.Attributes = 0;
  EXPECT_TRUE(item.MatchesFilters());
}

}  // namespace
}  // namespace fennrow
