/*
 * Types prepared keys into LineInput and compares four results: what both sides saw, the text
 * handed back, the modes left set, and the answer in the capture file. The capture must be opened
 * before the input, since LineInput logs the answer itself. The later tests call LogAnswer
 * directly to pin down the numbering and layout of the file, and how a second block is appended.
 */
#include <gtest/gtest.h>

#include "terminal/door_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/terminal/terminal_fixture.h"

namespace polldor::terminal::test {
namespace {

// A terminal with the capture file open in a temporary directory.
class CapturingTest : public TerminalTest {
 protected:
  CapturingTest() : cwd_(dir.path()) {}
  // The capture file's lines after the separator and the header.
  std::vector<std::string> Answers() {
    // Closed first, so that the whole file is there to be read. OpenCapture must have run before:
    // the range below skips two lines and needs them to exist.
    terminal->CloseCapture();
    std::vector<std::string> lines = polldor::test::DosLines(dir.Read("POLLDOR.CAP"));
    return std::vector<std::string>(lines.begin() + 2, lines.end());
  }

  polldor::test::TempDir dir;

 private:
  polldor::test::ScopedChdir cwd_;
};

struct EditCase {
  const char* name;
  std::uint8_t length;
  std::uint16_t mode;
  bool ansi;
  std::string keys;
  std::string shown;  // what both sides saw
  std::string text;   // the text afterwards
  // The answer as logged, without its number. An empty text is logged as N/A.
  std::string logged;
};

class LineInputTest : public CapturingTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LineInputTest, ShowsKeepsAndLogs) {
  const EditCase& c = GetParam();
  info.ansi = c.ansi;
  DoorTerminal& t = Remote();
  t.OpenCapture("POLLDOR.CAP");
  keys().PushText(c.keys);
  // The old text shows whether the field starts afresh: it is gone in each case but the one with
  // kModeKeepText, where "er" makes it "older".
  std::string text = "old";
  t.InputMode = c.mode;
  t.LineInput(text, c.length);
  EXPECT_EQ(line().sent, c.shown);
  EXPECT_EQ(console.tee, c.shown);
  EXPECT_EQ(text, c.text);
  // The header line is number 1, so the first answer is 2.
  EXPECT_EQ(Answers(), std::vector<std::string>{"2.  " + c.logged});
  EXPECT_EQ(t.InputMode & (kModeEchoStar | kModeWordWrap | kModeKeepText), 0);
}

// Step back, overwrite with a blank, step back again: a backspace alone would leave the character
// on the screen.
const std::string kErase = "\b \b";
std::string Times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// In the wrap case the tenth key, l, is never shown: "hello wor" is on the screen, and four
// erasures take away "wor" and the blank. A tab fills up to the next multiple of 8, so "abcde"
// gets three blanks even in a field of 6. Escape, and a wrap without a blank, end the input with
// no line end. For an ANSI caller the field is painted as three blanks, and the cursor goes back
// three columns before typing starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineInputTest,
    ::testing::Values(
        EditCase{"FullFieldBeeps", 5, 0, false, "abcdef\r", "abcde\a\r\n", "abcde", "abcde"},
        // The tenth character ends the line: the cut word and the blank before it go from
        // the screen, the log gets the line up to its blank, the text keeps all ten.
        EditCase{"WordWrapMovesTheCutWord", 10, kModeWordWrap, false, "hello worl",
                 "hello wor" + Times(kErase, 4) + "\r\n", "hello worl", "hello "},
        EditCase{"WordWrapWithoutBlankShowsTheLastLetter", 10, kModeWordWrap, false, "abcdefghij",
                 "abcdefghij", "abcdefghij", "abcdefghij"},
        EditCase{"BackspaceOnEmptyBeeps", 10, 0, false, "\ba\b\r", "\aa" + kErase + "\r\n", "",
                 "N/A"},
        EditCase{"DeleteErases", 10, 0, false, "ab\x7f\r", "ab" + kErase + "\r\n", "a", "a"},
        EditCase{"TabToTheNextStop", 20, 0, false, "abcde\t!\r", "abcde   !\r\n", "abcde   !",
                 "abcde   !"},
        EditCase{"TabMayPassTheField", 6, 0, false, "abcde\t\r", "abcde   \r\n", "abcde   ",
                 "abcde   "},
        EditCase{"EscapeKeepsWhatWasTyped", 10, 0, false, "ab\x1b", "ab", "ab", "ab"},
        EditCase{"PasswordShowsStars", 10, kModeEchoStar, false, "pw\r", "**\r\n", "pw", "pw"},
        EditCase{"CtrlXErasesTheLine", 10, 0, false,
                 "\x18"
                 "abc\x18z\r",
                 "\aabc" + Times(kErase, 3) + "z\r\n", "z", "z"},
        EditCase{"CtrlZIgnoredUnlessAsked", 10, 0, false, "a\x1a\r", "a\r\n", "a", "a"},
        EditCase{"CtrlZEndsWhenAsked", 10, kModeCtrlZEnds, false, "a\x1a", "a\r\n", "a", "a"},
        EditCase{"OtherControlKeysBeep", 10, 0, false, "\x03\x07\r", "\a\a\r\n", "", "N/A"},
        EditCase{"KeepTextShowsItFirst", 10, kModeKeepText, false, "er\r", "older\r\n", "older",
                 "older"},
        EditCase{"AnsiCallerGetsTheField", 3, 0, true, "ab\r",
                 "\033[1;33;44m   \033[3Dab\033[0m\r\n\033[0m", "ab", "ab"}),
    [](const ::testing::TestParamInfo<EditCase>& p) { return std::string(p.param.name); });

// The other modes used here last for one line; kModeCtrlZEnds stays until the caller changes it.
TEST_F(CapturingTest, CtrlZStaysAskedForAfterTheLine) {
  DoorTerminal& t = Local();
  t.OpenCapture("POLLDOR.CAP");
  keys().PushText("a\r");
  std::string text;
  t.InputMode = kModeCtrlZEnds | kModeWordWrap;
  t.LineInput(text, 10);
  EXPECT_EQ(t.InputMode, kModeCtrlZEnds);
}

// The third key fills the field, and with no blank to wrap at it is shown as a star. LastKey then
// holds that star, so the typed character is found just in the text.
TEST_F(CapturingTest, PasswordWrapLeavesAStarInLastKey) {
  DoorTerminal& t = Local();
  t.OpenCapture("POLLDOR.CAP");
  keys().PushText("abc");
  std::string text;
  t.InputMode = kModeEchoStar | kModeWordWrap;
  t.LineInput(text, 3);
  EXPECT_EQ(console.tee, "***");
  EXPECT_EQ(t.LastKey, '*');
  EXPECT_EQ(text, "abc");
}

TEST_F(CapturingTest, LostCallEndsTheEditorAndLogsThePartialText) {
  DoorTerminal& t = Remote();
  t.OpenCapture("POLLDOR.CAP");
  keys().PushText("par");
  std::string text;
  t.LineInput(text, 20);  // no more keys: the inactivity limit ends the call
  EXPECT_EQ(t.EndReason, kEndInactivity);
  EXPECT_EQ(text, "par");
  EXPECT_EQ(Answers(),
            (std::vector<std::string>{"2.  par", "3.  *** Ended early: inactivity ***"}));
}

TEST_F(CapturingTest, CaptureBlockFormat) {
  DoorTerminal& t = Local();
  // Leading blanks are skipped and the name ends at the next blank, so the file is answers.txt.
  t.OpenCapture("  answers.txt  second word");
  for (int i = 2; i <= 101; ++i)
    t.LogAnswer(i == 2 ? "" : "x");
  t.CloseCapture();
  EXPECT_EQ(t.TerminalFlags & kCaptureOpen, 0);
  t.LogAnswer("not written");
  const std::vector<std::string> lines = polldor::test::DosLines(dir.Read("answers.txt"));
  // Separator, header and 100 answers. The call after CloseCapture adds nothing, or there would be
  // 103.
  ASSERT_EQ(lines.size(), 102u);
  EXPECT_EQ(lines[0], std::string(25, '>') + std::string(25, '<'));
  EXPECT_EQ(lines[1], "1.  JOHN DOE on 08-11-93 at 12:00:00");
  EXPECT_EQ(lines[2], "2.  N/A");
  // Number and dot are padded to four columns, so the answers line up; "100." fills them exactly.
  EXPECT_EQ(lines[10], "10. x");
  EXPECT_EQ(lines[100], "100.x");
}

TEST_F(CapturingTest, ReopeningAppendsASecondBlockAndNumbersWrap) {
  DoorTerminal& t = Local();
  t.OpenCapture("POLLDOR.CAP");
  // The number wraps from 255 to 0, and 0 is written without padding. Opening again, with no close
  // before it, appends a new separator and header and restarts the numbering: three times two
  // lines make six.
  t.AnswerNumber = 255;
  t.LogAnswer("last");
  t.LogAnswer("wrapped");
  t.OpenCapture("POLLDOR.CAP");
  t.CloseCapture();
  const std::vector<std::string> lines = polldor::test::DosLines(dir.Read("POLLDOR.CAP"));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], "255.last");
  EXPECT_EQ(lines[3], "0.wrapped");
  EXPECT_EQ(lines[4], lines[0]);
  EXPECT_EQ(lines[5].substr(0, 4), "1.  ");
}

}  // namespace
}  // namespace polldor::terminal::test
