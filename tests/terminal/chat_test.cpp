/*
 * Checks the chat between sysop and caller that interrupts a waiting question. Keys and received
 * bytes are queued with their times first, then a single GetKey call runs the chat from Alt-C to
 * its end and goes on waiting for the answer. The tests then compare the bytes sent to the caller,
 * where typed text, erasures and colour changes all show up.
 */
#include <gtest/gtest.h>

#include "terminal/door_terminal.h"
#include "terminal/key_class.h"
#include "tests/terminal/terminal_fixture.h"

namespace polldor::terminal::test {
namespace {

const std::string kOpening = "\r\nChat Mode Enabled\r\n";
const std::string kClosing = "\r\nChat Mode Ended\r\n";
const std::string kErase = "\b \b";

std::string Times(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

class ChatTest : public TerminalTest {
 protected:
  // Chat started by the sysop while a question waits, ended by Alt-C at `end_ms`.
  void ChatDuringQuestion(std::int64_t end_ms) {
    DoorTerminal& t = *terminal;
    t.WriteText("Your answer: ");
    // The question is dropped from the record, so what follows holds just the chat and the
    // question's return.
    line().sent.clear();
    keys().PushAt(end_ms, kKeyAltC);
    // This key comes a second after the chat ends and answers the question; without it GetKey
    // would have nothing to return with.
    keys().PushAt(end_ms + 1000, 'x');
    ASSERT_FALSE(t.GetKey());
    EXPECT_EQ(t.LastKey, 'x') << "the question goes on waiting";
  }
};

// The sysop's "hi" is taken first, the caller's "yo" a second later and Alt-C last, so the colour
// changes three times and not at every letter. The question is 13 characters long, which puts the
// cursor in column 14.
TEST_F(ChatTest, ColoursSwitchOncePerTurnAndTheQuestionComesBack) {
  info.ansi = true;
  DoorTerminal& t = Remote();
  keys().Push(kKeyAltC);
  keys().PushText("hi");
  line().ReceiveAt(DayMs(12, 0, 1), 'y');
  line().ReceiveAt(DayMs(12, 0, 1), 'o');
  ChatDuringQuestion(DayMs(12, 0, 2));
  // Alt-C itself ends up in the line as the character 0.
  EXPECT_EQ(line().sent, kOpening + "\033[1;33mhi\033[0myo\033[1;33m" + std::string(1, '\0') +
                             kClosing + "Your answer:");
  EXPECT_EQ(console.messages, "Press <Alt C> to Exit Chat Mode\n");
  EXPECT_EQ(screen().WhereX(), 14) << "the cursor returns to its column";
  EXPECT_EQ(t.TerminalFlags & kChatActive, 0);
  EXPECT_EQ(t.LineCount, 1);
}

struct TypingCase {
  const char* name;
  std::string typed;  // by the sysop
  std::string shown;  // between the opening and the closing lines (Alt-C's 0 cut off)
};

class ChatTyping : public ChatTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(ChatTyping, EditsTheSharedLine) {
  Remote();
  keys().Push(kKeyAltC);
  keys().PushText(GetParam().typed);
  ChatDuringQuestion(DayMs(12, 0, 1));
  const std::string& sent = line().sent;
  ASSERT_GE(sent.size(), kOpening.size() + kClosing.size());
  const std::string middle = sent.substr(kOpening.size(), sent.find(kClosing) - kOpening.size());
  EXPECT_EQ(middle, GetParam().shown + std::string(1, '\0'));
}

// The 79th character is the one that wraps: after k75, " bcd" ends on it (75 + 1 + 3), and after
// k78 the very next character is it.
const std::string k75(75, 'a');
const std::string k78(78, 'a');

// In the Tab row two letters are followed by six blanks, up to the next multiple of eight.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatTyping,
    ::testing::Values(
        TypingCase{"BackspaceAndEnter", "ab\b\bc\r", "ab" + kErase + kErase + "c\r\n"},
        TypingCase{"CtrlXErasesTheLine", "abc\x18", "abc" + Times(kErase, 3)},
        TypingCase{"Tab", "ab\t|", "ab      |"}, TypingCase{"FormFeed", "ab\f", "ab\f"},
        // The 79th character moves the word being typed to the next line; its unshown
        // last letter counts among the erasures, so the blank before it goes too.
        TypingCase{"WordMovesDown", k75 + " bcd", k75 + " bc" + Times(kErase, 3) + "\r\nbcd"},
        TypingCase{"BlankAsSeventyNinthStartsANewLine", k78 + " z", k78 + "\r\nz"},
        TypingCase{"NoBlankMovesSeventyEightAndDropsTheLast", k78 + "b\r",
                   k78 + Times(kErase, 78) + "\r\n" + k78 + "\r\n"}),
    [](const ::testing::TestParamInfo<TypingCase>& p) { return std::string(p.param.name); });

// The carrier stays up, so the call ends through the sysop's Alt-F2 alone. GetKey then returns
// true, unlike when a key answers the question, and the closing lines must still have gone out.
TEST_F(ChatTest, CallEndingDuringChatFinishesItsLines) {
  DoorTerminal& t = Remote();
  keys().Push(kKeyAltC);
  keys().Push('a');
  line().ReceiveAt(DayMs(12, 0, 3), 'b');
  line().carrier = true;
  keys().PushAt(DayMs(12, 0, 5), kKeyAltF2);
  EXPECT_TRUE(t.GetKey());
  EXPECT_EQ(t.EndReason, kEndSysopHangUp);
  EXPECT_NE(line().sent.find(kClosing), std::string::npos);
  EXPECT_EQ(t.TerminalFlags & kChatActive, 0);
}

TEST_F(ChatTest, CapitalsOfAWaitingYesNoApplyToTheSysopOnly) {
  DoorTerminal& t = Remote();
  t.InputMode = kModeCapitals;
  keys().Push(kKeyAltC);
  keys().PushText("ab");
  line().ReceiveAt(DayMs(12, 0, 1), 'c');
  // Alt-C ends the chat, and the Y a second later lets GetKey return.
  keys().PushAt(DayMs(12, 0, 2), kKeyAltC);
  keys().PushAt(DayMs(12, 0, 3), 'Y');
  ASSERT_FALSE(t.GetKey());
  EXPECT_NE(line().sent.find("ABc"), std::string::npos);
}

}  // namespace
}  // namespace polldor::terminal::test
