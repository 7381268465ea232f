#include "terminal/caller_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "terminal/door_terminal.h"
#include "tests/support/key_words.h"
#include "tests/support/temp_dir.h"
#include "tests/terminal/terminal_fixture.h"

namespace polldor::terminal::test {
namespace {

constexpr std::uint16_t kTermKey = kCallerTerminalKey;

// Every key in the bytes, the line falling silent after them.
std::vector<std::uint16_t> Decode(const std::string& bytes) {
  CallerKeys d;
  std::vector<std::uint16_t> out;
  for (char c : bytes) {
    d.Feed(static_cast<std::uint8_t>(c));
    while (auto k = d.Next())
      out.push_back(*k);
  }
  d.Expire();
  while (auto k = d.Next())
    out.push_back(*k);
  EXPECT_FALSE(d.Incomplete());
  return out;
}

TEST(CallerKeysTest, SequencesAreOneKeyAndReportsNone) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::uint16_t> keys;
  };
  const std::vector<Case> cases = {
      {"plain bytes, FFh and code page 437 too", "a\r\x82\xFF", {'a', '\r', 0x82, 0xFF}},
      {"cursor keys of ANSI and VT100", "\x1b[A\x1bOB", {kTermKey, kTermKey}},
      {"xterm with modifiers", "\x1b[1;5C\x1b[3;2~\x1bO2P", {kTermKey, kTermKey, kTermKey}},
      {"SyncTERM's End, PgUp, Insert", "\x1b[K\x1b[V\x1b[@", {kTermKey, kTermKey, kTermKey}},
      {"Linux console F1", "\x1b[[A", {kTermKey}},
      {"the keypad in application mode is its characters",
       "\x1bOq\x1bOy\x1bOm\x1bOM",
       {'1', '9', '-', '\r'}},
      {"a lone Escape", "\x1b", {0x1B}},
      {"Escape and a letter", "\x1bx", {0x1B, 'x'}},
      {"two Escapes", "\x1b\x1b", {0x1B, 0x1B}},
      {"a cursor report is no key", "\x1b[12;40Rok", {'o', 'k'}},
      {"device attributes are no key", "\x1b[?1;2c", {}},
      {"a sequence cut short is dropped", "\x1b[1;", {}},
      {"a control code breaks a sequence off", "\x1b[1\rx", {'\r', 'x'}},
      {"noise runs on too long",
       "\x1b[" + std::string(40, '1') + "A",
       {'1', '1', '1', '1', '1', '1', '1', '1', '1', 'A'}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(::polldor::test::HexKeys(Decode(c.bytes)), ::polldor::test::HexKeys(c.keys))
        << c.name;
}

class CallerInputTest : public TerminalTest {};

// A lone ESC is told from a sequence by the time the line stays silent after it.
TEST_F(CallerInputTest, TheGapAfterEscapeDecides) {
  DoorTerminal& t = Remote();
  const std::int64_t start = NowMs();
  line().ReceiveAt(start, 0x1B);
  line().ReceiveAt(start + 30, '[');
  line().ReceiveAt(start + 40, 'A');
  line().ReceiveAt(start + 1000, 0x1B);
  line().ReceiveAt(start + 1400, 'A');
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(t.KeyClass, kClassOther);
  EXPECT_EQ(t.LastKey, 0);
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(t.KeyClass, kClassEscape);
  EXPECT_LT(NowMs(), start + 1400) << "the Escape came before the next byte";
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(t.LastKey, 'A');
}

// A caller's function keys are never the sysop's, whatever their PC word would be.
TEST_F(CallerInputTest, FunctionKeysAreNoSysopKeys) {
  DoorTerminal& t = Remote();
  const std::int32_t minutes = info.timeAllowed;
  line().Receive("\x1bOP\x1b[18~\x1b[1;3Q\x1b[17~x");  // F1, F7, Alt-F2, F6
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(t.KeyClass, kClassOther);
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(t.GetKey());
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(t.LastKey, 'x');
  EXPECT_EQ(t.EndReason, kEndNone);
  EXPECT_EQ(info.timeAllowed, minutes);
}

class CallerLineTest : public TerminalTest {
 protected:
  CallerLineTest() : cwd_(dir.path()) {}
  std::string Typed(const std::string& bytes) {
    DoorTerminal& t = *terminal;
    t.OpenCapture("POLLDOR.CAP");
    line().Receive(bytes);
    std::string text;
    t.LineInput(text, 40);
    t.CloseCapture();
    return text;
  }
  polldor::test::TempDir dir;

 private:
  polldor::test::ScopedChdir cwd_;
};

TEST_F(CallerLineTest, CursorKeysNeitherEndNorEnterTheLine) {
  Remote();
  EXPECT_EQ(Typed("Pa\x1b[D\x1b[Dri\x1bOCs\x1b[3~\x1b[H\r"), "Paris");
  EXPECT_EQ(line().sent, "Paris\r\n") << "no beep, no echo of a sequence";
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("Paris"), std::string::npos);
}

TEST_F(CallerLineTest, CodePage437LettersAreTyped) {
  struct Row {
    bool ascii_only;
    std::string text;
    std::string shown;
  };
  for (const Row& row : {Row{false, "Caf\x82 \xE1x\xFE", "Caf\x82 \xE1\a\ax\xFE\r\n"},
                         Row{true, "Caf x", "Caf\a \a\a\ax\a\r\n"}}) {
    SCOPED_TRACE(row.ascii_only);
    Remote().AsciiInput = row.ascii_only;
    // A box-drawing character and FFh are no letters.
    EXPECT_EQ(Typed("Caf\x82 \xE1\xB3\xFFx\xFE\r"), row.text);
    EXPECT_EQ(line().sent, row.shown);
  }
}

TEST_F(CallerLineTest, ALateCursorReportIsNoAnswer) {
  Remote();
  EXPECT_EQ(Typed("\x1b[1;2RParis\r"), "Paris");
}

class DisplayStopTest : public TerminalTest {
 protected:
  DisplayStopTest() : cwd_(dir.path()) {}
  polldor::test::TempDir dir;

 private:
  polldor::test::ScopedChdir cwd_;
};

// On a slow line the console's copy of a short bulletin is paced: an S during it stops the
// display, what the caller has not been sent yet is thrown away, and the S is no answer.
TEST_F(DisplayStopTest, AStopKeyDuringThePacedCopyEndsAShortDisplay) {
  info.baudRate = 300;
  DoorTerminal& t = Remote();
  t.CharDelay = 32;
  dir.Write("NEWS.BBS", "News of the day\r\nline two\r\nthe end\r\n");
  line().ReceiveAt(NowMs() + 200, 'S');
  line().ReceiveAt(NowMs() + 5000, 'y');
  EXPECT_FALSE(t.DisplayFile("NEWS"));
  EXPECT_NE(std::find(line().events.begin(), line().events.end(), "purge output"),
            line().events.end());
  EXPECT_EQ(Row(1).find("the end"), std::string::npos) << Row(1) << "/" << Row(2) << "/" << Row(3);
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(t.LastKey, 'y') << "the S was taken by the display";
}

// A key that answers the page pause while its prompt is still paced out is the pause's.
TEST_F(DisplayStopTest, ThePausePromptsKeysAreThePausesWhilePaced) {
  info.baudRate = 300;
  DoorTerminal& t = Remote();
  t.CharDelay = 32;
  t.PageLength = 3;
  dir.Write("NEWS.BBS", "line 1\r\nline 2\r\nline 3\r\nline 4\r\nline 5\r\n");
  // Three lines of 8 characters take 768 ms; the prompt follows.
  line().ReceiveAt(NowMs() + 900, 'N');
  EXPECT_FALSE(t.DisplayFile("NEWS"));
  EXPECT_NE(line().sent.find("line 5"), std::string::npos) << line().sent;
  EXPECT_NE(t.TerminalFlags & kNonStop, 0) << "the N answered the pause";
  EXPECT_TRUE(line().incoming.empty());
}

// A stop ends the display where the caller is: the lines gathered but not yet sent stay
// unsent.
TEST_F(DisplayStopTest, AStopIsNotOneTextLate) {
  DoorTerminal& t = Remote();
  t.PageLength = 250;
  std::string text;
  for (int i = 100; i < 300; ++i)
    text += "line " + std::to_string(i) + "\r\n";
  dir.Write("LONG.BBS", text);
  line().on_text = [](FakeRemoteLine& l) {
    if (l.texts.size() == 1) l.Receive("S");
  };
  EXPECT_FALSE(t.DisplayFile("LONG"));
  ASSERT_GE(line().texts.size(), 1u);
  EXPECT_EQ(line().texts.size(), 1u) << "only the text sent before the stop";
}

}  // namespace
}  // namespace polldor::terminal::test
