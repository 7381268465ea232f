// The tests' keyboard: the console tests of every layer lean on its timing, so it is held to
// it here.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include "platform/base/clock.h"
#include "tests/support/recording_console.h"

namespace polldor::test {
namespace {

// Checks that queued keys come out in order and none before its time, first on a fake clock and
// then on a real descriptor. The key at the front holds back those behind it, whether it waits for
// a time or for a condition. ReadKeyWord, PendingTimeoutMs and WaitFd must agree on this, or a
// console's wait would sleep too long or spin.
TEST(TimedKeysTest, KeysComeInOrderEachOnceItIsDue) {
  platform::FakeClock clock(platform::LocalTime{1993, 8, 11, 3, 12, 0, 0, 0});
  platform::ScopedClock scoped(clock);
  bool ready = false;
  TimedKeys keys;
  keys.Push('a');
  keys.PushAt(ClockWallMs() + 1000, 'b');
  keys.Push('c');
  keys.PushWhen([&] { return ready; }, 'd');

  EXPECT_EQ(keys.ReadKeyWord(), 'a');
  EXPECT_EQ(keys.ReadKeyWord(), std::nullopt) << "b is not due and holds c back";
  EXPECT_EQ(keys.PendingTimeoutMs(), -1) << "the fake clock's waits bring b";
  clock.AdvanceMs(1000);
  EXPECT_EQ(keys.PendingTimeoutMs(), 0);
  EXPECT_EQ(keys.ReadKeyWord(), 'b');
  EXPECT_EQ(keys.ReadKeyWord(), 'c');
  EXPECT_EQ(keys.ReadKeyWord(), std::nullopt);
  EXPECT_EQ(keys.PendingTimeoutMs(), TimedKeys::kRecheckMs) << "a wait comes back to ask";
  ready = true;
  EXPECT_EQ(keys.ReadKeyWord(), 'd');
  EXPECT_EQ(keys.Pending(), 0u);
  EXPECT_FALSE(keys.AtEnd()) << "open: more keys may come";
  keys.Close();
  EXPECT_TRUE(keys.AtEnd());
  // Reads that found nothing count too: four keys and two empty answers make six.
  EXPECT_EQ(keys.reads(), 6);
}

TEST(TimedKeysTest, ADelayedKeyWakesAWaitOnTheDescriptorAndNotBefore) {
  TimedKeys keys;
  // Taken before the push, so the measured time can't come out shorter than the delay.
  const auto queued = std::chrono::steady_clock::now();
  keys.PushAfter(std::chrono::milliseconds(50), 'k');
  pollfd p{keys.WaitFd(), POLLIN, 0};
  ASSERT_GE(p.fd, 0);
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - queued, std::chrono::milliseconds(50));
  EXPECT_EQ(keys.ReadKeyWord(), 'k');
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "a wake left readable would make the next wait spin";
}

}  // namespace
}  // namespace polldor::test
