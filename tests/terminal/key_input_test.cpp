/*
 * Follows a key from its raw word to its class, through the waits that serve sysop keys on the
 * way, and then checks how text and keys are shared between the console and the caller's line.
 * GetKey and PollState return true once the call has ended, with the cause in EndReason. Waiting
 * runs on a fake clock: a key pushed for a later time moves the clock there, so the tests can
 * measure a wait without a real delay. The last group counts lines up to the page pause and
 * answers its prompt.
 */
#include <gtest/gtest.h>

#include "terminal/door_terminal.h"
#include "terminal/key_class.h"
#include "tests/terminal/terminal_fixture.h"

namespace polldor::terminal::test {
namespace {

// The low byte is classed first, and the whole word counts just when that gives 0. So 0x1C0D is
// Enter by its low byte 0Dh, while 0x4800, with a low byte of 0, is left to WordClass.
TEST(KeyClass, ByCharacterThenByWord) {
  struct Row {
    std::uint16_t word;
    std::uint16_t key_class;
  };
  const Row rows[] = {
      {'a', kClassLetter},
      {'Z', kClassLetter},
      {'0', kClassDigit},
      {'9', kClassDigit},
      {13, kClassEnter},
      {0x1C0D, kClassEnter},
      {27, kClassEscape},
      {8, kClassBackspace},
      {127, kClassBackspace},
      {9, kClassTab},
      {3, kClassCtrlC},
      {7, kClassCtrlG},
      {24, kClassCtrlX},
      {26, kClassCtrlZ},
      {' ', kClassOther},
      {'?', kClassOther},
      {0x80, kClassOther},
      {0xFE, kClassOther},
      {0x4800, kClassOther},
      {kKeyAltC, kClassChat},
      {kKeyAltD, kClassShell},
      {kKeyAltJ, kClassShell},
      {kKeyAltF2, kClassHangUp},
      {kKeyF7, kClassGiveTime},
      {kKeyF6, kClassTakeTime},
      {kKeyF2, kClassSecurity},
      {kKeyF5, kClassToggleFrame},
      {kKeyF1, kClassNone},
      {kKeyHome, kClassNone},
      // A character that is not 0 is never a sysop key: Alt is not held.
      {0x2E63, kClassLetter},
  };
  for (const Row& r : rows) {
    std::uint16_t c = CharacterClass(static_cast<std::uint8_t>(r.word & 0xFF));
    if (c == 0) c = WordClass(r.word);
    EXPECT_EQ(c, r.key_class) << std::hex << r.word;
  }
}

class ClassifyTest : public TerminalTest {};

// ClassifyKey takes the word by reference and writes the capital back, so the caller's key and
// LastKey agree. That is why key is set to 'q' again before the second call.
TEST_F(ClassifyTest, CapitalsOnlyWhenTheModeAsks) {
  DoorTerminal& t = Local();
  std::uint16_t key = 'q';
  t.ClassifyKey(key);
  EXPECT_EQ(t.LastKey, 'q');
  t.InputMode = kModeCapitals;
  key = 'q';
  t.ClassifyKey(key);
  EXPECT_EQ(t.LastKey, 'Q');
  EXPECT_EQ(key, 'Q');
  EXPECT_EQ(t.KeyClass, kClassLetter);
}

// LastActivity is in seconds: it stays 0 when no key came, though 30 seconds have passed, and
// becomes 30 with F7. A consumed sysop key leaves LastKey at 255, which a caller can also send, so
// KeyClass is what tells whether there is a key.
TEST_F(ClassifyTest, NoKeyMarksNoActivityAndASysopKeyIsConsumed) {
  DoorTerminal& t = Local();
  clock.AdvanceMs(30000);
  std::uint16_t key = kNoKey;
  t.ClassifyKey(key);
  EXPECT_EQ(t.KeyClass, kClassNone);
  EXPECT_EQ(t.LastActivity, 0);

  key = kKeyF7;
  t.ClassifyKey(key);
  EXPECT_EQ(t.KeyClass, kClassNone);
  EXPECT_EQ(t.LastKey, 255);
  EXPECT_EQ(t.LastActivity, 30);
  EXPECT_EQ(info.extraSeconds, 300);
}

// F7 is served inside the wait and adds its 300 seconds, but does not end it: GetKey returns with
// x, five seconds later.
TEST_F(ClassifyTest, GetKeyGoesOnWaitingAfterASysopKey) {
  DoorTerminal& t = Local();
  keys().Push(kKeyF7);
  keys().PushAt(DayMs(12, 0, 5), 'x');
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(t.LastKey, 'x');
  EXPECT_EQ(t.KeyClass, kClassLetter);
  EXPECT_EQ(info.extraSeconds, 300);
  EXPECT_GE(NowMs(), DayMs(12, 0, 5));
  EXPECT_GT(console.presents, 0) << "the screen is drawn before blocking";
}

// ServeSysopKeys has to empty the queue to reach F7 behind x. The ordinary keys it takes out are
// held in the terminal and handed to GetKey in their old order; dropping them would lose what was
// typed ahead.
TEST_F(ClassifyTest, ServingSysopKeysBetweenLinesKeepsTheOtherKeysForTheNextQuestion) {
  DoorTerminal& t = Local();
  keys().Push('x');
  keys().Push(kKeyF7);
  keys().Push('y');
  EXPECT_FALSE(t.ServeSysopKeys());
  EXPECT_EQ(info.extraSeconds, 300);
  EXPECT_EQ(keys().Pending(), 0u);
  ASSERT_FALSE(t.GetKey());
  EXPECT_EQ(t.LastKey, 'x');
  ASSERT_FALSE(t.GetKey());
  EXPECT_EQ(t.LastKey, 'y');
  keys().Push(kKeyAltF2);
  EXPECT_TRUE(t.ServeSysopKeys());
  EXPECT_EQ(t.EndReason, kEndSysopHangUp);
}

TEST_F(ClassifyTest, WaitForKeyIgnoresOtherKeysAndEchoesWhenAsked) {
  DoorTerminal& t = Local();
  keys().PushText("ax1y");
  // The set holds capitals alone, so the typed y matches because kModeCapitals turns it into Y
  // before the test. The three keys refused before it leave no echo.
  CharSet yn;
  yn.set('Y');
  yn.set('N');
  t.InputMode = kModeKeepText;
  t.WaitForKey(yn, kModeCapitals | kModeEchoAccepted);
  EXPECT_EQ(t.LastKey, 'Y');
  EXPECT_EQ(console.tee, "Y");
  EXPECT_EQ(t.InputMode, kModeKeepText) << "the caller's mode is put back";
  EXPECT_EQ(keys().Pending(), 0u);
}

TEST_F(ClassifyTest, EveryWaitReturnsAtOnceOnceTheCallHasEnded) {
  DoorTerminal& t = Local();
  t.EndReason = kEndDuplicateHotKey;
  keys().Push('a');
  EXPECT_TRUE(t.GetKey());
  CharSet any;
  any.set();
  // The set lacks the one key that was pushed, so WaitForKey cannot return by accepting it; the
  // end of the call has to release it.
  any.reset('a');
  t.WaitForKey(any, 0);
  EXPECT_EQ(t.EndReason, kEndDuplicateHotKey);
  EXPECT_EQ(t.ReadRawKey(), kNoKey);
}

class RoutingTest : public TerminalTest {};

TEST_F(RoutingTest, LocalCallWritesOnlyTheConsole) {
  DoorTerminal& t = Local();
  t.WriteText("Hi");
  t.WriteChar('!');
  EXPECT_EQ(console.tee, "Hi!");
  EXPECT_EQ(Row(1), "Hi!");
  EXPECT_TRUE(t.CarrierPresent());
}

TEST_F(RoutingTest, RemoteCallWritesBothSidesAndReadsBoth) {
  DoorTerminal& t = Remote();
  t.WriteLine("Hello");
  EXPECT_EQ(line().sent, "Hello\r\n");
  EXPECT_EQ(console.tee, "Hello\r\n");

  line().Receive("r");
  keys().Push('l');
  EXPECT_EQ(t.ReadKey(), 'l') << "a waiting local key comes first";
  EXPECT_EQ(t.ReadKey(), 'r');
  EXPECT_EQ(t.ReadKey(), kNoKey);
}

// Each wait flushes once, before it blocks, so the caller sees the question or the echo while the
// door is idle. A flush per wake-up would raise the count above 1 in the first wait.
TEST_F(RoutingTest, AWaitSendsWhatWasWrittenOnceAndAnIdleSecondSendsNothing) {
  DoorTerminal& t = Remote();
  t.WriteText("Your name? ");
  keys().PushAt(DayMs(12, 0, 4), 'x');
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(t.LastKey, 'x');
  // Four seconds of waiting, a wake-up each: the question went out before the first.
  EXPECT_EQ(line().flushes, 1);
  EXPECT_EQ(line().sent_at_flush, "Your name? ");

  t.WriteChar('x');  // an echo
  keys().PushAt(DayMs(12, 0, 6), 'y');
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(line().flushes, 2);
  EXPECT_EQ(line().sent_at_flush, "Your name? x");
}

// FFh is a caller's key like any other (a non-breaking space, telnet's IAC IAC): it neither
// stalls the wait nor hides the keys behind it.
TEST_F(RoutingTest, CallerCharacter255IsAKey) {
  // ReadKey returns the byte as the word 0x00FF, which must stay distinct from kNoKey; otherwise
  // the second FFh would look like an empty line and x would wait behind it.
  DoorTerminal& t = Remote();
  line().Receive("\xff\xffx");
  EXPECT_EQ(t.ReadKey(), 0x00FF);
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(t.LastKey, 0xFF);
  EXPECT_EQ(t.KeyClass, kClassOther);
  const std::int64_t before = NowMs();
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(t.LastKey, 'x');
  EXPECT_EQ(NowMs(), before) << "no wait between keys already received";
}

TEST_F(RoutingTest, AnsiCallerSeesSequencesTheConsoleCarriesOut) {
  info.ansi = true;
  DoorTerminal& t = Remote();
  t.WriteText("\033[1;31mRed");
  EXPECT_EQ(line().sent, "\033[1;31mRed");
  EXPECT_EQ(console.tee, "\033[1;31mRed") << "the tee gets the bytes before interpretation";
  EXPECT_EQ(Row(1), "Red");
  // Red is 4 in a screen attribute and bold adds 8, on black: 0x0C.
  EXPECT_EQ(screen().At(1, 1).attr, 0x0C);
}

// A text holds 255 characters, so WriteLine keeps 253 and leaves two for CR LF. Without the cut, a
// line of 254 would lose part of its line end.
TEST_F(RoutingTest, LongLinesAreCutSoTheirLineEndGoesOut) {
  DoorTerminal& t = Remote();
  for (std::size_t length : {253u, 254u, 255u, 300u}) {
    line().sent.clear();
    t.WriteLine(std::string(length, 'x'));
    EXPECT_EQ(line().sent, std::string(253, 'x') + "\r\n") << length;
  }
  // The count starts at 1 and each WriteLine adds one, cut or not: four lines give 5.
  EXPECT_EQ(t.LineCount, 5);
}

// WriteText leaves the line's own code, 2902, which PollState does not take as an end. WriteChar
// puts kEndLineError in its place, and that ends the call at the next poll.
TEST_F(RoutingTest, LineErrorAfterOneCharacterEndsTheCallAfterATextItDoesNot) {
  DoorTerminal& t = Remote();
  line().put_error = 2902;
  t.WriteText("abc");
  EXPECT_EQ(t.LastLineError, 2902);
  EXPECT_FALSE(t.PollState());
  t.WriteChar('a');
  EXPECT_EQ(t.LastLineError, kEndLineError);
  EXPECT_TRUE(t.PollState());
  EXPECT_EQ(t.EndReason, kEndLineError);
}

TEST_F(RoutingTest, ReceiveErrorEndsTheCall) {
  DoorTerminal& t = Remote();
  line().get_error = 2901;
  EXPECT_TRUE(t.GetKey());
  EXPECT_EQ(t.EndReason, kEndLineError);
}

// Two end conditions hold at once, and the carrier must decide the reason.
TEST_F(RoutingTest, LostCarrierWinsOverEverything) {
  DoorTerminal& t = Remote();
  clock.AdvanceMs(200 * 1000);  // also inactive
  line().carrier = false;
  EXPECT_TRUE(t.PollState());
  EXPECT_EQ(t.EndReason, kEndCarrierLost);
}

// The end of a connection arrives right behind the caller's last keys: they are read first.
TEST_F(RoutingTest, KeysThatCameBeforeTheCarrierWentAreRead) {
  DoorTerminal& t = Remote();
  line().Receive("ok\r");
  line().carrier = false;
  std::string got;
  bool ended = false;
  while (!ended) {
    ended = t.GetKey();
    // The key is taken even when GetKey has just returned true: the last one can arrive together
    // with the end. Testing ended first would lose the Enter.
    if (t.KeyClass != kClassNone) got += static_cast<char>(t.LastKey);
  }
  EXPECT_EQ(got, "ok\r") << "the Enter comes with the end";
  EXPECT_EQ(t.EndReason, kEndCarrierLost);
}

// A door that does not read them is not held for ever: two seconds, a modem's carrier delay.
TEST_F(RoutingTest, UnreadKeysHoldTheCarrierForAGraceTimeOnly) {
  // The unread x keeps the call alive at 0 and at 1.5 seconds; at 2.5 seconds the two are over and
  // the carrier counts as lost, though x is still unread.
  DoorTerminal& t = Remote();
  line().Receive("x");
  line().carrier = false;
  EXPECT_FALSE(t.PollState());
  clock.AdvanceMs(1500);
  EXPECT_FALSE(t.PollState());
  clock.AdvanceMs(1000);
  EXPECT_TRUE(t.PollState());
  EXPECT_EQ(t.EndReason, kEndCarrierLost);
}

// PollState does not clear a reason set earlier, yet a lost carrier found later replaces it.
TEST_F(RoutingTest, AnEndReasonIsKeptUnlessAnotherTestFindsItsCondition) {
  DoorTerminal& t = Remote();
  t.EndReason = kEndSysopHangUp;
  EXPECT_TRUE(t.PollState());
  EXPECT_EQ(t.EndReason, kEndSysopHangUp);
  line().carrier = false;
  EXPECT_TRUE(t.PollState());
  EXPECT_EQ(t.EndReason, kEndCarrierLost);
}

TEST_F(RoutingTest, CarrierNotWatchedCountsAsPresent) {
  DoorTerminal& t = Remote();
  line().carrier = false;
  t.ClearFlags(kWatchCarrier);
  EXPECT_TRUE(t.CarrierPresent());
}

TEST_F(RoutingTest, AddFlagsOnlySetsBits) {
  DoorTerminal& t = Local();
  const std::uint16_t before = t.TerminalFlags;
  t.AddFlags(0);
  t.AddFlags(kNonStop);
  EXPECT_EQ(t.TerminalFlags, before | kNonStop);
}

class PagePauseTest : public TerminalTest {
 protected:
  void WriteLines(DoorTerminal& t, int n) {
    for (int i = 1; i <= n; ++i)
      t.WriteLine("line " + std::to_string(i));
  }
};

// The Enter is pushed beforehand and stays queued until the pause, since writing lines does not
// read it. The prompt is compared at the tail of the stream because the lines stand before it;
// after it the count is back at 1, ready for another 23 lines.
TEST_F(PagePauseTest, PromptComesAfterTwentyThreeLinesAndIsErased) {
  DoorTerminal& t = Remote();
  keys().Push('\r');
  WriteLines(t, 22);
  EXPECT_EQ(line().sent.find("[N]onstop"), std::string::npos);
  WriteLines(t, 1);
  const std::string prompt = "[N]onstop, [Enter] to continue \r" + std::string(40, ' ') + "\r";
  EXPECT_EQ(line().sent.substr(line().sent.size() - prompt.size()), prompt);
  EXPECT_EQ(t.LineCount, 1);
}

TEST_F(PagePauseTest, AnswersAtThePause) {
  struct Row {
    const char* name;
    bool stop_allowed;
    std::string keys;
    bool nonstop;
    std::uint16_t key_class;
    std::size_t left;  // keys not read
  };
  // S counts just when it is offered: then it leaves the class of Ctrl-C, and otherwise it is
  // skipped like any other key until Enter. In the last row q and 1 are skipped, Enter ends the
  // pause, and z stays for the next reader.
  const Row rows[] = {
      {"lower n is N", false, "n", true, kClassLetter, 0},
      {"blank continues", false, " ", false, kClassOther, 0},
      {"S offered stops", true, "s", false, kClassCtrlC, 0},
      {"S not offered is ignored", false, "sx\r", false, kClassEnter, 0},
      {"other keys ignored", true, "q1\rz", false, kClassEnter, 1},
  };
  for (const Row& r : rows) {
    console.tee.clear();
    Local();
    DoorTerminal& t = *terminal;
    if (r.stop_allowed) t.TerminalFlags |= kStopAllowed;
    keys().PushText(r.keys);
    WriteLines(t, 23);
    EXPECT_EQ((t.TerminalFlags & kNonStop) != 0, r.nonstop) << r.name;
    EXPECT_EQ(t.KeyClass, r.key_class) << r.name;
    EXPECT_EQ(keys().Pending(), r.left) << r.name;
    EXPECT_EQ(console.tee.find("[S]top, ") != std::string::npos, r.stop_allowed) << r.name;
    // Unread keys are drained so that a row cannot answer the pause of the row after it.
    while (keys().Pending() > 0)
      (void)keys().ReadKeyWord();
  }
}

// Fifty lines would pause twice. kNonStop is cleared before the second batch, so that kChatActive
// has to hold back the prompt by itself.
TEST_F(PagePauseTest, NoPauseWhileNonStopOrChat) {
  DoorTerminal& t = Local();
  t.TerminalFlags |= kNonStop;
  WriteLines(t, 50);
  t.ClearFlags(kNonStop);
  t.TerminalFlags |= kChatActive;
  WriteLines(t, 50);
  EXPECT_EQ(console.tee.find("[N]onstop"), std::string::npos);
}

}  // namespace
}  // namespace polldor::terminal::test
