/*
 * Checks random timestamps at three levels: the generator itself, the draw of one date between two
 * bounds, and whole items put through ApplyProfile. Where an exact result matters, a
 * TScopedRandomHook replaces the generator for its scope: returning 0 picks the start of the range
 * and k - 1 its last second. Elsewhere a fixed seed keeps the draws repeatable. The item tests set
 * up the profile first, then the item's own times, then call ApplyProfile and compare the Current
 * values and the captured warnings. A rejected item must keep its old value and log exactly one
 * "Reject" line.
 */
#include <gtest/gtest.h>

#include <set>

#include "TApplyProfileSupport.h"
#include "core/URandom.h"
#include "item/UDateCompute.h"

namespace fennrow {
namespace {

using test::TItemBench;
using test::D;
using test::TLogCapture;

// ---- the generator ----

TEST(TRandom, DrawsStayBelowTheBoundAndRepeatForASeed) {
  TRandom a(42), b(42);
  // The bounds cover the edges: 1 allows nothing but 0, the fifth is just above half of the 64-bit
  // range and not a power of two, and the last is the largest bound the type can hold.
  const uint64_t bounds[] = {1, 2, 3, 1000, (uint64_t{1} << 63) + 12345, ~uint64_t{0}};
  for (uint64_t k : bounds) {
    for (int i = 0; i < 200; ++i) {
      const uint64_t v = a.Draw(k);
      ASSERT_LT(v, k);
      ASSERT_EQ(v, b.Draw(k));
    }
  }
  // No value lies below a bound of zero, so this case has its own defined result, 0.
  EXPECT_EQ(a.Draw(0), 0u);
  TRandom c(43);
  EXPECT_NE(TRandom(42).Next(), c.Next());
}

TEST(TRandom, SmallRangesAreCoveredEvenly) {
  TRandom r(7);
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < 30000; ++i) ++counts[r.Draw(3)];
  // Each value is expected 10000 times with a standard deviation of about 82, so a tolerance of
  // 500 is roughly six deviations. The fixed seed makes the outcome the same on every run.
  for (int n : counts) EXPECT_NEAR(n, 10000, 500);
}

TEST(TRandom, TheProcessGeneratorCanBeSeededAndHooked) {
  RandomSeed(99);
  const uint64_t first = RandomDraw(1'000'000);
  RandomSeed(99);
  EXPECT_EQ(RandomDraw(1'000'000), first);
  {
    // The hook answers 15 for a bound of 10, and RandomDraw must still return at most 9, so a
    // careless hook can't push a caller out of its range.
    TScopedRandomHook hook([](uint64_t k) { return k + 5; });
    EXPECT_EQ(RandomDraw(10), 9u);  // clamped below the bound
  }
  // The hook has gone out of scope here. The same seed must give the same first value again, which
  // shows that the hook left nothing behind.
  RandomSeed(99);
  EXPECT_EQ(RandomDraw(1'000'000), first);
}

// ---- TryDrawInRange ----

TEST(TryDrawInRange, DrawsWholeSecondsFromLowerToUpperInclusive) {
  const TDateTime lower = D(2020, 1, 1, 0, 0, 0);
  const TDateTime upper = D(2020, 1, 1, 0, 1, 40);  // 100 seconds
  TDateTime v = 0;
  {
    // Both ends count, so bounds 100 seconds apart offer 101 values. The hook returns 100, and
    // lower plus 100 seconds is exactly upper.
    TScopedRandomHook hook([](uint64_t k) {
      EXPECT_EQ(k, 101u);
      return k - 1;
    });
    ASSERT_TRUE(TryDrawInRange("/p", v, lower, upper, "Created randomization", "", ""));
    EXPECT_EQ(v, upper);
  }
  {
    TScopedRandomHook hook([](uint64_t) { return 0; });
    ASSERT_TRUE(TryDrawInRange("/p", v, lower, upper, "Created randomization", "", ""));
    EXPECT_EQ(v, lower);
  }
  // Less than a second apart: the lower bound.
  ASSERT_TRUE(TryDrawInRange("/p", v, lower, lower + 0.5 / 86400, "x", "", ""));
  EXPECT_EQ(v, lower);
  ASSERT_TRUE(TryDrawInRange("/p", v, upper, upper, "x", "", ""));
  EXPECT_EQ(v, upper);
  // Before 1899-12-30 the day counts run backwards within a day; the draw must not.
  const TDateTime oldLower = D(1850, 3, 1, 6, 0, 0);
  // Day counts before the epoch are negative while the time of day is still added as magnitude, so
  // 18:00 is numerically smaller than 06:00 on the same day. A plain comparison would take this
  // range for inverted, and plain addition would move the wrong way. The last draw must land on
  // 18:00.
  TScopedRandomHook hook([](uint64_t k) { return k - 1; });
  ASSERT_TRUE(TryDrawInRange("/p", v, oldLower, D(1850, 3, 1, 18, 0, 0), "x", "", ""));
  EXPECT_EQ(FormatLogDateTime(v), "01.03.1850 18:00:00");
}

// The last two arguments name the lower and upper bound. With both empty, an inverted range is
// logged as an invalid configuration under TryDrawInRange. With either one named, it is logged as
// a rejection, and the unnamed side is described as the configured range minimum or maximum.
TEST(TryDrawInRange, AnInvertedRangeWarnsOrRejectsWithTheBoundNames) {
  TLogCapture log;
  TDateTime v = 0;
  const TDateTime lo = D(2020, 1, 2), hi = D(2020, 1, 1);
  EXPECT_FALSE(TryDrawInRange("/p/a", v, lo, hi, "Photo randomization", "", ""));
  EXPECT_FALSE(TryDrawInRange("/p/b", v, lo, hi, "Modified randomization", "Created", ""));
  EXPECT_FALSE(TryDrawInRange("/p/c", v, lo, hi, "Created randomization", "", "Modified"));
  const std::vector<std::string> invalid = log.Warnings("TryDrawInRange");
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(
      invalid[0],
      "Photo randomization range is invalid: /p/a, lower=02.01.2020 00:00:00, upper=01.01.2020 00:00:00");
  const std::vector<std::string> rejected = log.Warnings("Reject");
  ASSERT_EQ(rejected.size(), 2u);
  EXPECT_EQ(rejected[0],
            "Strict randomization rejected for /p/b: Modified randomization is impossible: it must be no "
            "earlier than "
            "Created (02.01.2020 00:00:00) and no later than the configured range maximum (01.01.2020 "
            "00:00:00), and "
            "Created is later than the configured range maximum");
  EXPECT_EQ(rejected[1],
            "Strict randomization rejected for /p/c: Created randomization is impossible: it must be no "
            "earlier than "
            "the configured range minimum (02.01.2020 00:00:00) and no later than Modified (01.01.2020 "
            "00:00:00), and "
            "the configured range minimum is later than Modified");
}

// ---- Randomize through ApplyProfile ----

class TRandomize : public ::testing::Test {
 protected:
  // Runs before each test. The fixed seed makes unhooked draws repeatable, and clearing Date and
  // Time keeps the three file times from being changed until a test picks one with Random.
  void SetUp() override {
    RandomSeed(2024);
    Dt().Enabled = true;
    for (TTimestampProfile* t : {&Dt().Created, &Dt().Modified, &Dt().Accessed}) t->Date = t->Time = false;
    Window(D(2015, 1, 1), D(2016, 1, 1));
  }
  TDateTimeProfile& Dt() { return m_Bench.Dt(); }
  void Random(TTimestampProfile& t) {
    t.Advanced = true;
    t.List = Code(TTimestampMode::Random);
  }
  // The date bounds and the time bounds get the same full values, so together they describe one
  // continuous span from min to max.
  void Window(TDateTime min, TDateTime max) {
    Dt().RandomDateMin = Dt().RandomTimeMin = min;
    Dt().RandomDateMax = Dt().RandomTimeMax = max;
  }
  // Both ends are inside. The dates repeat the window from SetUp, so a test that calls Window with
  // other values can't use this check.
  static bool InWindow(TDateTime v) {
    return !DateTimeLess(v, D(2015, 1, 1)) && !DateTimeLess(D(2016, 1, 1), v);
  }

  TItemBench m_Bench;
};

// With equal bounds there is one possible result, so exact values can be compared without a hook.
// All three times come out equal, so a tie must pass as correct order.
TEST_F(TRandomize, AWindowOfOneInstantGivesExactlyThatValue) {
  Window(D(2018, 7, 7, 7, 7, 7), D(2018, 7, 7, 7, 7, 7));
  Random(Dt().Created);
  Random(Dt().Modified);
  Random(Dt().Accessed);
  TItemData& item = m_Bench.File();
  ASSERT_TRUE(item.ApplyProfile());
  EXPECT_EQ(item.Current.Created, D(2018, 7, 7, 7, 7, 7));
  EXPECT_EQ(item.Current.Modified, D(2018, 7, 7, 7, 7, 7));
  EXPECT_EQ(item.Current.Accessed, D(2018, 7, 7, 7, 7, 7));
}

// RandomStrict is not set here: the strict tests rely on the value the bench's profile starts
// with.
TEST_F(TRandomize, StrictModeOrdersThreeRandomTargets) {
  Random(Dt().Created);
  Random(Dt().Modified);
  Random(Dt().Accessed);
  std::set<double> seen;
  for (int i = 0; i < 50; ++i) {
    TItemData& item = m_Bench.File();
    ASSERT_TRUE(item.ApplyProfile());
    EXPECT_FALSE(DateTimeLess(item.Current.Modified, item.Current.Created));
    EXPECT_FALSE(DateTimeLess(item.Current.Accessed, item.Current.Modified));
    // Modified needs no check of its own, because the two lines above already place it between
    // Created and Accessed.
    EXPECT_TRUE(InWindow(item.Current.Created) && InWindow(item.Current.Accessed));
    // Draws are whole seconds, so stripping the milliseconds must change nothing.
    EXPECT_EQ(item.Current.Created, WithoutMilliseconds(item.Current.Created));
    seen.insert(item.Current.Created);
  }
  EXPECT_GT(seen.size(), 40u);  // really drawn
}

TEST_F(TRandomize, StrictModeNarrowsTheRangeByFixedNeighbours) {
  Random(Dt().Modified);
  TItemData& item = m_Bench.File();
  item.Current.Created = item.Original.Created = D(2015, 6, 1);
  item.Current.Accessed = item.Original.Accessed = D(2015, 6, 3);
  // Picks the last second of whatever range is offered. Without the narrowing that would be 1
  // January 2016, the end of the window, instead of 3 June 2015.
  TScopedRandomHook hook([](uint64_t k) { return k - 1; });
  ASSERT_TRUE(item.ApplyProfile());
  EXPECT_EQ(item.Current.Modified, D(2015, 6, 3));  // the accessed value is the upper bound
}

// The fixed Modified caps the range for Created at 2011 while the window starts in 2015, so no
// value fits. Modified is earlier than Accessed, which makes it the tighter bound and the one
// named in the message.
TEST_F(TRandomize, StrictModeRejectsAFixedModifiedBeforeTheWindow) {
  TLogCapture log;
  Random(Dt().Created);
  TItemData& item = m_Bench.File("/d/early.txt");  // modified 2011, accessed 2012: before the 2015 window
  EXPECT_FALSE(item.ApplyProfile());
  EXPECT_EQ(item.Current.Created, TItemBench::Created());
  const std::vector<std::string> w = log.Warnings("Reject");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(
      w[0],
      "Strict randomization rejected for /d/early.txt: Created randomization is impossible: it must be no "
      "earlier than the configured range minimum (01.01.2015 00:00:00) and no later than Modified "
      "(20.04.2011 13:14:15), and the configured range minimum is later than Modified");
}

// Created lands in 2015 although Modified stays in 2011, a combination that strict mode rejects.
TEST_F(TRandomize, NonStrictModeIgnoresTheOtherTargets) {
  Dt().RandomStrict = false;
  Random(Dt().Created);
  TItemData& item = m_Bench.File();
  ASSERT_TRUE(item.ApplyProfile());
  EXPECT_TRUE(InWindow(item.Current.Created));
  EXPECT_EQ(item.Current.Modified, TItemBench::Modified());
}

TEST_F(TRandomize, ADrawThatTheMaskTurnsIntoAnInvalidDateIsRejected) {
  TLogCapture log;
  // The item keeps its own day, 31, and takes the month from the draw. The window lies wholly in
  // February, so the result would be 31 February.
  Dt().MaskDay = false;
  Window(D(2015, 2, 10), D(2015, 2, 20));
  Random(Dt().Created);
  TItemData& item = m_Bench.File("/d/31st.txt");
  item.Current.Created = item.Original.Created = D(2015, 1, 31, 8, 0, 0);
  // Modified and Accessed lie after the window, so the order rules leave the range alone and the
  // invalid date is the reason for the rejection.
  item.Current.Modified = item.Original.Modified = D(2015, 3, 1);
  item.Current.Accessed = item.Original.Accessed = D(2015, 3, 1);
  TScopedRandomHook hook([](uint64_t) { return 0; });
  EXPECT_FALSE(item.ApplyProfile());
  EXPECT_EQ(item.Current.Created, D(2015, 1, 31, 8, 0, 0));
  const std::vector<std::string> w = log.Warnings("Reject");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(
      w[0],
      "Strict randomization rejected for /d/31st.txt: Created (31.01.2015 08:00:00) combined with the drawn "
      "date (10.02.2015 00:00:00) is not a valid date after applying the configured mask");
}

TEST_F(TRandomize, AMaskThatKeepsTheYearCanLeaveTheWindow) {
  TLogCapture log;
  Dt().RandomStrict = false;
  // The draw is 1 January 2015, but the item keeps its year 2012, giving 1 January 2012. The
  // window is checked again after the mask, even with RandomStrict off.
  Dt().MaskYear = false;
  Random(Dt().Accessed);
  TItemData& item = m_Bench.File("/d/a");
  TScopedRandomHook hook([](uint64_t) { return 0; });
  EXPECT_FALSE(item.ApplyProfile());
  const std::vector<std::string> w = log.Warnings("Reject");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0],
            "Strict randomization rejected for /d/a: Accessed (01.01.2012 00:00:00) would fall outside the "
            "configured range [01.01.2015 00:00:00, 01.01.2016 00:00:00] after applying the configured mask");
}

// Both draws give 1 January 2010 and pass as a tie, but the kept years then pull them apart. In
// the first case Created becomes 2015 and Modified 2014. In the second, Modified becomes 1 January
// 2015, past the fixed Accessed of 1 December 2014. The order must therefore be checked on the
// masked values.
TEST_F(TRandomize, FinalOrderChecksSeeEveryTimestamp) {
  struct TCase {
    const char* Name;
    TDateTime Created, Modified, Accessed;
    const char* Message;
  };
  const TCase cases[] = {
      // Random created and modified; the mask keeps each item's year, so their order is the items'.
      {"created after modified", D(2015, 3, 1), D(2014, 3, 1), D(2017, 1, 1),
       "Created (01.01.2015 00:00:00) would exceed Modified (01.01.2014 00:00:00)"},
      {"modified after accessed", D(2014, 3, 1), D(2015, 3, 1), D(2014, 12, 1),
       "Modified (01.01.2015 00:00:00) would exceed Accessed (01.12.2014 00:00:00)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLogCapture log;
    TItemBench bench;
    TDateTimeProfile& dt = bench.Dt();
    // A new bench starts with its own profile, so the fixture's settings are copied in before the
    // changes for this case.
    dt = Dt();
    dt.MaskYear = false;
    // The wider window holds every masked result, so the range check can't reject the item before
    // the order check does.
    dt.RandomDateMin = dt.RandomTimeMin = D(2010, 1, 1);
    dt.RandomDateMax = dt.RandomTimeMax = D(2020, 1, 1);
    Random(dt.Created);
    Random(dt.Modified);
    TItemData& item = bench.File("/d/x");
    item.Current.Created = item.Original.Created = c.Created;
    item.Current.Modified = item.Original.Modified = c.Modified;
    item.Current.Accessed = item.Original.Accessed = c.Accessed;
    TScopedRandomHook hook([](uint64_t) { return 0; });  // both draws: 2010-01-01
    EXPECT_FALSE(item.ApplyProfile());
    EXPECT_EQ(item.Current.Created, c.Created);
    const std::vector<std::string> w = log.Warnings("Reject");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], std::string("Strict randomization rejected for /d/x: ") + c.Message);
  }
}

// An item that doesn't qualify is not an error: ApplyProfile still succeeds and the photo date
// simply stays unchanged.
TEST_F(TRandomize, PhotoIsRandomOnlyForAPhotoWithADateOrPhotoAddExif) {
  Random(Dt().Photo);
  TItemData& undated = m_Bench.Photo(false);
  const TDateTime before = undated.Current.Photo;
  ASSERT_TRUE(undated.ApplyProfile());
  EXPECT_FALSE(undated.PhotoChange);
  EXPECT_EQ(undated.Current.Photo, before);

  TItemData& notJpeg = m_Bench.File();
  notJpeg.HasPhotoDate = true;  // not a photo: never random
  ASSERT_TRUE(notJpeg.ApplyProfile());
  EXPECT_FALSE(notJpeg.PhotoChange);

  TItemData& dated = m_Bench.Photo(true);
  ASSERT_TRUE(dated.ApplyProfile());
  EXPECT_TRUE(dated.PhotoChange);
  EXPECT_TRUE(InWindow(dated.Current.Photo));

  // Set only now, because the undated photo at the top must be tested without it. The same kind of
  // item now receives a drawn date.
  Dt().PhotoAddExif = true;
  TItemData& added = m_Bench.Photo(false);
  ASSERT_TRUE(added.ApplyProfile());
  EXPECT_TRUE(added.PhotoChange);
  EXPECT_TRUE(InWindow(added.Current.Photo));
}

TEST_F(TRandomize, PhotoOutsideTheWindowAfterTheMaskIsRejected) {
  TLogCapture log;
  Dt().MaskYear = false;
  Random(Dt().Photo);
  TItemData& item = m_Bench.Photo(true, "/d/p.jpg");
  // The draw is 1 January 2015 and the photo keeps its year 2009, so the result falls before the
  // window and the stored photo date must survive.
  TScopedRandomHook hook([](uint64_t) { return 0; });
  EXPECT_FALSE(item.ApplyProfile());
  EXPECT_EQ(item.Current.Photo, TItemBench::PhotoDate());
  const std::vector<std::string> w = log.Warnings("Reject");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(
      w[0],
      "Strict randomization rejected for /d/p.jpg: Photo date (01.01.2009 00:00:00) would fall outside the "
      "configured range [01.01.2015 00:00:00, 01.01.2016 00:00:00] after applying the configured mask");
}

}  // namespace
}  // namespace fennrow
