// polldor LOCAL inside tmux, driven as a sysop would: the status frame and its running
// clock, F7 and F6 on the minutes, F5 and F1 on the frame, Alt-F2 to end the call, and a
// terminal that works afterwards.
//
// The test program doubles as the sysop's shell: with POLLDOR_E2E_WRAP set it starts the
// door (LOCAL, or the arguments in POLLDOR_E2E_ARGS), reports its exit code and whether the
// terminal's modes came back, then reads one line in the terminal's ordinary mode to show it still
// echoes and edits.

#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/remote_door.h"
#include "tests/platform/screen/tmux_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

extern char** environ;

namespace polldor::test {
namespace {

constexpr const char* kWrapVariable = "POLLDOR_E2E_WRAP";
constexpr const char* kArgsVariable = "POLLDOR_E2E_ARGS";

std::string SelfPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

int RunWrapped() {
  termios before{};
  const bool have_modes = ::tcgetattr(STDIN_FILENO, &before) == 0;
  const std::string door = PolldorBinary();
  const char* given = std::getenv(kArgsVariable);
  std::string arg = given != nullptr ? given : "LOCAL";
  std::vector<char*> argv = {const_cast<char*>(door.c_str()), arg.data(), nullptr};
  pid_t pid = -1;
  int status = 0;
  if (posix_spawn(&pid, door.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 2;
  // Renamed into place whole, so a reader never sees the file empty or half written.
  if (FILE* f = std::fopen("door.pid.new", "w")) {
    std::fprintf(f, "%d\n", static_cast<int>(pid));
    std::fclose(f);
    std::rename("door.pid.new", "door.pid");
  }
  ::waitpid(pid, &status, 0);
  termios after{};
  const bool same = have_modes && ::tcgetattr(STDIN_FILENO, &after) == 0 &&
                    before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                    before.c_lflag == after.c_lflag &&
                    std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
  std::printf("DOOR EXIT %d\n%s\nTYPE A LINE:", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
              same ? "TERMIOS RESTORED" : "TERMIOS CHANGED");
  std::fflush(stdout);
  char line[256] = {};
  if (std::fgets(line, sizeof line, stdin) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    std::printf("GOT [%s]\n", line);
    std::fflush(stdout);
  }
  ::pause();
  return 0;
}

[[maybe_unused]] const bool kWrapped = [] {
  if (std::getenv(kWrapVariable) == nullptr) return false;
  std::exit(RunWrapped());
}();

// The number after `label` on a row of the frame, or -1.
int NumberAfter(const std::string& row, const std::string& label) {
  const std::size_t at = row.find(label);
  if (at == std::string::npos) return -1;
  return std::atoi(row.c_str() + at + label.size());
}

class TmuxDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindTmux().empty()) GTEST_SKIP() << "tmux is not installed";
    dir_.WriteDosLines("POLLDOR.INI", {"[CONFIGURATION]", "VERSION=1.0a", "FOSSIL=No"});
    dir_.WriteDosLines("POLLDOR.DAT", {"Hello from the sysop's test.", "?Shall we end here"});
    session_ = std::make_unique<TmuxSession>(
        std::vector<std::string>{SelfPath()},
        EnvList{{kWrapVariable, "1"}, {"POLLDOR_CONSOLE", "tty"}, {"LANG", "C.UTF-8"}},
        "tmux-256color", dir_.path());
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->WaitFor("Shall we end here")) << session_->Capture();
  }

  std::string Row(std::size_t n) {
    const std::vector<std::string> rows = session_->Rows();
    return n < rows.size() ? rows[n] : std::string();
  }
  // The time of day the frame shows in columns 68 to 75 of row 3 (the help lines cover
  // the label but not the field).
  std::string Clock() { return Columns(Row(2), 68, 8); }

  // `count` screen columns from `col` (1-based) of a UTF-8 pane row.
  static std::string Columns(const std::string& row, int col, int count) {
    std::string out;
    int at = 1;
    for (std::size_t i = 0; i < row.size();) {
      std::size_t len = 1;
      const auto b = static_cast<unsigned char>(row[i]);
      if (b >= 0xF0) {
        len = 4;
      } else if (b >= 0xE0) {
        len = 3;
      } else if (b >= 0xC0) {
        len = 2;
      }
      if (at >= col && at < col + count) out += row.substr(i, len);
      ++at;
      i += len;
    }
    return out;
  }
  int Minutes() { return NumberAfter(Row(2), "Time: "); }

  // Waits for the minutes shown to be one of `wanted`.
  bool WaitForMinutes(std::initializer_list<int> wanted) {
    return session_->WaitUntil([&](const std::string&) {
      const int m = Minutes();
      for (int w : wanted) {
        if (m == w) return true;
      }
      return false;
    });
  }

  // True once the clock has shown the same time for a second and a half.
  bool ClockStops() {
    std::string last = Clock();
    auto since = std::chrono::steady_clock::now();
    const auto deadline = since + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string now = Clock();
      if (now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since > std::chrono::milliseconds(1500)) {
        return true;
      }
    }
    return false;
  }

  bool ClockRuns() {
    const std::string first = Clock();
    return session_->WaitUntil([&](const std::string&) {
      const std::string now = Clock();
      return !now.empty() && now != first;
    });
  }

  TempDir dir_;
  std::unique_ptr<TmuxSession> session_;
};

TEST_F(TmuxDoorTest, FrameShowsTheCallAndTheClockRuns) {
  EXPECT_EQ(Row(0).rfind("╒═", 0), 0u) << Row(0);
  EXPECT_NE(Row(0).find("═╣╠═"), std::string::npos) << Row(0);
  EXPECT_NE(Row(1).find("POLLDOR Version 1.0a"), std::string::npos) << Row(1);
  EXPECT_NE(Row(2).find("│User: Local Mode"), std::string::npos) << Row(2);
  EXPECT_NE(Row(2).find("CD│"), std::string::npos) << Row(2);
  EXPECT_NE(Row(3).find("Press Home or F1 for Help═╛"), std::string::npos) << Row(3);
  EXPECT_NE(Row(4).find("Hello from the sysop's test."), std::string::npos) << Row(4);
  const std::string clock = Clock();
  ASSERT_EQ(clock.size(), 8u) << Row(2);
  EXPECT_EQ(clock[2], ':');
  EXPECT_EQ(clock[5], ':');
  EXPECT_TRUE(ClockRuns()) << Row(2);
}

TEST_F(TmuxDoorTest, F7GivesAndF6TakesFiveMinutes) {
  // A local call has ten minutes; the status shows 10, then 9 once a second has gone.
  ASSERT_TRUE(WaitForMinutes({9, 10})) << Row(2);
  const int start = Minutes();
  session_->SendKeys({"F7"});
  ASSERT_TRUE(WaitForMinutes({start + 5, start + 4})) << Row(2);
  const int given = Minutes();
  session_->SendKeys({"F6"});
  ASSERT_TRUE(WaitForMinutes({given - 5, given - 6})) << Row(2);
  session_->SendKeys({"F6"});
  ASSERT_TRUE(WaitForMinutes({given - 10, given - 11})) << Row(2);
}

TEST_F(TmuxDoorTest, F5HidesAndShowsTheFrameAndF1ShowsHelp) {
  session_->SendKeys({"F1"});
  ASSERT_TRUE(session_->WaitFor("Alt C - Enter / Exit Chat mode")) << session_->Capture();
  EXPECT_NE(Row(2).find("Alt D, Alt J -  Jump to DOS"), std::string::npos) << Row(2);

  // The clock goes on over the help lines.
  EXPECT_TRUE(ClockRuns()) << Row(2);

  // Hidden: the frame's clock stands still.
  session_->SendKeys({"F5"});
  EXPECT_TRUE(ClockStops()) << Row(2);

  // Shown again: drawn anew over the help lines, and the clock goes on.
  session_->SendKeys({"F5"});
  ASSERT_TRUE(session_->WaitFor("POLLDOR Version 1.0a")) << session_->Capture();
  EXPECT_EQ(session_->Capture().find("Alt C - Enter"), std::string::npos);
  EXPECT_TRUE(ClockRuns());

  // F1 with the frame hidden brings the frame back instead of the help lines.
  session_->SendKeys({"F5"});
  EXPECT_TRUE(ClockStops());
  session_->SendKeys({"F1"});
  EXPECT_TRUE(ClockRuns());
  EXPECT_EQ(session_->Capture().find("Alt C - Enter"), std::string::npos);
  EXPECT_NE(Row(1).find("POLLDOR Version 1.0a"), std::string::npos) << Row(1);
}

// The terminal says when its size changed; the door then draws the whole screen anew,
// though nothing on it changed.
TEST_F(TmuxDoorTest, AResizedTerminalIsDrawnAnew) {
  session_->Resize(60, 20);
  ASSERT_TRUE(session_->WaitUntil([&](const std::string&) { return Row(0).size() < 80 * 3; }));
  // The clock goes on in columns the narrow terminal does not have; drawn there, it would
  // wrap into the frame's bottom border.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(Row(3).rfind("\u2558\u2550", 0), 0u) << session_->Capture();
  session_->Resize(80, 25);
  ASSERT_TRUE(session_->WaitFor("Press Home or F1 for Help")) << session_->Capture();
  EXPECT_NE(Row(1).find("POLLDOR Version 1.0a"), std::string::npos) << Row(1);
  EXPECT_NE(session_->Capture().find("Shall we end here"), std::string::npos)
      << session_->Capture();
}

// A stop asked for from outside (kill -TSTP) gives the terminal back and takes it again;
// the door goes on and still leaves the terminal as it found it.
TEST_F(TmuxDoorTest, AStopSignalGivesTheTerminalBackAndTheDoorGoesOn) {
  // The wrapper writes the pid once posix_spawn returns, which on a busy machine can be
  // after the door has drawn its screen.
  pid_t door = 0;
  ASSERT_TRUE(WaitUntil([&] {
    door = static_cast<pid_t>(std::atoi(dir_.Read("door.pid").c_str()));
    return door > 0;
  }));
  ASSERT_EQ(::kill(door, SIGTSTP), 0);
  // Stopped, or (in a group with nobody to continue it, as here) drawn again at once.
  ::kill(door, SIGCONT);
  ASSERT_TRUE(session_->WaitFor("Press Home or F1 for Help")) << session_->Capture();
  EXPECT_TRUE(ClockRuns()) << Row(2);
  EXPECT_NE(session_->Capture().find("Shall we end here"), std::string::npos)
      << session_->Capture();
  session_->SendKeys({"M-F2"});
  ASSERT_TRUE(session_->WaitFor("TERMIOS RESTORED")) << session_->Capture();
  EXPECT_NE(session_->Capture().find("DOOR EXIT 0"), std::string::npos) << session_->Capture();
}

TEST_F(TmuxDoorTest, AltF2EndsTheCallAndTheTerminalWorksAfterwards) {
  session_->SendKeys({"M-F2"});
  ASSERT_TRUE(session_->WaitFor("TERMIOS RESTORED")) << session_->Capture();
  const std::string after = session_->Capture();
  EXPECT_NE(after.find("DOOR EXIT 0"), std::string::npos) << after;
  EXPECT_EQ(after.find("╒"), std::string::npos) << after;  // the door's screen is gone
  // What its console window showed last stays readable on the terminal.
  const std::size_t question = after.find("Shall we end here [y/N]");
  const std::size_t hang_up = after.find("■ Disconnecting . . .");
  const std::size_t exiting = after.find("■ Exiting to BBS");
  ASSERT_NE(question, std::string::npos) << after;
  ASSERT_NE(hang_up, std::string::npos) << after;
  ASSERT_NE(exiting, std::string::npos) << after;
  EXPECT_LT(question, hang_up);
  EXPECT_LT(hang_up, exiting);
  EXPECT_LT(exiting, after.find("DOOR EXIT 0"));
  // The terminal echoes and edits lines again.
  session_->SendKeys({"hellp", "BSpace", "o", "Enter"});
  ASSERT_TRUE(session_->WaitFor("GOT [hello]")) << session_->Capture();
  EXPECT_NE(session_->Capture().find("TYPE A LINE:hello"), std::string::npos);
}

// A caller's chat text with escape sequences that would retitle the sysop's terminal and make
// it answer into the shell's input. What is left of it stays on the terminal after the door,
// drawn as glyphs.
TEST(TmuxDoorChat, TheCallersEscapeSequencesNeverReachTheTerminal) {
  if (FindTmux().empty()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  WriteRemoteDoor(dir);
  dir.Write("POLLDOR.DAT", "?Shall we chat\r\n");
  const int port = FreePort();
  ASSERT_GT(port, 0);
  TmuxSession session({SelfPath()},
                      {{kWrapVariable, "1"},
                       {kArgsVariable, "/HLISTEN:" + std::to_string(port)},
                       {"POLLDOR_CONSOLE", "tty"},
                       {"LANG", "C.UTF-8"}},
                      "tmux-256color", dir.path());
  ASSERT_TRUE(session.started());
  const std::string title = session.Title();
  ASSERT_NE(title, "PWNED");
  ASSERT_TRUE(session.WaitUntil([&](const std::string&) { return Listening(port); }))
      << session.Capture();
  Caller caller(ConnectLoopback(port));
  ASSERT_GE(caller.fd(), 0);
  ASSERT_TRUE(caller.WaitFor("Shall we chat")) << caller.seen;
  session.SendKeys({"M-c"});
  ASSERT_TRUE(caller.WaitFor("Chat Mode Enabled")) << caller.seen;
  ASSERT_TRUE(caller.Send("title \x1b]2;PWNED\x1b\\ ask \x1b[6n end"));
  ASSERT_TRUE(session.WaitFor("end")) << session.Capture();
  session.SendKeys({"M-c"});
  ASSERT_TRUE(caller.WaitFor("Chat Mode Ended")) << caller.seen;
  session.SendKeys({"M-F2"});
  ASSERT_TRUE(session.WaitFor("TERMIOS RESTORED")) << session.Capture();

  const std::string after = session.Capture();
  // The cursor-position request is a whole control sequence, one of the caller's terminal
  // keys: it never reaches the chat line at all.
  EXPECT_NE(after.find("title ←]2;PWNED←\\ ask  end"), std::string::npos) << after;
  EXPECT_EQ(session.Title(), title);
  // Nothing answered into the shell's input: the line typed next is all it reads.
  session.SendKeys({"hello", "Enter"});
  ASSERT_TRUE(session.WaitFor("GOT [")) << session.Capture();
  EXPECT_NE(session.Capture().find("GOT [hello]"), std::string::npos) << session.Capture();
}

TEST(TmuxDoorStartUp, WhatTheDoorLastShowedStaysOnTheTerminal) {
  if (FindTmux().empty()) GTEST_SKIP() << "tmux is not installed";
  struct Row {
    bool ini;
    const char* message;
    const char* exit;
  };
  const Row rows[] = {
      {false, "POLLDOR.INI configuration file missing!", "DOOR EXIT 1"},
      {true, "File POLLDOR.DAT not found!", "DOOR EXIT 0"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    if (row.ini) dir.WriteDosLines("POLLDOR.INI", {"[CONFIGURATION]", "VERSION=1.0a"});
    TmuxSession session({SelfPath()},
                        {{kWrapVariable, "1"}, {"POLLDOR_CONSOLE", "tty"}, {"LANG", "C.UTF-8"}},
                        "tmux-256color", dir.path());
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.WaitFor(row.exit)) << row.message << "\n" << session.Capture();
    const std::string after = session.Capture();
    const std::size_t message = after.find(row.message);
    ASSERT_NE(message, std::string::npos) << after;
    EXPECT_LT(message, after.find(row.exit)) << after;
    EXPECT_NE(after.find("TERMIOS RESTORED"), std::string::npos) << after;
  }
}

TEST(TmuxDoorShell, TheBannerStaysInAPromptTheSysopsBashrcSets) {
  if (FindTmux().empty()) GTEST_SKIP() << "tmux is not installed";
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  TempDir dir;
  dir.WriteDosLines("POLLDOR.INI", {"[CONFIGURATION]", "VERSION=1.0a", "FOSSIL=No"});
  dir.WriteDosLines("POLLDOR.DAT", {"?Back from the shell"});
  dir.Write(".bashrc", "PS1='sysop> '\n");
  TmuxSession session({SelfPath()},
                      {{kWrapVariable, "1"},
                       {"POLLDOR_CONSOLE", "tty"},
                       {"LANG", "C.UTF-8"},
                       {"SHELL", "/bin/bash"},
                       {"HOME", dir.path()}},
                      "tmux-256color", dir.path());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("Back from the shell")) << session.Capture();
  session.SendKeys({"M-d"});
  ASSERT_TRUE(session.WaitFor("[ORBA Shell - Type EXIT to return] sysop>")) << session.Capture();
  session.SendKeys({"exit", "Enter"});
  ASSERT_TRUE(session.WaitFor("Back from the shell [y/N]")) << session.Capture();
  session.SendKeys({"n"});
  ASSERT_TRUE(session.WaitFor("DOOR EXIT 0")) << session.Capture();
}

}  // namespace
}  // namespace polldor::test
