#include "platform/base/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace polldor::platform {
namespace {

std::time_t RealtimeSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

// The system clock counts seconds on from the minute it last looked up; whatever it shows
// must be what the C library says for the same second.
TEST(SystemClockTest, ShowsWhatTheLibrarySaysForTheSameSecond) {
  SystemClock clock;
  int compared = 0;
  for (int i = 0; i < 2000 && compared < 200; ++i) {
    // The clock the door reads, not std::time: that one may lag it by a tick at a turn.
    const std::time_t before = RealtimeSeconds();
    const LocalTime t = clock.Now();
    if (RealtimeSeconds() != before) continue;  // the second turned meanwhile
    std::tm tm{};
    localtime_r(&before, &tm);
    ASSERT_EQ(t.year, tm.tm_year + 1900);
    ASSERT_EQ(t.month, tm.tm_mon + 1);
    ASSERT_EQ(t.day, tm.tm_mday);
    ASSERT_EQ(t.weekday, tm.tm_wday);
    ASSERT_EQ(t.hour, tm.tm_hour);
    ASSERT_EQ(t.minute, tm.tm_min);
    ASSERT_EQ(t.second, tm.tm_sec > 59 ? 59 : tm.tm_sec);
    ASSERT_GE(t.millisecond, 0);
    ASSERT_LT(t.millisecond, 1000);
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace polldor::platform
