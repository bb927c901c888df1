#include <gtest/gtest.h>

#include "item/UProcessResult.h"

namespace fennrow {
namespace {

TEST(TProcessResult, ResetClearsCountersAndTrackersAndStampsTheStart) {
  TProcessResult r;
  r.CountOutcome(true, true);
  r.CountExcluded(false);
  r.Track(true, 1, 2, 3);
  r.Track(false, 1, 2, 3);
  r.Finish(true);
  r.StartTime = r.EndTime = EncodeDateTime(2001, 2, 3, 4, 5, 6, 789);  // a run long ago
  const TDateTime before = NowWithoutMilliseconds();
  r.Reset();
  EXPECT_FALSE(r.Cancelled);
  EXPECT_EQ(r.FilesSucceeded + r.FilesFailed + r.FilesExcluded, 0);
  EXPECT_EQ(r.FoldersSucceeded + r.FoldersFailed + r.FoldersExcluded, 0);
  EXPECT_FALSE(DateTimeLess(r.StartTime, before));
  EXPECT_FALSE(DateTimeLess(NowWithoutMilliseconds(), r.StartTime));
  EXPECT_EQ(DecodeDateTime(r.StartTime).Millisecond, 0);
  EXPECT_EQ(r.EndTime, r.StartTime);
  TDateTime c = 0, m = 0, a = 0;
  EXPECT_FALSE(r.Get(true, true, c, m, a));
  EXPECT_FALSE(r.Get(false, false, c, m, a));
}

TEST(TProcessResult, CountsEachOutcomeInItsOwnCounter) {
  TProcessResult r;
  r.CountExcluded(true);
  r.CountExcluded(false);
  r.CountExcluded(false);
  r.CountOutcome(true, true);
  r.CountOutcome(true, false);
  r.CountOutcome(true, false);
  r.CountOutcome(false, true);
  r.CountOutcome(false, true);
  r.CountOutcome(false, true);
  r.CountOutcome(false, false);
  EXPECT_EQ(r.FilesExcluded, 1);
  EXPECT_EQ(r.FoldersExcluded, 2);
  EXPECT_EQ(r.FilesSucceeded, 1);
  EXPECT_EQ(r.FilesFailed, 2);
  EXPECT_EQ(r.FoldersSucceeded, 3);
  EXPECT_EQ(r.FoldersFailed, 1);
}

TEST(TProcessResult, FinishStampsTheEndAndKeepsWhetherTheRunWasCancelled) {
  for (bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled);
    TProcessResult r;
    r.StartTime = r.EndTime = EncodeDateTime(2001, 2, 3, 4, 5, 6);
    const TDateTime before = NowWithoutMilliseconds();
    r.Finish(cancelled);
    EXPECT_EQ(r.Cancelled, cancelled);
    EXPECT_FALSE(DateTimeLess(r.EndTime, before));
    EXPECT_FALSE(DateTimeLess(NowWithoutMilliseconds(), r.EndTime));
    EXPECT_EQ(r.StartTime, EncodeDateTime(2001, 2, 3, 4, 5, 6));
  }
}

TEST(TProcessResult, OneTrackedItemIsBothNewestAndOldest) {
  TProcessResult r;
  r.Track(false, 10, 20, 30);
  TDateTime c = 0, m = 0, a = 0;
  ASSERT_TRUE(r.Get(false, true, c, m, a));
  EXPECT_EQ(c, 10);
  EXPECT_EQ(m, 20);
  EXPECT_EQ(a, 30);
  ASSERT_TRUE(r.Get(false, false, c, m, a));
  EXPECT_EQ(c, 10);
  EXPECT_EQ(m, 20);
  EXPECT_EQ(a, 30);
  EXPECT_FALSE(r.Get(true, true, c, m, a));  // the file tracker is separate
}

TEST(TProcessResult, TracksEachTimestampIndependently) {
  TProcessResult r;
  r.Track(true, 100, 5, 50);
  r.Track(true, 90, 8, 50);
  r.Track(true, 95, 7, 40);
  TDateTime c = 0, m = 0, a = 0;
  ASSERT_TRUE(r.Get(true, true, c, m, a));
  EXPECT_EQ(c, 100);
  EXPECT_EQ(m, 8);
  EXPECT_EQ(a, 50);
  ASSERT_TRUE(r.Get(true, false, c, m, a));
  EXPECT_EQ(c, 90);
  EXPECT_EQ(m, 5);
  EXPECT_EQ(a, 40);

  r.ResetTrackers();
  EXPECT_FALSE(r.Get(true, true, c, m, a));
  r.Track(true, -5, -5, -5);  // a fresh tracker takes the first values as they are
  ASSERT_TRUE(r.Get(true, true, c, m, a));
  EXPECT_EQ(c, -5);
}

}  // namespace
}  // namespace fennrow

namespace fennrow {
namespace {

TEST(TProcessResult, OrdersTimesBefore1900ByTheCalendar) {
  TProcessResult r;
  const TDateTime morning = EncodeDateTime(1850, 6, 1, 6, 0, 0);
  const TDateTime evening = EncodeDateTime(1850, 6, 1, 18, 0, 0);
  r.Track(true, morning, morning, morning);
  r.Track(true, evening, evening, evening);
  TDateTime c = 0, m = 0, a = 0;
  ASSERT_TRUE(r.Get(true, true, c, m, a));
  EXPECT_EQ(c, evening);
  ASSERT_TRUE(r.Get(true, false, c, m, a));
  EXPECT_EQ(c, morning);
}

}  // namespace
}  // namespace fennrow
