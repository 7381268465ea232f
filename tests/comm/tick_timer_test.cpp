/*
 * Checks the arithmetic of tick-count timers: conversion to and from seconds, expiry and remaining
 * time across midnight, and the cut to one day. Most tests pass the current tick in by hand; the
 * last one installs a fake clock instead, and the timer calls then take the time from it.
 */
#include "comm/tick_timer.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"

namespace polldor::comm {
namespace {

TEST(TickTimer, ConversionsRoundAsTheBiosRatioSays) {
  EXPECT_EQ(SecondsToTicks(10), 182);
  EXPECT_EQ(SecondsToTicks(60), 1092);
  EXPECT_EQ(SecondsToTicks(1), 18);
  // At 18.2 ticks a second, 9 ticks are 0.49 s and 10 are 0.55 s, so rounding to the nearest
  // second parts them.
  EXPECT_EQ(TicksToSeconds(9), 0);
  EXPECT_EQ(TicksToSeconds(10), 1);
}

TEST(TickTimer, ExpiryAcrossMidnight) {
  TickTimer t{1572900, 1572900 + 182};
  EXPECT_TRUE(TimerExpiredAt(t, 50));   // 50 + 1573040 > 1573082
  EXPECT_FALSE(TimerExpiredAt(t, 30));  // 30 + 1573040 < 1573082
  EXPECT_FALSE(TimerExpiredAt(t, 1573000));
  EXPECT_EQ(ElapsedTicksAt(t, 30), 30 + kTicksPerDay - 1572900);
}

TEST(TickTimer, RemainingNeverNegative) {
  struct {
    TickTimer timer;
    std::int32_t now, remaining;
  } const cases[] = {
      {{100, 200}, 150, 50},        {{100, 200}, 300, 0},        {{1572900, 1573082}, 1573000, 82},
      {{1572900, 1573082}, 30, 12},                               // after midnight
      {{1572900, 1573082}, 50, 0},  {{1572000, 1572100}, 10, 0},  // ran out before midnight
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemainingTicksAt(c.timer, c.now), c.remaining)
        << c.timer.start << ".." << c.timer.expiry << " at " << c.now;
  }
}

TEST(TickTimer, ATimerLongerThanADayIsCutToOne) {
  platform::LocalTime noon;
  noon.hour = 12;
  platform::FakeClock clock(noon);
  platform::ScopedClock use(clock);
  TickTimer t;
  NewTimer(t, 2000000);
  EXPECT_EQ(t.start, platform::BiosTicks());
  EXPECT_EQ(t.expiry, t.start + kTicksPerDay);
  NewTimerSecs(t, 10);
  EXPECT_EQ(t.expiry - t.start, 182);
  EXPECT_FALSE(TimerExpired(t));
  // 10.1 s is about 183 ticks, past the 182 the timer runs, yet still rounds to 10 seconds
  // elapsed.
  clock.AdvanceMs(10'100);
  EXPECT_TRUE(TimerExpired(t));
  EXPECT_EQ(RemainingTicks(t), 0);
  EXPECT_EQ(ElapsedSeconds(t), 10);
}

}  // namespace
}  // namespace polldor::comm
