#include <gtest/gtest.h>

#include <vector>

#include "core/UDebugLog.h"
#include "profile/UProfile.h"
#include "support/ULogCapture.h"

namespace fennrow {
namespace {

using test::TLogCapture;

TEST(TProcessProfile, FreshProfileHasNoChangeAndNoFilter) {
  TProcessProfile p;
  EXPECT_FALSE(p.HasAnyChange(true));
  EXPECT_FALSE(p.HasAnyFilter());
  EXPECT_TRUE(p.ProcessFiles());
  EXPECT_TRUE(p.ProcessFolders());
  EXPECT_EQ(p.DateTime.Created.Value, StartTime());
  EXPECT_EQ(p.DateTime.RandomDateMax, StartTime());
  EXPECT_TRUE(p.DateTime.AllMaskFlags());
}

TEST(TProcessProfile, ClearRestoresTheDefaults) {
  TProcessProfile p;
  p.ReadOnly = 1;
  p.NameList = 33;
  p.DateTime.Enabled = true;
  p.DateTime.Photo.Date = true;
  p.DateTime.MaskDay = false;
  p.NameFilter.Enabled = true;
  p.NameFilter.Patterns = {"*.tmp"};
  p.ProcessTarget = TProcessTarget::ptFolders;
  p.Clear();
  EXPECT_FALSE(p.HasAnyChange(true));
  EXPECT_FALSE(p.HasAnyFilter());
  EXPECT_FALSE(p.DateTime.Photo.Date);
  EXPECT_TRUE(p.DateTime.MaskDay);
  EXPECT_TRUE(p.NameFilter.Patterns.empty());
  EXPECT_EQ(p.ProcessTarget, TProcessTarget::ptAll);
}

TEST(TProcessProfile, HasAnyChangeCountsIndexOnlyWhenAsked) {
  TProcessProfile p;
  p.Compress = 1;
  EXPECT_TRUE(p.HasAnyChange(false));
  p.Compress = 2;
  p.Index = 1;
  EXPECT_FALSE(p.HasAnyChange(false));
  EXPECT_TRUE(p.HasAnyChange(true));
  p.Index = 2;
  p.NameList = 30;
  EXPECT_TRUE(p.HasAnyChange(false));
}

TEST(TDateTimeProfile, ChangeRulesFollowTheTargetsAndTheSwitch) {
  TDateTimeProfile dt;
  EXPECT_FALSE(dt.HasAnyChange());  // basic targets with Date/Time, but not enabled
  dt.Enabled = true;
  EXPECT_TRUE(dt.HasSystemChange());

  dt.Created.Date = dt.Created.Time = false;
  dt.Modified.Date = dt.Modified.Time = false;
  dt.Accessed.Advanced = true;  // List 0: no change
  EXPECT_FALSE(dt.HasSystemChange());
  EXPECT_FALSE(dt.HasAnyChange());  // photo in basic mode without Date/Time

  dt.Photo.Time = true;
  EXPECT_FALSE(dt.HasSystemChange());
  EXPECT_TRUE(dt.HasAnyChange());

  dt.Photo.Time = false;
  dt.Accessed.List = 21;
  EXPECT_TRUE(dt.HasSystemChange());
}

TEST(TDateTimeProfile, UsesModeIgnoresTheSwitchAndNewestOldestIgnoresPhoto) {
  TDateTimeProfile dt;
  dt.Photo.Advanced = true;
  dt.Photo.List = 17;
  EXPECT_TRUE(dt.UsesMode(17));
  EXPECT_FALSE(dt.UsesNewestOldest());
  dt.Modified.Advanced = true;
  dt.Modified.List = 20;
  EXPECT_TRUE(dt.UsesNewestOldest());
  dt.Modified.Advanced = false;  // the code alone does not count
  EXPECT_FALSE(dt.UsesNewestOldest());
  EXPECT_FALSE(dt.UsesMode(20));
}

TEST(TDateTimeProfile, MaskReplacesOnlyTheSelectedParts) {
  struct TCase {
    const char* Name;
    bool Day, Month, Year, Hour, Minute, Second;
    bool UseDate, UseTime;
    TDateParts Expected;
  };
  const TDateTime base = EncodeDateTime(2010, 5, 17, 8, 30, 45, 500);
  const TDateTime requested = EncodeDateTime(2021, 11, 3, 22, 5, 9, 250);
  const TCase cases[] = {
      {"all", true, true, true, true, true, true, true, true, {2021, 11, 3, 22, 5, 9, 0}},
      {"hour only", false, false, false, true, false, false, true, true, {2010, 5, 17, 22, 30, 45, 0}},
      {"date parts unused", true, true, true, true, true, true, false, true, {2010, 5, 17, 22, 5, 9, 0}},
      {"time parts unused", true, true, true, true, true, true, true, false, {2021, 11, 3, 8, 30, 45, 0}},
      {"year and second", false, false, true, false, false, true, true, true, {2021, 5, 17, 8, 30, 9, 0}},
      {"nothing used", true, true, true, true, true, true, false, false, {2010, 5, 17, 8, 30, 45, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDateTimeProfile dt;
    dt.MaskDay = c.Day, dt.MaskMonth = c.Month, dt.MaskYear = c.Year;
    dt.MaskHour = c.Hour, dt.MaskMinute = c.Minute, dt.MaskSecond = c.Second;
    TDateTime result = 0;
    ASSERT_TRUE(dt.TryApplyProfileDateMask(base, requested, c.UseDate, c.UseTime, result));
    EXPECT_EQ(DecodeDateTime(result), c.Expected);
    EXPECT_EQ(dt.ApplyProfileDateMask(base, requested, c.UseDate, c.UseTime), result);
  }
}

TEST(TDateTimeProfile, MaskNeverRollsAnInvalidDayIntoTheNextMonth) {
  TDateTimeProfile dt;
  dt.MaskDay = false;  // keep the 31st, take April
  const TDateTime base = EncodeDateTime(2021, 3, 31, 10, 0, 0, 700);
  const TDateTime requested = EncodeDateTime(2021, 4, 15, 12, 0, 0);
  TDateTime result = 0;
  EXPECT_FALSE(dt.TryApplyProfileDateMask(base, requested, true, true, result));
  EXPECT_EQ(dt.ApplyProfileDateMask(base, requested, true, true), EncodeDateTime(2021, 3, 31, 10, 0, 0));

  // 29 February is kept only in a leap year.
  const TDateTime leap = EncodeDateTime(2020, 2, 29);
  dt.MaskDay = false, dt.MaskMonth = false;
  EXPECT_FALSE(dt.TryApplyProfileDateMask(leap, EncodeDateTime(2021, 6, 1), true, false, result));
  ASSERT_TRUE(dt.TryApplyProfileDateMask(leap, EncodeDateTime(2024, 6, 1), true, false, result));
  EXPECT_EQ(result, EncodeDateTime(2024, 2, 29));
}

TEST(TimestampModeName, NamesEveryCodeAndMarksUnknownOnes) {
  EXPECT_EQ(TimestampModeName(0), "Advanced/NoChanges");
  EXPECT_EQ(TimestampModeName(8), "Advanced/PhotoFromJPEG");
  EXPECT_EQ(TimestampModeName(19), "Advanced/Newest");
  EXPECT_EQ(TimestampModeName(20), "Advanced/Oldest");
  EXPECT_EQ(TimestampModeName(22), "Advanced/Now");
  EXPECT_EQ(TimestampModeName(9), "Advanced/Unknown(9)");
  EXPECT_EQ(TimestampModeName(-1), "Advanced/Unknown(-1)");
  for (int code : {9, 14, 23, -1}) EXPECT_FALSE(IsValidTimestampMode(code)) << code;
  for (int code : {0, 8, 15, 22}) EXPECT_TRUE(IsValidTimestampMode(code)) << code;
}

TEST(LogRunConfiguration, WritesNothingWhenTheLogIsOff) {
  TProcessProfile p;
  ASSERT_FALSE(DebugLogEnabled());
  p.LogRunConfiguration();  // must not touch anything
}

TEST(LogRunConfiguration, DisabledDateTimeGivesTheShortForm) {
  TLogCapture log;
  TProcessProfile p;
  p.ReadOnly = 1;
  p.Hidden = 0;
  p.Index = 1;
  p.SubDir = true;
  p.ProcessTarget = TProcessTarget::ptFiles;
  p.LogRunConfiguration();
  const std::vector<std::string> expected = {
      "Run configuration -- process target=ptFiles, recurse subfolders=True, simulation=False",
      "Run configuration -- attributes: R-oooI (+ set, - clear, o no change)",
      "Run configuration -- date/time changes disabled",
      "Run configuration -- rename: Not used",
  };
  EXPECT_EQ(log.Messages("LogRunConfiguration"), expected);
  EXPECT_TRUE(log.Messages("LogTimestampTarget").empty());
}

TEST(LogRunConfiguration, EnabledDateTimeListsTargetsMaskAndTheUsedModes) {
  TLogCapture log;
  TProcessProfile p;
  p.NameList = 36;
  TDateTimeProfile& dt = p.DateTime;
  dt.Enabled = true;
  dt.Modified.Advanced = true;
  dt.Modified.List = 15;
  dt.Accessed.Advanced = true;
  dt.Accessed.List = 21;
  dt.Accessed.Time = false;
  dt.OffsetDay = -2;
  dt.OffsetSecond = 30;
  dt.SequenceValue = EncodeDateTime(2020, 1, 2, 3, 4, 5);
  dt.SequenceHour = 1;
  dt.Limit = true;
  dt.LimitDateMin = EncodeDateTime(2000, 1, 1, 13, 0, 0);
  dt.LimitTimeMin = EncodeDateTime(1999, 9, 9, 6, 30, 0);
  dt.LimitDateMax = EncodeDateTime(2030, 12, 31);
  dt.LimitTimeMax = EncodeDateTime(2030, 12, 31, 23, 0, 0);
  dt.LimitMaxForce = true;
  dt.MaskSecond = false;
  p.LogRunConfiguration();

  const std::vector<std::string> targets = {
      "created=Basic (date=True, time=True)",
      "modified=Advanced/Offset (date=True, time=True)",
      "accessed=Advanced/Sequence (date=True, time=False)",
      "photo=disabled",
  };
  EXPECT_EQ(log.Messages("LogTimestampTarget"), targets);
  const std::vector<std::string> expected = {
      "Run configuration -- process target=ptAll, recurse subfolders=False, simulation=False",
      "Run configuration -- attributes: oooooo (+ set, - clear, o no change)",
      "Run configuration -- mask: day=True, month=True, year=True, hour=True, minute=True, second=False "
      "(True = "
      "this part is overwritten by the requested value; applies to every Advanced-mode target, since "
      "ApplyProfileDateMask ignores each target's own Date/Time checkboxes)",
      "Run configuration -- limit: min=01.01.2000 06:30:00 (force=False), max=31.12.2030 23:00:00 "
      "(force=True)",
      "Run configuration -- offset: day=-2, month=0, year=0, hour=0, minute=0, second=30",
      "Run configuration -- sequence: start=02.01.2020 03:04:05, day=0, month=0, year=0, hour=1, minute=0, "
      "second=0",
      "Run configuration -- random: Not used",
      "Run configuration -- rename: mode index=36",
  };
  EXPECT_EQ(log.Messages("LogRunConfiguration"), expected);
}

TEST(LogRunConfiguration, RandomLineAppearsForAPhotoTargetToo) {
  TLogCapture log;
  TProcessProfile p;
  TDateTimeProfile& dt = p.DateTime;
  dt.Enabled = true;
  dt.Photo.Advanced = true;
  dt.Photo.List = 16;
  dt.RandomDateMin = EncodeDateTime(2001, 2, 3);
  dt.RandomTimeMin = EncodeDateTime(1980, 1, 1, 4, 5, 6);
  dt.RandomDateMax = EncodeDateTime(2002, 3, 4);
  dt.RandomTimeMax = EncodeDateTime(1980, 1, 1, 7, 8, 9);
  dt.RandomStrict = false;
  p.LogRunConfiguration();
  const std::vector<std::string> lines = log.Messages("LogRunConfiguration");
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[3], "Run configuration -- limit: Not used");
  EXPECT_EQ(lines[4], "Run configuration -- offset: Not used");
  EXPECT_EQ(lines[5], "Run configuration -- sequence: Not used");
  EXPECT_EQ(lines[6],
            "Run configuration -- random: date min=03.02.2001 00:00:00, date max=04.03.2002 00:00:00, time "
            "min=01.01.1980 04:05:06, time max=01.01.1980 07:08:09, strict=False");
  EXPECT_EQ(log.Messages("LogTimestampTarget")[3], "photo=Advanced/Random (date=False, time=False)");
}

}  // namespace
}  // namespace fennrow
