/*
 * Checks the four-row status frame at the top of the sysop's screen and the function keys that act
 * on it. SetStatusInfo draws the frame and moves the window's top to row 5; UpdateClock and
 * PollState then refresh the security level, minutes left, time and carrier mark in row 3. The
 * tests change the caller's data, the clock or the queued keys and compare fixed columns of the
 * screen. Where GetKey has to return while the call goes on, an ordinary key is queued behind the
 * function keys.
 */
#include <gtest/gtest.h>

#include "terminal/door_terminal.h"
#include "terminal/key_class.h"
#include "tests/terminal/terminal_fixture.h"

namespace polldor::terminal::test {
namespace {

// Row 3 of the frame from column `col`, `n` characters.
class StatusFrameTest : public TerminalTest {
 protected:
  // Gives a local terminal with the frame already drawn and no header in its border.
  DoorTerminal& Framed() {
    DoorTerminal& t = Local();
    t.SetStatusInfo("", "POLLDOR", "1.0a");
    return t;
  }
  // Columns count from 1 and string indexes from 0, so At(47, 3, 4) reads indexes 46 to 49.
  std::string At(int col, int row, int n) {
    return screen().ReadRow(row).substr(static_cast<std::size_t>(col - 1),
                                        static_cast<std::size_t>(n));
  }
};

TEST_F(StatusFrameTest, FrameRowsAndColours) {
  // Set before Remote, which puts in 19200 when no positive speed is there.
  info.baudRate = 2400;
  DoorTerminal& t = Remote();
  t.SetStatusInfo("SURVEY", "POLLDOR", "1.0abc");
  // The version is cut to four characters.
  EXPECT_EQ(t.ProgramVersion, "1.0a");
  const std::string top = screen().ReadRow(1);
  EXPECT_EQ(top[0], '\xd5');
  EXPECT_EQ(top[79], '\xb8');
  // The header and its two end pieces take 8 of 80 columns, which leaves 36 on either side.
  EXPECT_EQ(top.substr(36, 8), "\xb9SURVEY\xcc") << "header centred in the border";
  EXPECT_EQ(screen().At(37, 1).attr, 0x14);
  EXPECT_EQ(screen().At(2, 1).attr, 0x1F);

  const std::string title = "POLLDOR Version 1.0a";
  // The title has 20 characters; 78 columns between the borders leave 58, so 29 blanks on each
  // side.
  EXPECT_EQ(At(1, 2, 80), "\xb3" + std::string(29, ' ') + title + std::string(29, ' ') + "\xb3");
  EXPECT_EQ(At(2, 3, 39), "User: JOHN DOE               Bps: 2400 ");
  EXPECT_EQ(At(41, 3, 6), " Sec: ");
  EXPECT_EQ(At(51, 3, 5), "Time:");
  EXPECT_EQ(At(61, 3, 6), "Clock:");
  EXPECT_EQ(screen().ReadRow(4).substr(0, 2), "\xd4\xcd");
  EXPECT_EQ(At(54, 4, 25), "Press Home or F1 for Help");
  EXPECT_EQ(screen().At(54, 4).attr, 0x70);
  EXPECT_EQ(screen().WindowTop(), 5) << "output stays below the frame";
}

TEST_F(StatusFrameTest, ClockFieldsAtTheirColumns) {
  info.baudRate = 2400;
  DoorTerminal& t = Remote();
  t.SetStatusInfo("", "POLLDOR", "1.0a");
  clock.AdvanceMs(61500);
  t.UpdateClock();
  EXPECT_EQ(At(47, 3, 4), "100 ");
  // 61.5 of 3600 seconds are gone. The 3538.5 left are 58.97 minutes, and the fraction is dropped.
  EXPECT_EQ(At(57, 3, 3), "58 ");
  EXPECT_EQ(At(68, 3, 8), "12:01:01");
  EXPECT_EQ(At(70, 3, 1), ":") << "the template's colons fall on the time's";
  EXPECT_EQ(At(78, 3, 2), "CD");
  line().carrier = false;
  t.UpdateClock();
  EXPECT_EQ(At(78, 3, 2), "  ");
}

// The shown time is remembered between polls: it must still turn with the second, whatever
// part of a second the polls fall on, and follow a step of the wall clock within a second.
TEST_F(StatusFrameTest, ClockTurnsWithTheSecondAndFollowsAWallClockStep) {
  DoorTerminal& t = Framed();
  clock.AdvanceMs(900);
  t.PollState();
  EXPECT_EQ(At(68, 3, 8), "12:00:00");
  clock.AdvanceMs(99);
  t.PollState();
  EXPECT_EQ(At(68, 3, 8), "12:00:00");
  clock.AdvanceMs(1);
  t.PollState();
  EXPECT_EQ(At(68, 3, 8), "12:00:01") << "the next second shows at its first millisecond";
  // The shown time would now be 13:00:01; the two half seconds that follow make it 13:00:02.
  clock.StepWallClockMs(3600 * 1000);
  clock.AdvanceMs(500);
  t.PollState();
  clock.AdvanceMs(500);
  t.PollState();
  EXPECT_EQ(At(68, 3, 8), "13:00:02");
  // The clock does not move between this write and the poll, so a new second cannot be what brings
  // the field back.
  screen().DirectWriteKeepAttr(68, 3, "xx:xx:xx");
  t.PollState();
  EXPECT_EQ(At(68, 3, 8), "13:00:02") << "a field written over is put back at once";
}

TEST_F(StatusFrameTest, ShrinkingFieldsLeaveOneBlankOfStaleDigits) {
  DoorTerminal& t = Framed();
  t.UpdateClock();
  info.securityLevel = 5;
  t.UpdateClock();
  // "100" stood in columns 47 to 49. "5" and one blank cover 47 and 48, and the last 0 stays in
  // 49.
  EXPECT_EQ(At(47, 3, 3), "5 0") << "only one trailing blank is written";
}

TEST_F(StatusFrameTest, LongNameIsCutAndLongSpeedShiftsTheRow) {
  info.userName = std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  info.baudRate = 115200;
  DoorTerminal& t = Remote();
  t.SetStatusInfo("", "", "");
  // The name field holds 22 characters, so W to Z are lost. A six-digit speed is one wider than
  // its field and moves "Sec:" from column 42 to 43.
  EXPECT_EQ(At(2, 3, 41), "User: ABCDEFGHIJKLMNOPQRSTUV Bps: 115200 ");
  EXPECT_EQ(At(43, 3, 4), "Sec:");
}

TEST_F(StatusFrameTest, NoClockFieldsWithoutAFrame) {
  DoorTerminal& t = Local();
  // This fills row 3 up to column 79, so a level, time, clock or carrier field written there would
  // show.
  t.WriteText("\r\n\r\n" + std::string(79, 'x'));
  t.UpdateClock();
  EXPECT_EQ(Row(3), std::string(79, 'x'));
}

TEST_F(StatusFrameTest, LocalCallShowsCarrier) {
  DoorTerminal& t = Framed();
  t.UpdateClock();
  // A local terminal has no line to ask for a carrier, and the mark is shown all the same.
  EXPECT_EQ(At(78, 3, 2), "CD");
}

TEST_F(StatusFrameTest, HiddenFrameIsNeitherDrawnNorRefreshed) {
  DoorTerminal& t = Local();
  // Has to be set before SetStatusInfo, which otherwise draws the frame and moves the window.
  t.StatusHidden = true;
  t.SetStatusInfo("", "POLLDOR", "1.0a");
  t.UpdateClock();
  for (int row = 1; row <= 4; ++row)
    EXPECT_EQ(Row(row), "") << row;
  EXPECT_EQ(screen().WindowTop(), 1);
}

TEST_F(StatusFrameTest, F5HidesAndShowsKeepingTheCursor) {
  DoorTerminal& t = Framed();
  t.WriteText("\r\n\r\nabc");
  // Read before the keys are handled: the window's top goes from 5 to 1 and back, while the cursor
  // must stay on the same spot.
  const int col = screen().CursorColumn();
  const int row = screen().CursorRow();
  keys().Push(kKeyF5);
  keys().Push('x');
  (void)t.GetKey();
  EXPECT_TRUE(t.StatusHidden);
  EXPECT_EQ(screen().WindowTop(), 1);
  EXPECT_EQ(screen().CursorColumn(), col);
  EXPECT_EQ(screen().CursorRow(), row);
  EXPECT_EQ(t.KeyClass, kClassLetter) << "the question goes on waiting for its key";

  screen().DirectWrite(1, 2, "scribble", 0x07);
  keys().Push(kKeyF5);
  keys().Push('x');
  (void)t.GetKey();
  EXPECT_FALSE(t.StatusHidden);
  EXPECT_EQ(screen().WindowTop(), 5);
  EXPECT_EQ(At(1, 2, 1), "\xb3") << "the frame is drawn over what was there";
  EXPECT_EQ(screen().CursorRow(), row);
}

TEST_F(StatusFrameTest, HelpKeysShowTheHelpLinesOrBringTheFrameBack) {
  DoorTerminal& t = Framed();
  keys().Push(kKeyF1);
  keys().Push('x');
  (void)t.GetKey();
  EXPECT_EQ(At(2, 2, 31), " Alt C - Enter / Exit Chat mode");
  EXPECT_EQ(At(2, 3, 29), " Alt D, Alt J -  Jump to DOS ");
  EXPECT_EQ(screen().At(2, 2).attr, 0x0F);
  EXPECT_EQ(At(68, 3, 8), "12:00:00") << "the clock writes over the help line";

  // Puts the flag in a known state, because F5 toggles it and Home must find the frame hidden.
  t.StatusHidden = false;
  keys().Push(kKeyF5);  // hide
  keys().Push(kKeyHome);
  keys().Push('x');
  (void)t.GetKey();
  EXPECT_FALSE(t.StatusHidden) << "Home with the frame hidden shows it";
  // The title row has blanks here, so the help line is gone.
  EXPECT_EQ(At(2, 2, 7), std::string(7, ' '));
}

TEST_F(StatusFrameTest, F2EditsTheSecurityLevelInAPopUp) {
  DoorTerminal& t = Framed();
  t.WriteText("\r\n\r\n\r\n\r\n\r\n\r\nThe question being asked");
  std::vector<std::string> before;
  // Starts below the frame, where the level in row 3 is meant to change.
  for (int row = 5; row <= 25; ++row)
    before.push_back(Row(row));
  keys().Push(kKeyF2);
  // The field opens with the present level in it: three backspaces take away "100" before 25 is
  // typed.
  keys().PushText("\b\b\b25");
  keys().Push('\r');
  keys().Push('x');
  (void)t.GetKey();
  EXPECT_EQ(info.securityLevel, 25);
  for (int row = 5; row <= 25; ++row) {
    EXPECT_EQ(Row(row), before[static_cast<std::size_t>(row - 5)])
        << "the screen under the pop-up comes back";
  }

  keys().Push(kKeyF2);
  keys().PushText("9");
  keys().Push(0x011B);
  keys().Push('x');
  (void)t.GetKey();
  EXPECT_EQ(info.securityLevel, 25) << "Escape leaves the level";
}

TEST_F(StatusFrameTest, SysopKeysInALocalCall) {
  DoorTerminal& t = Framed();
  keys().Push(kKeyF7);
  keys().Push(kKeyAltC);
  keys().Push('x');
  (void)t.GetKey();
  // F7 adds five minutes to the caller's sixty.
  EXPECT_EQ(t.MinutesLeftText(), "65");
  EXPECT_NE(console.tee.find("You cannot chat with yourself!\r\n"), std::string::npos);
  EXPECT_EQ(t.TerminalFlags & kChatActive, 0);

  // Cleared so that the last check sees only what the hang-up writes.
  console.tee.clear();
  keys().Push(kKeyAltF2);
  EXPECT_TRUE(t.GetKey());
  EXPECT_EQ(t.EndReason, kEndSysopHangUp);
  EXPECT_EQ(console.messages, "\xfe Disconnecting . . .\n");
  EXPECT_EQ(console.tee, "") << "nothing else happens: there is no line";
}

}  // namespace
}  // namespace polldor::terminal::test
