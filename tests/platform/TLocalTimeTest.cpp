#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "core/UPlatform.h"
#include "support/UTestSupport.h"

namespace fennrow::platform {
namespace {

// Sets LC_TIME for one test.
class TLocaleGuard {
public:
  explicit TLocaleGuard(const char* locale) : m_Old(std::setlocale(LC_TIME, nullptr)) {
    m_Ok = std::setlocale(LC_TIME, locale) != nullptr;
  }
  ~TLocaleGuard() { std::setlocale(LC_TIME, m_Old.c_str()); }
  [[nodiscard]] bool Ok() const { return m_Ok; }

private:
  std::string m_Old;
  bool m_Ok = false;
};

TEST(TLocalTime, ConvertsWithTheOffsetInForceOnEachDate) {
  test::TZoneScope zone("Europe/Berlin");
  struct Case {
    const char* what;
    int64_t utc;
    TCivilTime local;
  };
  const Case cases[] = {
      {"July is daylight-saving time", 1783335600, {2026, 7, 6, 13, 0, 0}},     // 11:00 UTC
      {"January is standard time", 1768474800, {2026, 1, 15, 12, 0, 0}},        // 11:00 UTC
      {"last second before spring forward", 1774746000 - 1, {2026, 3, 29, 1, 59, 59}},
      {"first second after spring forward", 1774746000, {2026, 3, 29, 3, 0, 0}},
      {"before 1970", -86400 * 365, {1969, 1, 1, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCivilTime local;
    ASSERT_TRUE(UtcToLocal(c.utc, local));
    EXPECT_EQ(local, c.local);
    int64_t back = 0;
    ASSERT_TRUE(LocalToUtc(c.local, back));
    EXPECT_EQ(back, c.utc);
  }
}

TEST(TLocalTime, MapsAGapTimeForwardAndAnOverlapTimeToTheEarlierInstant) {
  test::TZoneScope zone("Europe/Berlin");
  int64_t utc = 0;
  // 2026-03-29 02:30 does not exist; it reads as 03:30 CEST = 01:30 UTC.
  ASSERT_TRUE(LocalToUtc({2026, 3, 29, 2, 30, 0}, utc));
  EXPECT_EQ(utc, 1774746000 + 1800);
  TCivilTime local;
  ASSERT_TRUE(UtcToLocal(utc, local));
  EXPECT_EQ(local, (TCivilTime{2026, 3, 29, 3, 30, 0}));
  // 2026-10-25 02:30 happens twice; the first (CEST, 00:30 UTC) is taken.
  ASSERT_TRUE(LocalToUtc({2026, 10, 25, 2, 30, 0}, utc));
  EXPECT_EQ(utc, 1792888200);
}

TEST(TLocalTime, FollowsAZoneChangedAtRunTime) {
  TCivilTime local;
  {
    test::TZoneScope zone("UTC");
    ASSERT_TRUE(UtcToLocal(1783335600, local));
    EXPECT_EQ(local.Hour, 11);
  }
  {
    test::TZoneScope zone("Europe/Berlin");
    ASSERT_TRUE(UtcToLocal(1783335600, local));
    EXPECT_EQ(local.Hour, 13);
  }
}

// The zone is read again only when TZ changes; a change made without tzset() is still followed.
TEST(TLocalTime, FollowsATzChangedWithoutTzset) {
  test::TZoneScope restore("UTC");
  const int64_t utc = 1783335600;  // 2026-07-06 11:00 UTC
  const struct {
    const char* zone;
    int hour;
  } cases[] = {{"Europe/Berlin", 13}, {"UTC", 11}, {"Asia/Tokyo", 20}, {"Europe/Berlin", 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ASSERT_EQ(::setenv("TZ", c.zone, 1), 0);
    TCivilTime local;
    ASSERT_TRUE(UtcToLocal(utc, local));
    EXPECT_EQ(local.Hour, c.hour);
    int64_t back = 0;
    ASSERT_TRUE(LocalToUtc(local, back));
    EXPECT_EQ(back, utc);
  }
}

// A run pins the zone: TZ is not looked at again for each of its items, and a change is followed
// once the run is over.
TEST(TLocalTime, APinnedZoneHoldsUntilThePinEnds) {
  test::TZoneScope restore("Europe/Berlin");
  const int64_t utc = 1783335600;  // 2026-07-06 11:00 UTC
  TCivilTime local;
  {
    const TZonePin pin;
    ASSERT_TRUE(UtcToLocal(utc, local));
    EXPECT_EQ(local.Hour, 13);
    ASSERT_EQ(::setenv("TZ", "Asia/Tokyo", 1), 0);
    ASSERT_TRUE(UtcToLocal(utc, local));
    EXPECT_EQ(local.Hour, 13);
  }
  ASSERT_TRUE(UtcToLocal(utc, local));
  EXPECT_EQ(local.Hour, 20);
  {
    const TZonePin pin;  // a new pin looks at TZ once more
    ASSERT_EQ(::setenv("TZ", "UTC", 1), 0);
    ASSERT_TRUE(UtcToLocal(utc, local));
    EXPECT_EQ(local.Hour, 11);
  }
}

// Another part of the program may load a zone of its own with tzset() and put TZ back without it:
// the zone TZ names is what counts, also for an hour converted before.
TEST(TLocalTime, FollowsTzAfterSomeoneElseLoadedAnotherZone) {
  test::TZoneScope restore("Europe/Berlin");
  const int64_t utc = 1783335600;  // 2026-07-06 11:00 UTC
  TCivilTime local;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(UtcToLocal(utc, local));
  ASSERT_EQ(::setenv("TZ", "Asia/Tokyo", 1), 0);
  ::tzset();
  ASSERT_EQ(::setenv("TZ", "Europe/Berlin", 1), 0);
  ASSERT_TRUE(UtcToLocal(utc + 60, local));
  EXPECT_EQ(local, (TCivilTime{2026, 7, 6, 13, 1, 0}));
  int64_t back = 0;
  ASSERT_TRUE(LocalToUtc({2026, 7, 6, 13, 1, 0}, back));
  EXPECT_EQ(back, utc + 60);
}

// The conversion keeps each hour's offset; every second around each of a year's transitions must
// still read as the zone database says, on the first conversion of that hour and on later ones.
TEST(TLocalTime, AgreesWithTheZoneDatabaseAroundEveryTransition) {
  const struct {
    const char* zone;
    int64_t from;  // a year of UTC seconds
  } cases[] = {
      {"Europe/Berlin", 1767225600},        // 2026: transitions on whole hours
      {"Australia/Lord_Howe", 1767225600},  // half-hour daylight-saving shift
      {"America/St_Johns", 1767225600},     // offset of -3:30
      {"Europe/Amsterdam", -1041379200},    // 1937: offset of +0:19:32 to +0:20, at an odd second
      {"right/Europe/Berlin", 1767225600},  // leap seconds: local time is not UTC plus the offset
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    if (!std::filesystem::exists(std::string("/usr/share/zoneinfo/") + c.zone)) continue;  // not every tzdata has it
    test::TZoneScope zone(c.zone);
    auto reference = [](int64_t t) {
      time_t tt = static_cast<time_t>(t);
      tm out{};
      EXPECT_NE(::localtime_r(&tt, &out), nullptr);
      return TCivilTime{out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
    };
    auto offset = [](int64_t t) {
      time_t tt = static_cast<time_t>(t);
      tm out{};
      (void)::localtime_r(&tt, &out);
      return out.tm_gmtoff;
    };
    int transitions = 0;
    for (int64_t hour = c.from; hour < c.from + 366 * 86400; hour += 3600) {
      if (offset(hour) == offset(hour + 3600)) continue;
      ++transitions;
      for (int pass = 0; pass < 2; ++pass) {
        for (int64_t t = hour - 3 * 3600; t < hour + 4 * 3600; ++t) {
          TCivilTime local;
          ASSERT_TRUE(UtcToLocal(t, local));
          ASSERT_EQ(local, reference(t)) << "at " << t << ", pass " << pass;
        }
      }
    }
    EXPECT_GT(transitions, 0);
  }
}

TEST(TLocalTime, RejectsInvalidCivilTimes) {
  int64_t utc = 0;
  for (TCivilTime t : {TCivilTime{2026, 2, 29, 0, 0, 0}, TCivilTime{2026, 13, 1, 0, 0, 0},
                       TCivilTime{2026, 4, 31, 0, 0, 0}, TCivilTime{2026, 1, 1, 24, 0, 0}}) {
    EXPECT_FALSE(LocalToUtc(t, utc)) << t.Year << "-" << t.Month << "-" << t.Day << " " << t.Hour;
  }
}

TEST(TLocaleFormats, FollowTheLcTimeOfTheLocale) {
  const TCivilTime t{2026, 12, 15, 22, 43, 5};
  {
    TLocaleGuard locale("de_DE.UTF-8");
    if (!locale.Ok()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    EXPECT_TRUE(Is24HourClock());
    EXPECT_EQ(FormatLocaleShortDate(t), "15.12.2026");
    EXPECT_EQ(FormatLocaleLongTime(t), "22:43:05");
    EXPECT_EQ(LocaleAmPmDesignator(t), "");
  }
  {
    TLocaleGuard locale("en_US.UTF-8");
    if (!locale.Ok()) GTEST_SKIP() << "locale en_US.UTF-8 is not installed";
    EXPECT_FALSE(Is24HourClock());
    EXPECT_EQ(FormatLocaleShortDate(t), "12/15/2026");
    EXPECT_EQ(FormatLocaleLongTime(t), "10:43:05 PM");
    EXPECT_EQ(LocaleAmPmDesignator(t), "PM");
    EXPECT_EQ(LocaleAmPmDesignator({2026, 12, 15, 0, 5, 0}), "AM");
  }
  {
    TLocaleGuard locale("C");
    EXPECT_TRUE(Is24HourClock());
    EXPECT_EQ(FormatLocaleLongTime(t), "22:43:05");
  }
}

}  // namespace
}  // namespace fennrow::platform
