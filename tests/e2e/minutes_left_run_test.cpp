// The minutes-left macro for a caller a DOOR.SYS brought: it counts down with the call.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/door_call.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor {
namespace {

using test::SteadyClock;

constexpr int kWaitMs = 30000;

// Thirty minutes left (1800 seconds): DOOR.SYS gives the minutes on line 19.
std::string DoorSys() {
  std::string text =
      "COM1:\n38400\n8\n2\n38400\nY\nY\nY\nY\nMina Minutes\nClock Town\n555-0101\n555-0102\n"
      "secret\n20\n3\n01/01/93\n1800\n30\nNG\n";
  for (int n = 21; n <= 52; ++n)
    text += "0\n";
  return text;
}

// The minutes the last "Left: N minutes" line showed, or -1.
int LastShown(const std::string& seen) {
  static const std::regex shown("Left: (-?[0-9]+) minutes");
  int minutes = -1;
  for (auto it = std::sregex_iterator(seen.begin(), seen.end(), shown);
       it != std::sregex_iterator(); ++it) {
    minutes = std::stoi((*it)[1].str());
  }
  return minutes;
}

TEST(MinutesLeftRun, CtrlQCountsDownForADoorSysCaller) {
  test::TempDir dir;
  dir.Write("POLLDOR.INI", "[CONFIGURATION]\r\nVERSION=1.0a\r\n");
  dir.Write("DOOR.SYS", DoorSys());
  dir.Write("POLLDOR.DAT",
            "!LABEL TOP\r\n"
            "Left: \x11 minutes\r\n"
            "?Again\r\n"
            "!GOTO TOP\r\n");
  test::RunOptions options;
  options.args = {"/H3"};
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(60);
  test::DoorCall call = test::StartDoorCall(options);
  ASSERT_TRUE(call.door);
  test::Caller& caller = *call.caller;

  ASSERT_TRUE(caller.WaitFor("Again [y/N]", kWaitMs)) << caller.seen;
  const int first = LastShown(caller.seen);
  EXPECT_GE(first, 29) << caller.seen;
  EXPECT_LE(first, 30) << caller.seen;
  // Seconds of the call go by: a count that ran up would be past 30 now.
  const auto shown_at = SteadyClock::now();
  while (SteadyClock::now() - shown_at < std::chrono::milliseconds(2500))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  caller.seen.clear();
  caller.Send("y");
  ASSERT_TRUE(caller.WaitFor("Again [y/N]", kWaitMs)) << caller.seen;
  const int later = LastShown(caller.seen);
  EXPECT_GE(later, 29) << caller.seen;
  EXPECT_LE(later, first) << caller.seen;

  caller.Hangup();
  const test::RunResult r = call.door->Finish();
  EXPECT_FALSE(r.timedOut);
}

}  // namespace
}  // namespace polldor
