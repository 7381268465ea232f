/*
 * Runs ChooseSeat over a table of start facts and checks the five answers it gives: whether the
 * caller is remote, whether he is on standard input and output, whether the drop file put him
 * there, and whether the shell and the sysop keys are on by default. Each row is independent, and
 * its name is printed with a failed check.
 */
#include "app/lib/call_seat.h"

#include <gtest/gtest.h>

namespace polldor::app {
namespace {

// Who sits at the door's terminal, for each way a board or the sysop starts it.
TEST(CallSeatTest, TheSeatFollowsHowTheDoorWasStarted) {
  struct Case {
    const char* name;
    StartFacts facts;
    bool remote, on_stdio, from_drop_file, shell, keys;
  };
  // Takes the facts in the order LOCAL, -H, remote drop file, local handle, line.
  auto facts = [](bool local, bool h, bool remote, int handle, const char* line) {
    StartFacts f;
    f.localParameter = local;
    f.optionH = h;
    f.dropFileRemote = remote;
    f.localHandle = handle;
    f.line = line;
    return f;
  };
  // The rows overlap on purpose: LOCAL wins although -H and a stdio line are given, while -H makes
  // the caller remote although the drop file says local.
  const Case cases[] = {
      {"LOCAL", facts(true, false, false, 0, "/dev/ttyS0"), false, false, false, true, true},
      {"LOCAL beats -H", facts(true, true, false, 0, "stdio"), false, false, false, true, true},
      {"-HSTDIO", facts(false, true, true, 0, "stdio"), true, true, false, false, true},
      {"-HSTDIO, local drop file", facts(false, true, false, 0, "stdio"), true, true, false, false,
       true},
      {"-H5, local drop file", facts(false, true, false, 7, "fd:5"), true, false, false, false,
       true},
      {"socket door", facts(false, false, true, 0, "fd:5"), true, false, false, false, true},
      {"COM1=stdio", facts(false, false, true, 0, "stdio"), true, true, false, false, true},
      {"local with a handle", facts(false, false, false, 5, "/dev/ttyS0"), true, true, true, false,
       true},
      // Maybe a board's caller on a pseudo-terminal: the keys wait for SYSOPKEYS=Yes.
      {"local, no handle", facts(false, false, false, 0, "/dev/ttyS0"), false, false, false, false,
       false},
  };
  for (const Case& c : cases) {
    const CallSeat seat = ChooseSeat(c.facts);
    EXPECT_EQ(seat.remote, c.remote) << c.name;
    EXPECT_EQ(seat.callerOnStdio, c.on_stdio) << c.name;
    EXPECT_EQ(seat.stdioFromDropFile, c.from_drop_file) << c.name;
    EXPECT_EQ(seat.shellByDefault, c.shell) << c.name;
    EXPECT_EQ(seat.sysopKeysByDefault, c.keys) << c.name;
  }
}

}  // namespace
}  // namespace polldor::app
