/*
 * Checks how a call survives a shell started by the sysop, how the shell's prompt is built, how a
 * hang-up proceeds and how a terminal opens and closes. The terminal tests queue keys or call the
 * terminal directly, then compare the bytes sent, the line's logged events and the time passed on
 * the fake clock. The Shell tests use no terminal: they call the platform functions directly and,
 * where a shell runs, read back what it printed or wrote to a temporary directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/process/shell.h"
#include "terminal/door_terminal.h"
#include "terminal/key_class.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/terminal/terminal_fixture.h"

namespace polldor::terminal::test {
namespace {

constexpr const char* kBanner = "[ORBA Shell - Type EXIT to return]";

class ShellTest : public TerminalTest {};

TEST_F(ShellTest, RemoteCallerIsToldAndSeesTheQuestionAgain) {
  DoorTerminal& t = Remote();
  t.AllowSysopShell(true);
  t.WriteText("Your choice? ");
  // Forget the question's first showing, so that the comparison below covers only what the shell
  // key causes.
  line().sent.clear();
  keys().Push(kKeyAltD);
  // The shell key is dealt with inside GetKey, which goes on waiting afterwards; this second key
  // lets it return.
  keys().Push('x');
  const std::string dir = platform::CurrentDirectory();
  ASSERT_FALSE(t.GetKey());
  // The question is repeated without its trailing blank: "Your choice? " went out first, "Your
  // choice?" comes back.
  EXPECT_EQ(line().sent,
            "\r\nYour Sysop has Dropped to Dos.\r\n\r\nYour Sysop is Back.\r\nYour choice?");
  EXPECT_EQ(platform::CurrentDirectory(), dir);
  EXPECT_EQ(t.LineCount, 1);
}

TEST_F(ShellTest, LocalCallHearsNothingAndTheCursorComesBack) {
  DoorTerminal& t = Local();
  t.AllowSysopShell(true);
  t.WriteText("abc");
  keys().Push(kKeyAltJ);
  keys().Push('x');
  ASSERT_FALSE(t.GetKey());
  EXPECT_EQ(console.tee, "abc");
  // Columns count from 1: "abc" fills 1 to 3, which leaves the cursor at 4.
  EXPECT_EQ(screen().CursorColumn(), 4);
  EXPECT_EQ(screen().CursorRow(), 1);
}

TEST(Shell, EnvironmentCarriesTheBannerInThePrompt) {
  // Names are matched whole, so PS10 stays although it begins with PS1. The old PS1 and PROMPT are
  // dropped and the new ones go to the end, after the entries that were kept.
  const std::vector<std::string> env =
      platform::ShellEnvironment({"HOME=/root", "PS1=old", "PROMPT=$p$g", "PS10=x"}, kBanner);
  const std::string prompt = std::string(kBanner) + " $ ";
  EXPECT_EQ(
      env, (std::vector<std::string>{"HOME=/root", "PS10=x", "PS1=" + prompt, "PROMPT=" + prompt}));
}

TEST(Shell, BashKeepsTheBannerInFrontOfThePromptItsStartUpFileSets) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  polldor::test::TempDir dir;
  dir.Write("rc", platform::BashStartupText(kBanner));
  const std::string report = "printf 'PROMPT[%s] RC[%s]\\n' \"$PS1\" \"$SYSOP_RC\"\nexit\n";
  polldor::test::RunOptions options;
  // With --rcfile bash reads this file in place of ~/.bashrc, so the start-up text has to read the
  // user's file itself; SYSOP_RC shows that it did. -i is needed because the input is a script,
  // not a terminal.
  options.args = {"--rcfile", dir.File("rc"), "-i"};
  // HOME points at the temporary directory, which keeps the .bashrc of whoever runs the tests out
  // of the result.
  options.env = {{"HOME", dir.path()}, {"PS1", std::string(kBanner) + " $ "}};
  options.stdinBytes = report;

  dir.Write(".bashrc", "SYSOP_RC=read\nPS1='sysop> '\n");
  polldor::test::RunResult r = polldor::test::RunProgram("/bin/bash", options);
  EXPECT_EQ(r.out, "PROMPT[" + std::string(kBanner) + " sysop> ] RC[read]\n") << r.err;

  // Without a prompt of the user's the banner is there once.
  dir.Write(".bashrc", "SYSOP_RC=read\n");
  r = polldor::test::RunProgram("/bin/bash", options);
  ASSERT_EQ(r.out.rfind("PROMPT[" + std::string(kBanner), 0), 0u) << r.out << r.err;
  // "PROMPT[" is 7 characters, so the first banner starts at index 7; a search from 8 can find
  // only a second one.
  EXPECT_EQ(r.out.find(kBanner, 8), std::string::npos) << r.out;
}

TEST(Shell, RunsTheUsersShellAndWaitsForIt) {
  polldor::test::TempDir dir;
  const std::string script = dir.File("fake-shell");
  dir.Write("fake-shell", "#!/bin/sh\nprintf '%s' \"$PS1\" > \"$OUT\"\ncd /\nexit 3\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const char* old_shell = std::getenv("SHELL");
  // Copied because the setenv below may invalidate the pointer getenv returned.
  const std::string saved = old_shell ? old_shell : "";
  setenv("SHELL", script.c_str(), 1);
  setenv("OUT", dir.File("prompt").c_str(), 1);
  const std::string cwd = platform::CurrentDirectory();

  EXPECT_EQ(platform::RunInteractiveShell(kBanner), 3);

  EXPECT_EQ(dir.Read("prompt"), std::string(kBanner) + " $ ");
  EXPECT_EQ(platform::CurrentDirectory(), cwd) << "the shell's cd is its own";
  setenv("SHELL", "/nonexistent/shell", 1);
  EXPECT_EQ(platform::InteractiveShellPath(), "/bin/sh");
  // A SHELL that was not set is removed again rather than left empty, since the environment is
  // shared by the whole test process.
  if (old_shell) {
    setenv("SHELL", saved.c_str(), 1);
  } else {
    unsetenv("SHELL");
  }
  unsetenv("OUT");
}

class HangUpTest : public TerminalTest {};

TEST_F(HangUpTest, AltF2DropsTheLineBetweenPausesAndRaisesItAgain) {
  DoorTerminal& t = Remote();
  keys().Push(kKeyAltF2);
  const std::int64_t start = NowMs();
  EXPECT_TRUE(t.GetKey());
  EXPECT_EQ(t.EndReason, kEndSysopHangUp);
  EXPECT_EQ(console.messages, "\xfe Disconnecting . . .\n");
  EXPECT_EQ(line().events, (std::vector<std::string>{"drop, lowering DTR", "raise"}));
  // The middle second comes from the fake line, whose DropLine calls the pause it is handed with
  // 1: 3000 + 1000 + 3000 ms.
  EXPECT_EQ(NowMs() - start, 7000) << "3 seconds, the line's 1, then 3";
  EXPECT_EQ(t.TerminalFlags & kWatchCarrier, 0) << "the carrier went with the line";
  EXPECT_EQ(t.EndReason, kEndSysopHangUp) << "not turned into a lost carrier";
  EXPECT_EQ(screen().ReadRow(24).substr(76, 3), "   ") << "the pause marker is gone";
}

TEST_F(HangUpTest, CarrierThatStaysUpIsStillWatched) {
  DoorTerminal& t = Remote();
  // By default the fake loses its carrier in DropLine; this keeps it up, so the watch flag must
  // survive.
  line().carrier_after_drop = true;
  t.HangUp(true, 3);
  EXPECT_NE(t.TerminalFlags & kWatchCarrier, 0);
  EXPECT_EQ(t.EndReason, kEndNone) << "a hang-up alone does not end the call";
  EXPECT_EQ(t.LineCount, 1);
}

TEST_F(HangUpTest, PauseShowsAMarkerInTheCorner) {
  DoorTerminal& t = Local();
  screen().DirectWrite(77, 24, "abc", 0x1E);
  const std::int64_t start = NowMs();
  t.PauseSeconds(1.26);
  // 1.26 seconds take 1300 ms, not 1260: the pause runs in whole tenths.
  EXPECT_EQ(NowMs() - start, 1300);
  // Column 77 is index 76 of the row's text. The pause leaves blanks there and does not bring
  // "abc" back.
  EXPECT_EQ(screen().ReadRow(24).substr(76, 3), "   ");
  EXPECT_EQ(screen().At(77, 24).attr, 0x1E) << "the colours there are kept";
}

class OpenCloseTest : public TerminalTest {};

TEST_F(OpenCloseTest, LocalLogOn) {
  info.ansi = true;
  OpenParams params;
  params.idleMinutes = 5;
  std::unique_ptr<DoorTerminal> t = DoorTerminal::OpenTerminal(params, info, console);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(console.messages, "\xfe Local log-on\n");
  EXPECT_EQ(t->IdleLimit, 300);
  EXPECT_EQ(t->CharDelay, 0);
  EXPECT_TRUE(t->LocalAnsi);
  EXPECT_EQ(t->InputMode, kModeShowOldValue);
  EXPECT_EQ(t->LastKey, 255);
  // Compared as a whole, so a further flag would fail too; the carrier watch is on even for a
  // local call.
  EXPECT_EQ(t->TerminalFlags, kWatchCarrier | kLocalOutput | kLocalInput);
  EXPECT_EQ(screen().WindowTop(), 5);
  EXPECT_EQ(screen().ReadRow(2)[0], '\xb3');
  t->WriteText("x");
  EXPECT_EQ(console.tee, "x");
  t->CloseTerminal();
}

TEST_F(OpenCloseTest, CloseDrainsOnlyWhileTheCarrierIsThere) {
  std::vector<std::string> closed;
  for (bool carrier : {true, false}) {
    DoorTerminal& t = Remote();
    line().carrier = carrier;
    // The log is declared outside the loop because the terminal owns its line, and the next
    // Remote() replaces both.
    line().close_log = &closed;
    t.CloseTerminal();
    EXPECT_EQ(t.remote(), nullptr);
    t.CloseTerminal();  // once only
  }
  // One entry a round: a second CloseTerminal that reached the line would add another.
  EXPECT_EQ(closed, (std::vector<std::string>{"with carrier", "without carrier"}));
}

}  // namespace
}  // namespace polldor::terminal::test
