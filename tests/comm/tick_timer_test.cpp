#include "comm/tick_timer.h"

#include <gtest/gtest.h>

namespace polldor::comm {
namespace {

TEST(TickTimer, ConversionsRoundAsTheBiosRatioSays) {
  EXPECT_EQ(SecondsToTicks(10), 182);
  EXPECT_EQ(SecondsToTicks(60), 1092);
  EXPECT_EQ(SecondsToTicks(1), 18);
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
  TickTimer t{100, 200};
  EXPECT_EQ(RemainingTicksAt(t, 150), 50);
  EXPECT_EQ(RemainingTicksAt(t, 300), 0);
}

}  // namespace
}  // namespace polldor::comm
