#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "core/UDateTime.h"

namespace fennrow {

namespace {
TDateTime Dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDateTime(y, mo, d, h, mi, s, ms);
}
}  // namespace

TEST(TDateTime, EncodesDayCountsOnBothSidesOfTheEpoch) {
  struct Case {
    TDateParts parts;
    double value;
  };
  const Case cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1899, 12, 30, 12, 0, 0, 0}, 0.5},
      {{1899, 12, 29, 0, 0, 0, 0}, -1.0},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
      {{1899, 12, 28, 18, 0, 0, 0}, -2.75},
      {{1899, 12, 31, 18, 0, 0, 0}, 1.75},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
      {{1900, 3, 1, 0, 0, 0, 0}, 61.0},  // 1900 is no leap year
      {{1970, 1, 1, 0, 0, 0, 0}, 25569.0},
      {{2000, 2, 29, 0, 0, 0, 0}, 36585.0},
      {{2000, 3, 1, 0, 0, 0, 0}, 36586.0},
      {{1, 1, 1, 0, 0, 0, 0}, -693593.0},
      {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TDateTime value = 99;
    ASSERT_TRUE(TryEncodeDateTime(c.parts, value));
    EXPECT_DOUBLE_EQ(value, c.value);
    EXPECT_EQ(DecodeDateTime(c.value), c.parts);
  }
}

TEST(TDateTime, RejectsPartsOutOfRange) {
  const TDateParts bad[] = {
      {2001, 2, 29}, {1900, 2, 29}, {2000, 2, 30}, {2026, 4, 31}, {2026, 13, 1}, {2026, 0, 1}, {2026, 1, 0},
      {0, 12, 31},   {10000, 1, 1}, {2026, 1, 1, 24}, {2026, 1, 1, 0, 60}, {2026, 1, 1, 0, 0, 60},
      {2026, 1, 1, 0, 0, 0, 1000}, {2026, 1, 1, -1},
  };
  for (const auto& p : bad) {
    SCOPED_TRACE(testing::Message() << p.Year << "-" << p.Month << "-" << p.Day << " " << p.Hour << ":" << p.Minute
                                    << ":" << p.Second << "." << p.Millisecond);
    TDateTime value = 7;
    EXPECT_FALSE(TryEncodeDateTime(p, value));
    EXPECT_EQ(value, 7);
  }
  EXPECT_THROW((void)EncodeDateTime(2026, 2, 29), std::invalid_argument);
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
}

TEST(TDateTime, DecodesToTheNearestMillisecondCarryingIntoTheNextDay) {
  const double almostMidnight = Dt(2026, 12, 31) + (86'400'000.0 - 0.4) / 86'400'000.0;
  EXPECT_EQ(DecodeDateTime(almostMidnight), (TDateParts{2027, 1, 1, 0, 0, 0, 0}));
  // Before the epoch the fraction counts forward from the day's midnight as well.
  const double beforeEpoch = -1.0 - (86'400'000.0 - 0.4) / 86'400'000.0;
  EXPECT_EQ(DecodeDateTime(beforeEpoch), (TDateParts{1899, 12, 30, 0, 0, 0, 0}));
  EXPECT_EQ(DecodeDateTime(Dt(2026, 3, 12, 10, 15, 2, 999)).Millisecond, 999);
}

TEST(TDateTime, SplitsAndCombinesDateAndTimeOfDay) {
  EXPECT_DOUBLE_EQ(DatePart(-1.25), -1.0);
  EXPECT_DOUBLE_EQ(TimePart(-1.25), 0.25);
  EXPECT_DOUBLE_EQ(DatePart(Dt(2026, 3, 12, 23, 59, 59)), Dt(2026, 3, 12));
  EXPECT_DOUBLE_EQ(CombineDateAndTime(-2.0, 0.75), -2.75);
  EXPECT_DOUBLE_EQ(CombineDateAndTime(Dt(2026, 3, 12, 1, 2, 3), Dt(1999, 1, 1, 6, 0, 0)), Dt(2026, 3, 12, 6));
  EXPECT_DOUBLE_EQ(WithoutMilliseconds(Dt(2026, 3, 12, 10, 15, 2, 600)), Dt(2026, 3, 12, 10, 15, 2));
  EXPECT_DOUBLE_EQ(WithoutMilliseconds(Dt(1899, 12, 29, 6, 0, 0, 600)), -1.25);
  EXPECT_DOUBLE_EQ(LowDefaultTime(), Dt(1980, 1, 1));
}

TEST(TDateTime, StepsByCalendarUnitsKeepingTheDayOrTakingTheMonthsLastDay) {
  enum Unit { Seconds, Days, Months, Years };
  struct Case {
    TDateTime from;
    Unit unit;
    int64_t amount;
    TDateTime expected;
  };
  const Case cases[] = {
      {Dt(2024, 1, 31, 13, 14, 15), Months, 1, Dt(2024, 2, 29, 13, 14, 15)},
      {Dt(2023, 1, 31), Months, 1, Dt(2023, 2, 28)},
      {Dt(2024, 3, 31), Months, -1, Dt(2024, 2, 29)},
      {Dt(2024, 5, 31), Months, -13, Dt(2023, 4, 30)},
      {Dt(2024, 1, 15), Months, -12, Dt(2023, 1, 15)},
      {Dt(2024, 12, 31), Months, 2, Dt(2025, 2, 28)},
      {Dt(2024, 2, 29), Years, 1, Dt(2025, 2, 28)},
      {Dt(2024, 2, 29), Years, -4, Dt(2020, 2, 29)},
      {Dt(2024, 2, 28, 23), Days, 1, Dt(2024, 2, 29, 23)},
      {-1.25, Days, 1, 0.25},
      {-1.25, Seconds, 18 * 3600, 0.0},
      {0.25, Seconds, -7 * 3600, -1.0 - 23.0 / 24.0},  // 1899-12-29 23:00
      {Dt(2026, 12, 31, 23, 59, 59), Seconds, 1, Dt(2027, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << FormatIsoDateTime(c.from) << " + " << c.amount << " unit " << c.unit);
    TDateTime result = 0;
    bool ok = false;
    switch (c.unit) {
      case Seconds: ok = TryIncSeconds(c.from, c.amount, result); break;
      case Days: ok = TryIncDays(c.from, c.amount, result); break;
      case Months: ok = TryIncMonths(c.from, c.amount, result); break;
      case Years: ok = TryIncYears(c.from, c.amount, result); break;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(FormatIsoDateTime(result), FormatIsoDateTime(c.expected));
    EXPECT_NEAR(result, c.expected, 1e-9);
  }
}

TEST(TDateTime, StepsThatLeaveYearsOneToNineThousandNineHundredNinetyNineFail) {
  TDateTime r = 0;
  const TDateTime last = Dt(9999, 12, 31, 23, 59, 59);
  const TDateTime first = Dt(1, 1, 1);
  EXPECT_FALSE(TryIncSeconds(last, 1, r));
  EXPECT_TRUE(TryIncSeconds(last, 0, r));
  EXPECT_FALSE(TryIncDays(last, 1, r));
  EXPECT_FALSE(TryIncMonths(Dt(9999, 12, 1), 1, r));
  EXPECT_TRUE(TryIncMonths(Dt(9999, 11, 30), 1, r));
  EXPECT_FALSE(TryIncYears(Dt(9999, 1, 1), 1, r));
  EXPECT_FALSE(TryIncSeconds(first, -1, r));
  EXPECT_FALSE(TryIncMonths(first, -1, r));
  EXPECT_FALSE(TryIncYears(first, INT64_MIN, r));
  EXPECT_FALSE(TryIncSeconds(first, INT64_MAX, r));
  EXPECT_FALSE(TryIncDays(first, INT64_MIN, r));
  EXPECT_FALSE(TryIncMonths(first, INT64_MAX, r));
}

TEST(TDateTime, CountsSecondsBetweenWithTheHalfMillisecondRule) {
  const TDateTime base = Dt(2026, 3, 12, 10, 0, 0);
  const double ms = 1.0 / 86'400'000.0;
  struct Case {
    TDateTime a, b;
    int64_t seconds;
  };
  const Case cases[] = {
      {base, base, 0},
      {base, base + 999.6 * ms, 1},
      {base, base + 999.4 * ms, 0},
      {base, base + 1500 * ms, 1},
      {base + 999.6 * ms, base, -1},
      {base + 999.4 * ms, base, 0},
      {-1.25, 0.25, 86'400},
      {-1.25, -1.0, -6 * 3600},
      {0.25, -0.5, 6 * 3600},  // -0.5 reads as day 0 at noon, as DecodeDateTime reads it
      {Dt(1, 1, 1), Dt(9999, 12, 31, 23, 59, 59), 315'537'897'599LL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(SecondsBetween(c.a, c.b), c.seconds);
  }
}

TEST(TDateTime, ConvertsUnixSecondsBothWays) {
  EXPECT_DOUBLE_EQ(UnixSecondsToDateTime(0), 25569.0);
  EXPECT_EQ(DecodeDateTime(UnixSecondsToDateTime(-1)), (TDateParts{1969, 12, 31, 23, 59, 59, 0}));
  EXPECT_EQ(DecodeDateTime(UnixSecondsToDateTime(-2209161600LL - 18 * 3600)), (TDateParts{1899, 12, 29, 6, 0, 0, 0}));
  for (int64_t s : {0LL, -1LL, 1'773'310'502LL, -2'209'161'600LL, -62'135'596'800LL, 253'402'300'799LL}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(DateTimeToUnixSeconds(UnixSecondsToDateTime(s)), s);
  }
  // Rounded to the millisecond first, then whole seconds.
  const double ms = 1.0 / 86'400'000.0;
  EXPECT_EQ(DateTimeToUnixSeconds(25569.0 + 999.6 * ms), 1);
  EXPECT_EQ(DateTimeToUnixSeconds(25569.0 + 999.4 * ms), 0);
}

TEST(TDateTime, FormatsTheLogAndIsoForms) {
  EXPECT_EQ(FormatLogDateTime(Dt(2026, 3, 12, 10, 15, 2)), "12.03.2026 10:15:02");
  EXPECT_EQ(FormatLogDateTime(-1.25), "29.12.1899 06:00:00");
  EXPECT_EQ(FormatLogDateTime(Dt(1, 1, 1)), "01.01.0001 00:00:00");
  EXPECT_EQ(FormatLogDateTime(Dt(2026, 3, 12, 10, 15, 2, 999)), "12.03.2026 10:15:02");
  EXPECT_EQ(FormatIsoDateTime(Dt(9999, 12, 31, 23, 59, 59)), "9999-12-31 23:59:59");
}

TEST(TDateTime, ParsesOnlyWellFormedIsoDateTimes) {
  TDateTime v = 0;
  ASSERT_TRUE(ParseIsoDateTime("2024-02-29 23:59:59", v));
  EXPECT_DOUBLE_EQ(v, Dt(2024, 2, 29, 23, 59, 59));
  ASSERT_TRUE(ParseIsoDateTime("1899-12-29 06:00:00", v));
  EXPECT_DOUBLE_EQ(v, -1.25);
  for (const char* bad : {"", "2023-02-29 00:00:00", "2024-1-01 00:00:00", "2024-01-01T00:00:00",
                          "2024-01-01 00:00:00 ", " 2024-01-01 00:00:00", "2024-01-01 24:00:00", "2024-01-01",
                          "0000-01-01 00:00:00", "2024-01-01 00:00:6x", "+024-01-01 00:00:00"}) {
    SCOPED_TRACE(bad);
    v = 5;
    EXPECT_FALSE(ParseIsoDateTime(bad, v));
  }
}

TEST(TDateTime, DecodesGarbageWithoutUndefinedBehaviour) {
  for (double v : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const TDateParts p = DecodeDateTime(v);
    EXPECT_TRUE(IsValidDate(p.Year, p.Month, p.Day));
  }
}

}  // namespace fennrow
