/*
 * Checks what a caller is sent for a display file, and how control codes in a text are expanded.
 * The fixture makes a temporary directory the current one, so DisplayFile finds the test's files
 * by bare name; the tests then compare the bytes sent, the key class, the flags and the fake
 * clock. Keys pushed for a later time arrive while the terminal waits, which is what moves that
 * clock. The last tests call ExpandControlCodes directly, with the flags and the line count passed
 * by reference.
 */
#include <gtest/gtest.h>

#include "terminal/control_codes.h"
#include "terminal/door_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/terminal/terminal_fixture.h"

namespace polldor::terminal::test {
namespace {

class DisplayFileTest : public TerminalTest {
 protected:
  DisplayFileTest() : cwd_(dir.path()) {}
  void Lines(const std::string& name, int n) {
    std::string text;
    for (int i = 1; i <= n; ++i)
      text += "line " + std::to_string(i) + "\r\n";
    dir.Write(name, text);
  }
  // Counts the "line " marks that Lines() writes, not line ends, so the page prompt and its
  // erasure do not add to the result.
  int LinesShown() {
    int n = 0;
    for (std::size_t p = 0; (p = line().sent.find("line ", p)) != std::string::npos; ++p)
      ++n;
    return n;
  }

  polldor::test::TempDir dir;

 private:
  // Must stay declared after dir: members are built in declaration order and destroyed in reverse,
  // so the path exists before it is entered and is left before dir goes.
  polldor::test::ScopedChdir cwd_;
};

// A bare name picks .clr for an ANSI caller and .BBS for a plain one, whatever the case of the
// file's name; a name with an extension is taken as it is. The colour reset at the end depends on
// the caller, not the file: WELCOME.BBS gets it too when ansi is set.
TEST_F(DisplayFileTest, TheVariantFollowsTheCallersGraphics) {
  dir.Write("welcome.clr", "\033[31mcolour\r\n");
  dir.Write("WELCOME.BBS", "plain\r\n");
  struct Row {
    bool ansi;
    const char* name;
    std::string sent;
  };
  for (const Row& r :
       {Row{true, "WELCOME", "\033[31mcolour\r\n\033[0m"}, Row{false, "WELCOME", "plain\r\n"},
        Row{true, "WELCOME.BBS", "plain\r\n\033[0m"},
        Row{false, "welcome.clr", "\033[31mcolour\r\n"}}) {
    info.ansi = r.ansi;
    Remote();
    EXPECT_FALSE(terminal->DisplayFile(r.name)) << r.name;
    EXPECT_EQ(line().sent, r.sent) << r.name << (r.ansi ? " ansi" : " plain");
    EXPECT_EQ(terminal->TerminalFlags & kStopAllowed, 0);
  }
}

// True means that no file was found to show. False does not prove that something was sent: an
// ended call also returns false.
TEST_F(DisplayFileTest, MissingFileShowsNothing) {
  dir.MakeDir("NEWS.BBS");  // a directory is not a display file
  DoorTerminal& t = Remote();
  EXPECT_TRUE(t.DisplayFile("NEWS"));
  EXPECT_EQ(line().sent, "");
}

TEST_F(DisplayFileTest, EmptyFileSendsOneEmptyLine) {
  dir.Write("EMPTY.BBS", "");
  DoorTerminal& t = Remote();
  EXPECT_FALSE(t.DisplayFile("EMPTY"));
  EXPECT_EQ(line().sent, "\r\n");
}

TEST_F(DisplayFileTest, MacrosAreExpandedInEveryLine) {
  dir.Write("HELLO.BBS", "Hello, \x16!\r\nLevel \x19\r\n");
  DoorTerminal& t = Remote();
  (void)t.DisplayFile("HELLO");
  EXPECT_EQ(line().sent, "Hello, JOHN DOE!\r\nLevel 100\r\n");
}

TEST_F(DisplayFileTest, PauseKeyHoldsTheDisplayUntilPOrAStopKey) {
  Lines("TEXT.BBS", 3);
  DoorTerminal& t = Remote();
  keys().PushText("px");
  keys().PushAt(DayMs(12, 0, 4), 'P');
  (void)t.DisplayFile("TEXT");
  EXPECT_EQ(LinesShown(), 3);
  EXPECT_GE(NowMs(), DayMs(12, 0, 4)) << "nothing was sent while paused";

  line().sent.clear();
  line().Receive("p");  // the caller pauses and stops
  line().ReceiveAt(DayMs(12, 0, 6), ' ');
  (void)t.DisplayFile("TEXT");
  EXPECT_EQ(LinesShown(), 0);
}

TEST_F(DisplayFileTest, StopKeysBeforeALine) {
  Lines("TEXT.BBS", 3);
  for (char key : {'s', 'S', ' ', '\x03'}) {
    Remote();
    line().Receive(std::string(1, key));
    (void)terminal->DisplayFile("TEXT");
    EXPECT_EQ(LinesShown(), 0) << int{key};
  }
}

TEST_F(DisplayFileTest, StopAtThePageAlsoStopsTheNextDisplay) {
  Lines("LONG.BBS", 40);
  DoorTerminal& t = Remote();
  keys().PushAt(DayMs(12, 0, 1), 's');
  (void)t.DisplayFile("LONG");
  EXPECT_EQ(LinesShown(), 23);
  EXPECT_NE(line().sent.find("[S]top, [N]onstop"), std::string::npos);
  EXPECT_EQ(t.KeyClass, kClassCtrlC);

  line().sent.clear();
  (void)t.DisplayFile("LONG");
  EXPECT_EQ(LinesShown(), 0) << "KeyClass 10 is still there";
}

// Sixty lines hold two full pages of 23. The first display needs one answer, n; the next one drops
// kNonStop again and needs both Enters, so the clock must reach the second, at 12:00:04.
TEST_F(DisplayFileTest, NonStopLastsUntilTheNextDisplay) {
  Lines("LONG.BBS", 60);
  DoorTerminal& t = Remote();
  keys().PushAt(DayMs(12, 0, 1), 'n');
  (void)t.DisplayFile("LONG");
  EXPECT_EQ(LinesShown(), 60);
  EXPECT_NE(t.TerminalFlags & kNonStop, 0);

  line().sent.clear();
  keys().PushAt(DayMs(12, 0, 3), '\r');
  keys().PushAt(DayMs(12, 0, 4), '\r');
  (void)t.DisplayFile("LONG");
  EXPECT_EQ(LinesShown(), 60);
  EXPECT_GE(NowMs(), DayMs(12, 0, 4)) << "the second display paused twice";
}

// Lines go out gathered into texts, which must not change a byte or move the page pause.
TEST_F(DisplayFileTest, GatheredLinesKeepTheStreamAndThePagePause) {
  std::string file;
  std::string expected;
  for (int i = 1; i <= 40; ++i) {
    const std::string text = "line " + std::to_string(i) + std::string(i == 30 ? 300 : 7 * i, '.');
    file += text + "\r\n";
    expected += text.substr(0, 253) + "\r\n";
    if (i == 23)
      expected += "[S]top, [N]onstop, [Enter] to continue \r" + std::string(40, ' ') + "\r";
  }
  dir.Write("LONG.BBS", file);
  DoorTerminal& t = Remote();
  keys().PushAt(DayMs(12, 0, 1), '\r');
  (void)t.DisplayFile("LONG");
  EXPECT_EQ(line().sent, expected);
  for (const std::string& text : line().texts) {
    EXPECT_LE(text.size(), 255u);
    if (text.find("line ") != std::string::npos) {
      EXPECT_EQ(text.back(), '\n') << "whole lines";
    }
  }
  // One text per line would give at least 40, so fewer proves that lines were gathered.
  EXPECT_LT(line().texts.size(), 40u);
}

TEST_F(DisplayFileTest, EndedCallShowsNothing) {
  Lines("TEXT.BBS", 3);
  DoorTerminal& t = Remote();
  line().carrier = false;
  EXPECT_FALSE(t.DisplayFile("TEXT"));
  EXPECT_EQ(line().sent, "");
}

TEST(ControlCodes, Substitutions) {
  bbs::DoorInfo info;
  info.userName = std::string_view("JOHN DOE");
  info.securityLevel = 25;
  info.uploads = 3;
  info.downloads = -4;
  info.line3Text = std::string_view("CITY");
  info.line4Text = std::string_view("PHONE");
  info.line31Text = std::string_view("L31");
  info.line32Text = std::string_view("L32");
  info.userFileText = std::string_view("UF");
  info.uploadK = 10;
  info.downloadK = 20;
  const comm::TickTimer no_timer;

  struct Row {
    std::string in;
    std::string out;
  };
  // An LF right after a CR stays a line end, while the lone LF in "up \n" becomes the upload
  // count. Bytes without a meaning here pass unchanged. The last row shows the limit of 255: 250
  // characters leave room for five of the name, "JOHN ".
  const Row rows[] = {
      {"", ""},
      {"Hello, \x16", "Hello, JOHN DOE"},
      {"\x19", "25"},
      {"a\r\nb", "a\r\nb"},
      {"up \n", "up 3"},
      {"\x0b \x17 \x18", "-4 10 20"},
      {"\x14|\x04|\x12|\x06|\x15", "CITY|PHONE|L31|L32|UF"},
      {"\x0f\x13\x01", "\x0f\x13\x01"},
      {std::string(250, 'x') + "\x16", std::string(250, 'x') + "JOHN "},
  };
  for (const Row& r : rows) {
    std::uint16_t flags = 0;
    std::uint8_t count = 1;
    EXPECT_EQ(ExpandControlCodes(r.in, info, no_timer, flags, count), r.out) << r.in;
  }
}

// The minutes left count down with the call, whatever the drop file's lines 7 and 8 say
// (DOOR.SYS callers have the minutes left there and the start time).
TEST(ControlCodes, MinutesLeftCountDown) {
  platform::FakeClock clock(platform::LocalTime{1993, 8, 11, 12, 0, 0, 0, 0});
  platform::ScopedClock scoped(clock);
  bbs::DoorInfo info;
  info.line7Count = 10;
  info.line8Seconds = 12 * 3600;
  comm::TickTimer timer;
  comm::NewTimerSecs(timer, 600);
  std::uint16_t flags = 0;
  std::uint8_t count = 1;
  // Whole minutes, rounded down: 599 seconds left show as 9 and 539 as 8. The last step is 601
  // seconds after the start, past the end, and shows 0 rather than a negative number.
  const auto shown = [&] { return ExpandControlCodes("\x11 left", info, timer, flags, count); };
  clock.AdvanceMs(1'000);
  EXPECT_EQ(shown(), "9 left");
  clock.AdvanceMs(60'000);
  EXPECT_EQ(shown(), "8 left");
  clock.AdvanceMs(540'000);
  EXPECT_EQ(shown(), "0 left");
}

TEST(ControlCodes, PagePauseSwitchesActAtOnce) {
  bbs::DoorInfo info;
  struct Row {
    std::string in;
    std::uint16_t flags_in, flags_out;
    std::uint8_t count_out;
  };
  // Each switch changes its own bit and leaves the other: 02h sets kNonStop and 05h clears it, 0Eh
  // sets kStopAllowed and 03h clears it, and 10h sets the count to 254. The last row puts the
  // switch behind 300 characters, beyond what the result can hold, and it must still act.
  const Row rows[] = {
      {"a\x02", 0, kNonStop, 1},    {"\x05", kNonStop | kStopAllowed, kStopAllowed, 1},
      {"\x0e", 0, kStopAllowed, 1}, {"\x03", kStopAllowed | kNonStop, kNonStop, 1},
      {"\x10", 0, 0, 254},          {std::string(300, 'x') + "\x02", 0, kNonStop, 1},
  };
  for (const Row& r : rows) {
    std::uint16_t flags = r.flags_in;
    std::uint8_t count = 1;
    const std::string out = ExpandControlCodes(r.in, info, comm::TickTimer{}, flags, count);
    EXPECT_EQ(out.find_first_of("\x02\x03\x05\x0e\x10"), std::string::npos);
    EXPECT_EQ(flags, r.flags_out);
    EXPECT_EQ(count, r.count_out);
  }
}

}  // namespace
}  // namespace polldor::terminal::test
