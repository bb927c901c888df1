#include <gtest/gtest.h>

#include "core/UPlatform.h"

namespace fennrow {

TEST(TFileTime, ConvertsToAndFromWindowsTicksAcrossTheEpoch) {
  struct Case {
    TFileTime time;
    int64_t ticks;
  };
  const Case cases[] = {
      {{0, 0}, 116444736000000000LL},
      {{1, 500}, 116444736010000005LL},
      {{-1, 999'999'900}, 116444735999999999LL},
      {{-11644473600LL, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    EXPECT_EQ(FileTimeToTicks(c.time), c.ticks);
    EXPECT_EQ(TicksToFileTime(c.ticks), c.time);
  }
}

}  // namespace fennrow
