/*
 * Checks the two limits that end a call, the caller's time and the idle time, and the figures
 * shown for them. The tests set the allowance, reference time and extra seconds in info, build a
 * terminal, then move the fake clock or queue timed keys. PollState and GetKey return true once a
 * limit has ended the call, and EndReason says which one. The last test separates elapsed time
 * from the wall clock, which may jump while a call is running.
 */
#include <gtest/gtest.h>

#include <limits>

#include "terminal/door_terminal.h"
#include "terminal/key_class.h"
#include "tests/terminal/terminal_fixture.h"

namespace polldor::terminal::test {
namespace {

class TimeKeepingTest : public TerminalTest {
 protected:
  // Waits for a key until the call ends; the fake clock moves instead of sleeping.
  std::int64_t SecondsUntilTheCallEnds(DoorTerminal& t) {
    const std::int64_t start = NowMs();
    // A false return is a key that came in time; it is dropped and the wait starts again. The loop
    // ends only when the call does, so the terminal needs a limit that will be reached.
    while (!t.GetKey()) {
    }
    return (NowMs() - start) / 1000;
  }
};

TEST_F(TimeKeepingTest, LocalModeHasTenMinutesShownInWholeMinutes) {
  info.timeAllowed = 10;
  DoorTerminal& t = Local();
  EXPECT_EQ(t.MinutesLeftText(), "10");
  clock.AdvanceMs(3000);
  // 9 minutes 57 seconds are left, and part of a minute does not count.
  EXPECT_EQ(t.MinutesLeftText(), "9");
}

TEST_F(TimeKeepingTest, InactivityEndsTheCallAfterMoreThan180Seconds) {
  DoorTerminal& t = Local();
  clock.AdvanceMs(180 * 1000);
  EXPECT_FALSE(t.PollState()) << "180 seconds: the call goes on";
  // The limit must be passed, not just reached, so second 181 ends the call.
  clock.AdvanceMs(1000);
  EXPECT_TRUE(t.PollState());
  EXPECT_EQ(t.EndReason, kEndInactivity);
}

TEST_F(TimeKeepingTest, AKeyRestartsTheInactivityClock) {
  DoorTerminal& t = Local();
  // Comes after 170 seconds, inside the limit. The 181 seconds below count from this key and not
  // from the start.
  keys().PushAt(DayMs(12, 2, 50), 'a');
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(SecondsUntilTheCallEnds(t), 181);
  EXPECT_EQ(t.EndReason, kEndInactivity);
}

TEST_F(TimeKeepingTest, TimeUsedUpEndsTheCall) {
  info.timeAllowed = 2;
  DoorTerminal& t = Local();
  for (int s = 10; s <= 120; s += 10)
    keys().PushAt(DayMs(12, 0, s), 'k');  // not idle
  const std::int64_t ended_after = SecondsUntilTheCallEnds(t);
  EXPECT_GE(ended_after, 120);
  EXPECT_LE(ended_after, 121) << "noticed at the next second";
  EXPECT_EQ(t.EndReason, kEndTimeUp);
}

TEST_F(TimeKeepingTest, SilentCallerWhoseTimeAlsoRanOutEndsForInactivity) {
  info.timeAllowed = 1;
  DoorTerminal& t = Local();
  // Both limits are past: 200 seconds are more than the 180 idle seconds and the 60 allowed.
  // Inactivity wins.
  clock.AdvanceMs(200 * 1000);
  EXPECT_TRUE(t.PollState());
  EXPECT_EQ(t.EndReason, kEndInactivity);
}

TEST_F(TimeKeepingTest, TakingTenOfEightMinutesEndsTheCallAtTheNextPoll) {
  info.timeAllowed = 8;
  DoorTerminal& t = Local();
  keys().Push(kKeyF6);
  keys().Push(kKeyF6);
  EXPECT_TRUE(t.GetKey());
  EXPECT_EQ(t.EndReason, kEndTimeUp);
  EXPECT_EQ(t.MinutesLeftText(), "0");
  // The record keeps the full ten minutes taken although only eight were there, while the minutes
  // shown stop at 0.
  EXPECT_EQ(info.extraSeconds, -600);
}

TEST_F(TimeKeepingTest, AddMinutesMovesTheEndAndTheRecord) {
  DoorTerminal& t = Local();
  const std::int32_t expiry = t.CallTimer.expiry;
  t.AddMinutes(-5);
  // The expiry is not kept in seconds: 300 of them move it by 5461 units, about 18.2 a second,
  // with the fraction dropped.
  EXPECT_EQ(t.CallTimer.expiry, expiry - 5461) << "-300 seconds truncate toward zero";
  t.AddMinutes(10);
  // -5 and +10 minutes leave 5 * 60 = 300 extra seconds.
  EXPECT_EQ(info.extraSeconds, 300);
  EXPECT_EQ(t.MinutesLeftText(), "65");
}

TEST_F(TimeKeepingTest, NoNumberOfMinutesWrapsOrOverflows) {
  DoorTerminal& t = Local();
  for (int i = 0; i < 100; ++i)
    t.AddMinutes(std::numeric_limits<std::int32_t>::max());
  // The record stops at the ends of its 32-bit range, however often more is added, instead of
  // wrapping to the other sign.
  EXPECT_EQ(info.extraSeconds, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(t.MinutesLeftText(), "1440");  // the timer holds a day
  for (int i = 0; i < 100; ++i)
    t.AddMinutes(std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(info.extraSeconds, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(t.MinutesLeftText(), "0");
  EXPECT_TRUE(t.PollState());
  EXPECT_EQ(t.EndReason, kEndTimeUp);
}

TEST_F(TimeKeepingTest, TimeUsedBeforeTheDoorCountsAgainstTheCaller) {
  info.timeReference = 12 * 3600 - 10 * 60;  // logged on ten minutes ago
  info.extraSeconds = 60;
  DoorTerminal& t = Local();
  // 60 minutes allowed and 1 extra, less the 10 already used.
  EXPECT_EQ(t.MinutesLeftText(), "51");
  EXPECT_EQ(t.ElapsedSeconds(), 600) << "elapsed seconds count from the reference";
}

TEST_F(TimeKeepingTest, CallRunningPastMidnightKeepsCounting) {
  clock.Set(platform::LocalTime{1993, 8, 11, 3, 23, 59, 0, 0});
  info.timeReference = 23 * 3600 + 59 * 60;
  DoorTerminal& t = Local();
  for (int s = 60; s <= 300; s += 60) {
    // The seconds run past 59 on purpose: s = 300 is 00:04:00 on the next day. A key a minute
    // keeps the idle limit away.
    keys().PushAt(DayMs(23, 59, s), 'k');
  }
  for (int i = 0; i < 5; ++i)
    ASSERT_FALSE(t.GetKey());
  EXPECT_EQ(t.ElapsedSeconds(), 300);
  EXPECT_EQ(t.MinutesLeftText(), "55");
}

TEST_F(TimeKeepingTest, DoorOpenedAfterMidnightForAReferenceBeforeIt) {
  clock.Set(platform::LocalTime{1993, 8, 12, 4, 0, 5, 0, 0});
  // The plain difference is 300 - 86100 = -85800 seconds; the midnight in between adds 86400 and
  // gives 600.
  info.timeReference = 23 * 3600 + 55 * 60;  // ten minutes ago, yesterday
  DoorTerminal& t = Local();
  EXPECT_FALSE(t.PollState());
  EXPECT_EQ(t.MinutesLeftText(), "50");
  EXPECT_EQ(t.ElapsedSeconds(), 600);
}

TEST_F(TimeKeepingTest, OnlyTheSysopsTypingCountsDuringChat) {
  info.baudRate = 2400;
  DoorTerminal& t = Remote();
  // The caller sends a byte a second for 250 seconds, well past the idle limit, yet the call ends
  // after 181 because the sysop types nothing.
  for (int s = 1; s <= 250; ++s)
    line().ReceiveAt(DayMs(12, 0, s), 'x');
  keys().Push(kKeyAltC);
  EXPECT_TRUE(t.GetKey());
  EXPECT_EQ(t.EndReason, kEndInactivity);
  EXPECT_EQ(NowMs() - DayMs(12, 0, 0), 181000);
}

// The wall clock jumps (daylight-saving time begins or ends, the clock is set a day ahead)
// while a caller answers once a minute: the limit, the idle clock and the elapsed time go
// on as if nothing happened; only the clock the status frame shows moves.
TEST_F(TimeKeepingTest, AWallClockJumpMovesNeitherTheLimitNorTheIdleClock) {
  struct Row {
    const char* what;
    std::int64_t step_ms;
  } const rows[] = {
      {"spring forward", 3600 * 1000},
      {"fall back", -3600 * 1000},
      {"set a day ahead", 86400 * 1000},
      {"set back to the early morning", -11 * 3600 * 1000},
  };
  for (const Row& row : rows) {
    // The rows share clock and info, so both are set back before a new terminal is built.
    clock.Set(platform::LocalTime{1993, 3, 28, 0, 12, 0, 0, 0});
    info.timeReference = 12 * 3600;
    info.timeAllowed = 10;
    DoorTerminal& t = Local();
    clock.AdvanceMs(60 * 1000);
    clock.StepWallClockMs(row.step_ms);
    for (int minute = 1; minute <= 4; ++minute) {
      // Stands for the caller's answer and restarts the idle clock without a key.
      t.MarkActivity();
      clock.AdvanceMs(60 * 1000);
      ASSERT_FALSE(t.PollState()) << row.what << ", minute " << minute;
    }
    // One minute before the jump and four after it make 300 seconds, which leaves 5 of the 10
    // minutes.
    EXPECT_EQ(t.ElapsedSeconds(), 300) << row.what;
    EXPECT_EQ(t.MinutesLeftText(), "5") << row.what;
    clock.AdvanceMs(181 * 1000);
    EXPECT_TRUE(t.PollState()) << row.what;
    EXPECT_EQ(t.EndReason, kEndInactivity) << row.what << ": the idle clock still runs";
    const platform::LocalTime shown = clock.Now();
    // 300 + 181 = 481 seconds have passed since noon. The double remainder keeps the result within
    // one day even for a negative sum; eleven hours back gives 43200 + 481 - 39600 = 4081, or
    // 01:08:01.
    EXPECT_EQ(shown.SecondsAfterMidnight(),
              ((12 * 3600 + 481 + row.step_ms / 1000) % 86400 + 86400) % 86400)
        << row.what << ": the wall clock moved";
  }
}

}  // namespace
}  // namespace polldor::terminal::test
