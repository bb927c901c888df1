#include <gtest/gtest.h>

#include <limits>

#include "TApplyProfileSupport.h"
#include "item/UDateCompute.h"

namespace fennrow {
namespace {

using test::TItemBench;
using test::D;
using test::TLogCapture;

// ---- CalculateProfileOffset ----

TEST(CalculateProfileOffset, StepsThroughTheCalendar) {
  struct TCase {
    const char* Name;
    TDateTime Value;
    int64_t Days, Months, Years, Hours, Minutes, Seconds;
    TDateTime Expected;
  };
  const TCase cases[] = {
      {"month end to February", D(2021, 1, 31, 10, 5, 6), 0, 1, 0, 0, 0, 0, D(2021, 2, 28, 10, 5, 6)},
      {"month end to leap February", D(2020, 1, 31, 7), 0, 1, 0, 0, 0, 0, D(2020, 2, 29, 7)},
      {"back into leap February", D(2020, 3, 31), 0, -1, 0, 0, 0, 0, D(2020, 2, 29)},
      {"leap day plus a year", D(2020, 2, 29, 12), 0, 0, 1, 0, 0, 0, D(2021, 2, 28, 12)},
      {"leap day plus four years", D(2020, 2, 29), 0, 0, 4, 0, 0, 0, D(2024, 2, 29)},
      {"thirteen months", D(2021, 5, 31), 0, 13, 0, 0, 0, 0, D(2022, 6, 30)},
      {"seconds across the year", D(2021, 12, 31, 23, 59, 30), 0, 0, 0, 0, 0, 45, D(2022, 1, 1, 0, 0, 15)},
      {"days back across February", D(2021, 3, 1), -30, 0, 0, 0, 0, 0, D(2021, 1, 30)},
      {"hours and minutes", D(2021, 1, 1, 23, 30), 0, 0, 0, 25, 45, 0, D(2021, 1, 3, 1, 15)},
      {"seconds before months", D(2021, 1, 30, 23, 59, 59), 0, 1, 0, 0, 0, 1, D(2021, 2, 28)},
      {"days before months", D(2021, 1, 30), 1, 1, 0, 0, 0, 0, D(2021, 2, 28)},
      {"all together", D(2000, 1, 1), 1, 1, 1, 1, 1, 1, D(2001, 2, 2, 1, 1, 1)},
      {"nothing", D(2000, 1, 1, 1, 2, 3), 0, 0, 0, 0, 0, 0, D(2000, 1, 1, 1, 2, 3)},
      {"across 1899-12-30", D(1899, 12, 29, 18), 0, 0, 0, 12, 0, 0, D(1899, 12, 30, 6)},
  };
  TDateTimeProfile profile;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TDateTime got = CalculateProfileOffset(profile, c.Value, c.Days, c.Months, c.Years, c.Hours,
                                                 c.Minutes, c.Seconds, true);
    EXPECT_EQ(FormatLogDateTime(got), FormatLogDateTime(c.Expected));
  }
}

TEST(CalculateProfileOffset, ClampsToTheBoundsWithAWarning) {
  struct TCase {
    const char* Name;
    TDateTime Value;
    int64_t Days, Months, Years, Seconds;
    bool Upper;
    const char* Warning;  // empty: a plain clamp
  };
  const int64_t big = int64_t{1} << 31;
  const TCase cases[] = {
      {"past the last second", D(9999, 12, 31, 23, 59, 59), 0, 0, 0, 1, true, "supported date range"},
      {"below 1601 but representable", D(1601, 1, 1), -1, 0, 0, 0, false, ""},
      {"years far back", D(2000, 1, 1), 0, 0, -10000, 0, false, "supported date range"},
      {"days beyond 32 bits", D(2000, 1, 1), big, 0, 0, 0, true, "supported integer range"},
      {"negative years decide", D(2000, 1, 1), big, 0, -1, 0, false, "supported integer range"},
      {"positive months decide", D(2000, 1, 1), -big - 5, 1, 0, 0, true, "supported integer range"},
      {"lowest 32-bit day count", D(2000, 1, 1), -big, 0, 0, 0, false, "supported date range"},
  };
  TDateTimeProfile profile;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLogCapture log;
    const TDateTime got =
        CalculateProfileOffset(profile, c.Value, c.Days, c.Months, c.Years, 0, 0, c.Seconds, true);
    EXPECT_EQ(got, c.Upper ? UpperDateBound() : LowerDateBound());
    const std::vector<std::string> warnings = log.Warnings("CalculateProfileOffset");
    if (*c.Warning) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0], std::string("Date offset exceeds the ") + c.Warning);
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
  EXPECT_EQ(FormatLogDateTime(UpperDateBound()), "31.12.9999 23:59:59");
  EXPECT_EQ(FormatLogDateTime(LowerDateBound()), "01.01.1601 00:00:00");
}

TEST(CalculateProfileOffset, LimitWindowKeepsTheValueOrForcesTheBound) {
  struct TCase {
    const char* Name;
    int64_t Years;
    bool MinForce, MaxForce, ApplyLimit;
    TDateTime Expected;
  };
  const TDateTime value = D(2010, 6, 15, 8, 0, 0);
  const TCase cases[] = {
      {"below, no force", -30, false, true, true, value},
      {"below, forced", -30, true, false, true, D(2000, 1, 1, 6, 30)},
      {"above, no force", 30, true, false, true, value},
      {"above, forced", 30, false, true, true, D(2020, 12, 31, 22)},
      {"inside", 5, false, false, true, D(2015, 6, 15, 8)},
      {"limit not applied", -30, false, false, false, D(1980, 6, 15, 8)},
      {"integer overflow below, forced", std::numeric_limits<int64_t>::min(), true, false, true,
       D(2000, 1, 1, 6, 30)},
      {"integer overflow above, no force", std::numeric_limits<int64_t>::max(), false, false, true, value},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDateTimeProfile p;
    p.Limit = true;
    p.LimitDateMin = D(2000, 1, 1, 23);     // the date part counts
    p.LimitTimeMin = D(1990, 5, 5, 6, 30);  // the time of day counts
    p.LimitDateMax = D(2020, 12, 31);
    p.LimitTimeMax = D(2020, 1, 1, 22);
    p.LimitMinForce = c.MinForce;
    p.LimitMaxForce = c.MaxForce;
    EXPECT_EQ(FormatLogDateTime(CalculateProfileOffset(p, value, 0, 0, c.Years, 0, 0, 0, c.ApplyLimit)),
              FormatLogDateTime(c.Expected));
  }
}

TEST(SequenceValue, AdvancesByTheStepTimesTheCount) {
  TDateTimeProfile p;
  p.SequenceDay = 1;
  p.SequenceMinute = -30;
  p.Limit = true;  // the sequence never uses the limit window
  p.LimitDateMax = D(2000, 1, 1);
  const TDateTime start = D(2021, 1, 31, 12);
  EXPECT_EQ(SequenceValue(p, start, 0), start);
  EXPECT_EQ(FormatLogDateTime(SequenceValue(p, start, 1)), "01.02.2021 11:30:00");
  EXPECT_EQ(FormatLogDateTime(SequenceValue(p, start, 10)), "10.02.2021 07:00:00");
  p.SequenceMonth = 1;
  p.SequenceDay = 0;
  p.SequenceMinute = 0;
  EXPECT_EQ(FormatLogDateTime(SequenceValue(p, start, 1)), "28.02.2021 12:00:00");
  p.SequenceYear = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(SequenceValue(p, start, 2), UpperDateBound());  // beyond 32 bits: clamped
}

TEST(SetAttribute, ClearsSetsOrKeepsTheBit) {
  EXPECT_EQ(SetAttribute(attr::Hidden, 0, attr::Hidden | attr::Archive), attr::Archive);
  EXPECT_EQ(SetAttribute(attr::Hidden, 1, attr::Archive), attr::Hidden | attr::Archive);
  EXPECT_EQ(SetAttribute(attr::Hidden, 2, attr::Hidden), attr::Hidden);
  EXPECT_EQ(SetAttribute(attr::Hidden, 2, 0u), 0u);
}

// ---- ApplyProfile ----

class TApplyProfile : public ::testing::Test {
 protected:
  TItemBench m_Bench;
  TDateTimeProfile& Dt() { return m_Bench.Dt(); }
  TProcessProfile& P() { return m_Bench.Context.Profile; }
  void Advanced(TTimestampProfile& target, TTimestampMode mode) {
    Dt().Enabled = true;
    target.Advanced = true;
    target.List = Code(mode);
  }
  void NoBasicChange() {
    for (TTimestampProfile* t : {&Dt().Created, &Dt().Modified, &Dt().Accessed}) t->Date = t->Time = false;
  }
};

TEST_F(TApplyProfile, FreshProfileChangesNothing) {
  TItemData& item = m_Bench.File();
  ASSERT_TRUE(item.ApplyProfile());
  EXPECT_EQ(item.Current.Path, item.Original.Path);
  EXPECT_EQ(item.Current.Attributes, item.Original.Attributes);
  EXPECT_EQ(item.Current.Created, item.Original.Created);
  EXPECT_EQ(item.Current.Modified, item.Original.Modified);
  EXPECT_EQ(item.Current.Accessed, item.Original.Accessed);
  EXPECT_FALSE(item.PhotoChange);
}

TEST_F(TApplyProfile, AttributesAndNameFollowTheRequests) {
  P().ReadOnly = 1;
  P().Hidden = 0;
  P().Archive = 0;
  P().System = 2;
  P().Index = 1;
  P().Compress = 1;
  P().NameList = Code(TNameCode::NameAndExtensionUpper);
  TItemData& plain = m_Bench.File("/d/Mixed.jpg");
  plain.Current.Attributes = plain.Original.Attributes = attr::Archive | attr::Hidden | attr::System;
  ASSERT_TRUE(plain.ApplyProfile());
  EXPECT_EQ(plain.Current.Attributes, attr::ReadOnly | attr::System);  // compress/index only on NTFS
  EXPECT_EQ(plain.Current.Path, "/d/MIXED.JPG");
  EXPECT_EQ(plain.Original.Path, "/d/Mixed.jpg");

  TItemData& ntfs = m_Bench.Folder("/d/sub");
  ntfs.OnNtfs = true;
  ASSERT_TRUE(ntfs.ApplyProfile());
  EXPECT_EQ(ntfs.Current.Attributes,
            attr::Directory | attr::ReadOnly | attr::NotContentIndexed | attr::Compressed);
  EXPECT_EQ(ntfs.Current.Path, "/d/SUB");
}

TEST_F(TApplyProfile, BasicTargetsReplaceTheirDateAndTimeParts) {
  Dt().Enabled = true;
  Dt().Created.Value = D(2001, 2, 3, 4, 5, 6);
  Dt().Created.Time = false;  // date only
  Dt().Modified.Value = D(2001, 2, 3, 4, 5, 6);
  Dt().Modified.Date = false;  // time only
  Dt().Accessed.Date = Dt().Accessed.Time = false;
  TItemData& item = m_Bench.File();
  ASSERT_TRUE(item.ApplyProfile());
  EXPECT_EQ(FormatLogDateTime(item.Current.Created), "03.02.2001 10:11:12");
  EXPECT_EQ(FormatLogDateTime(item.Current.Modified), "20.04.2011 04:05:06");
  EXPECT_EQ(item.Current.Accessed, TItemBench::Accessed());
}

TEST_F(TApplyProfile, MaskWithOnlyTheHourChangesOnlyTheHour) {
  Dt().Enabled = true;
  Dt().MaskDay = Dt().MaskMonth = Dt().MaskYear = Dt().MaskMinute = Dt().MaskSecond = false;
  Dt().Created.Value = D(2001, 2, 3, 4, 5, 6);
  TItemData& item = m_Bench.File();
  ASSERT_TRUE(item.ApplyProfile());
  EXPECT_EQ(FormatLogDateTime(item.Current.Created), "10.03.2010 04:11:12");
}

TEST_F(TApplyProfile, AdvancedModesTakeTheirSources) {
  struct TCase {
    TTimestampMode Mode;
    TDateTime Expected;
  };
  const TDateTime start = m_Bench.Context.Result.StartTime;
  const TCase cases[] = {
      {TTimestampMode::NoChanges, TItemBench::Accessed()},
      {TTimestampMode::CreatedFromSystemTab,
       D(2005, 5, 5, 5, 5, 5)},                                      // created as computed in the basic step
      {TTimestampMode::PhotoFromPhotoTab, D(2012, 5, 30, 7, 8, 9)},  // the photo tab's Time only
      {TTimestampMode::CreatedFromItem, TItemBench::Created()},
      {TTimestampMode::ModifiedFromItem, TItemBench::Modified()},
      {TTimestampMode::PhotoFromJPEG, TItemBench::PhotoDate()},
      {TTimestampMode::Offset, D(2012, 5, 31, 16, 17, 18)},
      {TTimestampMode::Now, start},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Code(c.Mode));
    TItemBench bench;
    TDateTimeProfile& dt = bench.Dt();
    dt.Enabled = true;
    dt.Created.Value = D(2005, 5, 5, 5, 5, 5);
    dt.Modified.Date = dt.Modified.Time = false;
    dt.Photo.Value = D(1999, 9, 9, 7, 8, 9);
    dt.Photo.Time = true;
    dt.OffsetDay = 1;
    dt.Accessed.Advanced = true;
    dt.Accessed.List = Code(c.Mode);
    bench.Context.Result.StartTime = start;
    TItemData& item = bench.Photo(true);
    ASSERT_TRUE(item.ApplyProfile());
    EXPECT_EQ(FormatLogDateTime(item.Current.Accessed), FormatLogDateTime(c.Expected));
    EXPECT_EQ(FormatLogDateTime(item.Current.Created), "05.05.2005 05:05:05");
  }
}

TEST_F(TApplyProfile, PhotoFromJpegWithoutPhotoDateKeepsTheValue) {
  Advanced(Dt().Modified, TTimestampMode::PhotoFromJPEG);
  TItemData& item = m_Bench.Photo(false);
  ASSERT_TRUE(item.ApplyProfile());
  EXPECT_EQ(item.Current.Modified, TItemBench::Modified());
}

TEST_F(TApplyProfile, OffsetOnTheLastOfJanuaryGivesTheLastOfFebruary) {
  Advanced(Dt().Created, TTimestampMode::Offset);
  Dt().OffsetMonth = 1;
  TItemData& item = m_Bench.File();
  item.Current.Created = item.Original.Created = D(2023, 1, 31, 14, 15, 16);
  ASSERT_TRUE(item.ApplyProfile());
  EXPECT_EQ(FormatLogDateTime(item.Current.Created), "28.02.2023 14:15:16");
}

TEST_F(TApplyProfile, OffsetHonoursTheLimitWindow) {
  Advanced(Dt().Created, TTimestampMode::Offset);
  Dt().OffsetYear = -30;
  Dt().Limit = true;
  Dt().LimitDateMin = Dt().LimitTimeMin = D(2000, 1, 1);
  Dt().LimitDateMax = Dt().LimitTimeMax = D(2030, 1, 1);
  TItemData& kept = m_Bench.File();
  ASSERT_TRUE(kept.ApplyProfile());
  EXPECT_EQ(kept.Current.Created, TItemBench::Created());

  Dt().LimitMinForce = true;
  TItemData& forced = m_Bench.File();
  ASSERT_TRUE(forced.ApplyProfile());
  EXPECT_EQ(forced.Current.Created, D(2000, 1, 1));
}

TEST_F(TApplyProfile, SequenceCountsFilesAndFoldersInProcessingOrder) {
  Advanced(Dt().Modified, TTimestampMode::Sequence);
  Dt().SequenceDay = 1;
  m_Bench.Context.RunData.SequenceValue = D(2020, 2, 28, 9, 0, 0);
  TItemData& first = m_Bench.File();
  TItemData& second = m_Bench.Folder();
  TItemData& third = m_Bench.File();
  ASSERT_TRUE(first.ApplyProfile());
  ASSERT_TRUE(second.ApplyProfile());
  ASSERT_TRUE(third.ApplyProfile());
  EXPECT_EQ(FormatLogDateTime(first.Current.Modified), "28.02.2020 09:00:00");
  EXPECT_EQ(FormatLogDateTime(second.Current.Modified), "29.02.2020 09:00:00");
  EXPECT_EQ(FormatLogDateTime(third.Current.Modified), "01.03.2020 09:00:00");
  EXPECT_EQ(m_Bench.Context.RunData.ProcessedCount, 3);
}

TEST_F(TApplyProfile, AFailedItemStillAdvancesTheSequence) {
  Advanced(Dt().Created, TTimestampMode::Random);
  Dt().RandomStrict = false;
  Dt().RandomDateMin = Dt().RandomTimeMin = D(2020, 1, 1);
  Dt().RandomDateMax = Dt().RandomTimeMax = D(2019, 1, 1);  // inverted window: the draw fails
  TItemData& item = m_Bench.File();
  EXPECT_FALSE(item.ApplyProfile());
  EXPECT_EQ(m_Bench.Context.RunData.ProcessedCount, 1);
}

TEST_F(TApplyProfile, NewestAndOldestComeFromTheTrackers) {
  TProcessResult& result = m_Bench.Context.Result;
  result.Track(true, D(2001, 1, 1), D(2002, 1, 1), D(2003, 1, 1));
  result.Track(true, D(2004, 1, 1), D(2000, 1, 1), D(2003, 6, 1));
  result.Track(false, D(1990, 1, 1), D(1991, 1, 1), D(1992, 1, 1));
  Advanced(Dt().Created, TTimestampMode::NewestFile);
  Advanced(Dt().Modified, TTimestampMode::OldestFile);
  Advanced(Dt().Accessed, TTimestampMode::NewestFolder);

  TItemData& folder = m_Bench.Folder();
  ASSERT_TRUE(folder.ApplyProfile());
  EXPECT_EQ(folder.Current.Created, D(2004, 1, 1));
  EXPECT_EQ(folder.Current.Modified, D(2000, 1, 1));
  EXPECT_EQ(folder.Current.Accessed, D(1992, 1, 1));

  TItemData& link = m_Bench.Folder("/d/link");
  link.IsReparsePoint = true;
  ASSERT_TRUE(link.ApplyProfile());
  EXPECT_EQ(link.Current.Created, TItemBench::Created());

  result.ResetTrackers();
  TItemData& empty = m_Bench.Folder();
  ASSERT_TRUE(empty.ApplyProfile());
  EXPECT_EQ(empty.Current.Modified, TItemBench::Modified());
}

TEST_F(TApplyProfile, BasicPhotoNeedsAPhotoDateOrPhotoAddExif) {
  Dt().Enabled = true;
  NoBasicChange();
  Dt().Photo.Date = true;
  Dt().Photo.Value = D(2015, 7, 8, 1, 2, 3);

  TItemData& dated = m_Bench.Photo(true);
  ASSERT_TRUE(dated.ApplyProfile());
  EXPECT_TRUE(dated.PhotoChange);
  EXPECT_EQ(FormatLogDateTime(dated.Current.Photo), "08.07.2015 19:20:21");

  TItemData& undated = m_Bench.Photo(false);
  ASSERT_TRUE(undated.ApplyProfile());
  EXPECT_FALSE(undated.PhotoChange);

  Dt().PhotoAddExif = true;
  TItemData& added = m_Bench.Photo(false);
  ASSERT_TRUE(added.ApplyProfile());
  EXPECT_TRUE(added.PhotoChange);
  EXPECT_EQ(added.Current.Photo, Dt().Photo.Value);  // the whole value, not only its date

  TItemData& folder = m_Bench.Folder();
  ASSERT_TRUE(folder.ApplyProfile());
  EXPECT_FALSE(folder.PhotoChange);
}

TEST_F(TApplyProfile, AdvancedPhotoWithoutPhotoDateNeedsEveryMaskFlag) {
  Advanced(Dt().Photo, TTimestampMode::CreatedFromItem);
  NoBasicChange();
  Dt().PhotoAddExif = true;
  TItemData& added = m_Bench.Photo(false);
  ASSERT_TRUE(added.ApplyProfile());
  EXPECT_TRUE(added.PhotoChange);
  EXPECT_EQ(added.Current.Photo, TItemBench::Created());

  Dt().MaskSecond = false;
  TItemData& unset = m_Bench.Photo(false);
  ASSERT_TRUE(unset.ApplyProfile());
  EXPECT_FALSE(unset.PhotoChange);
}

TEST_F(TApplyProfile, AdvancedPhotoModes) {
  struct TCase {
    TTimestampMode Mode;
    bool HasPhotoDate;
    bool Change;
    TDateTime Expected;
  };
  const TCase cases[] = {
      {TTimestampMode::ModifiedFromSystemTab, true, true,
       D(2009, 8, 31, 13, 14, 15)},  // Modified's Time only
      {TTimestampMode::AccessedFromItem, true, true, TItemBench::Accessed()},
      {TTimestampMode::Offset, true, true, D(2009, 9, 30, 19, 20, 21)},
      {TTimestampMode::Offset, false, false, StartTime()},  // no photo date: nothing to offset
      {TTimestampMode::PhotoFromJPEG, true, false, TItemBench::PhotoDate()},
      {TTimestampMode::NewestFile, true, false, TItemBench::PhotoDate()},
      {TTimestampMode::Sequence, true, true, D(2000, 1, 1)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Code(c.Mode));
    TItemBench bench;
    TDateTimeProfile& dt = bench.Dt();
    dt.Enabled = true;
    dt.Created.Date = dt.Created.Time = dt.Accessed.Date = dt.Accessed.Time = false;
    dt.Modified.Date = false;
    dt.Modified.Value = TItemBench::Modified();
    dt.Photo.Advanced = true;
    dt.Photo.List = Code(c.Mode);
    dt.OffsetMonth = 1;
    bench.Context.RunData.SequenceValue = D(2000, 1, 1);
    TItemData& item = bench.Photo(c.HasPhotoDate);
    ASSERT_TRUE(item.ApplyProfile());
    EXPECT_EQ(item.PhotoChange, c.Change);
    EXPECT_EQ(FormatLogDateTime(item.Current.Photo), FormatLogDateTime(c.Expected));
  }
}

}  // namespace
}  // namespace fennrow
