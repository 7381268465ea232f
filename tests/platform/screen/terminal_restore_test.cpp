// The terminal console in a pseudo-terminal: whatever way the program ends, the terminal's
// modes are as they were and the alternate screen is left.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/screen/render_demo.h"
#include "tests/support/temp_dir.h"

namespace polldor::platform::test {
namespace {

constexpr const char* kEnterAltScreen = "\x1b[?1049h";
constexpr const char* kLeaveAltScreen = "\x1b[?1049l";

// Starts this test program again on a new pseudo-terminal and gathers what it draws from the
// master side. The parent keeps the slave open as well, so the terminal's modes can still be read
// after the child has ended. Check started() before waiting on the child.
class PtyChild {
 public:
  explicit PtyChild(const std::string& mode, const std::string& term = "xterm-256color",
                    const std::string& extra_env = "") {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    char name[256];
    // On failure pid_ stays -1 and started() is false. The modes are saved below, before the child
    // exists, so original_ is the state it has to bring back.
    if (::openpty(&master_, &slave_, name, nullptr, &ws) != 0) return;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(slave_, &original_);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened after setsid, the slave becomes the child's controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Spawn attributes take effect before the file actions, so the child is in its new session by
    // the time it opens the slave.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    const std::string self = SelfPath();
    // The environment is built from nothing, so the caller's own TERM and locale cannot change the
    // result.
    std::vector<std::string> env = {std::string(kDemoVariable) + "=" + mode, "POLLDOR_CONSOLE=tty",
                                    "TERM=" + term, "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    if (!extra_env.empty()) env.push_back(extra_env);
    // A sanitizer build's settings (suppressions among them) reach the child too.
    for (const char* option : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(option)) env.push_back(std::string(option) + "=" + value);
    }
    // The pointers are taken only when env is complete; a later push_back could move the strings
    // and leave them dangling.
    std::vector<char*> envp;
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), nullptr};
    // posix_spawn returns an error number and may leave the pid unspecified on failure, so it is
    // set back to -1 for started() and the destructor.
    if (posix_spawn(&pid_, self.c_str(), &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }

  ~PtyChild() {
    // A child already reaped must not be signalled, since its process number may belong to another
    // process by then.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }
  const termios& original() const { return original_; }
  termios Current() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }

  // Reads the child's output until it contains `text`; false after ten seconds.
  bool WaitFor(const std::string& text) {
    // The search covers everything read so far, so text that came before the call counts too.
    return Pump([&] { return output_.find(text) != std::string::npos; });
  }

  // Reads until the child ends; its wait status.
  int WaitExit() {
    // The wait does not block, so the output is still being read meanwhile; a child stuck writing
    // to a full terminal would never end. After ten seconds status_ is still -1, which on Linux
    // counts as neither exited nor signalled, so the callers' assertions fail.
    Pump([&] {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
      }
      return exited_;
    });
    // What the child wrote just before its end may still be waiting in the terminal.
    Drain();
    return status_;
  }

 private:
  template <typename Done>
  bool Pump(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      // The wait is cut at 50 ms so that done() is asked again even when the child writes nothing,
      // as when it has just ended.
      if (::poll(&p, 1, 50) > 0) Drain();
    }
    return true;
  }

  void Drain() {
    char buf[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      // The zero timeout makes this a mere check for data, so the read below does not block; a
      // hang-up with nothing left to read also ends the loop.
      if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return;
      output_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // -1 marks what was not opened or started, and the destructor acts on it.
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  termios original_{};
  std::string output_;
};

// Flags and control characters are compared; line speeds are left out.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The renderer took the terminal (raw, alternate screen), and it was given back.
void ExpectRestored(const PtyChild& child) {
  const std::string& out = child.output();
  // The search for the leaving sequence starts at the last entry, so one sent before a later entry
  // does not count.
  const std::size_t enter = out.rfind(kEnterAltScreen);
  ASSERT_NE(enter, std::string::npos) << "the renderer never started";
  EXPECT_NE(out.find(kLeaveAltScreen, enter), std::string::npos);
  EXPECT_TRUE(SameModes(child.Current(), child.original()));
  // Equal modes alone would also pass if the terminal had been raw from the start, so line input
  // and echo are checked by themselves.
  EXPECT_TRUE(child.Current().c_lflag & ICANON);
  EXPECT_TRUE(child.Current().c_lflag & ECHO);
}

TEST(TerminalRestoreTest, FatalSignalPutsTheTerminalBack) {
  PtyChild child("abort");
  ASSERT_TRUE(child.started());
  const int status = child.WaitExit();
  // The child must still die of the signal after restoring; a handler that simply exited would
  // fail here.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  ExpectRestored(child);
}

TEST(TerminalRestoreTest, FatalIoErrorCaughtInMainPutsTheTerminalBack) {
  PtyChild child("fatal");
  ASSERT_TRUE(child.started());
  const int status = child.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << child.output();
  EXPECT_EQ(WEXITSTATUS(status), 5);
  ExpectRestored(child);
}

TEST(TerminalRestoreTest, HangupSignalEndsThroughTheNormalPath) {
  for (int sig : {SIGTERM, SIGHUP}) {
    PtyChild child("hangup");
    ASSERT_TRUE(child.started());
    // Waiting for the first frame makes sure the signal meets a running renderer and a terminal
    // already taken over.
    ASSERT_TRUE(child.WaitFor(kReadyText)) << child.output();
    // While the renderer runs the terminal is raw.
    EXPECT_FALSE(child.Current().c_lflag & ICANON);
    EXPECT_FALSE(child.Current().c_lflag & ECHO);
    ::kill(child.pid(), sig);
    const int status = child.WaitExit();
    // Both signals kill a process by default, so a normal exit with status 0 shows that the child
    // handled them.
    ASSERT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectRestored(child);
  }
}

TEST(TerminalRestoreTest, ScreenIsDrawnWithUnicodeFrameAndColours) {
  PtyChild child("hangup");
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.WaitFor(kReadyText)) << child.output();
  ::kill(child.pid(), SIGTERM);
  child.WaitExit();
  const std::string& out = child.output();
  EXPECT_NE(out.find("\u2552"), std::string::npos);        // ╒
  EXPECT_NE(out.find("\u2550\u2550"), std::string::npos);  // ═
  EXPECT_NE(out.find("\u2563 Render demo \u2560"), std::string::npos);
  EXPECT_NE(out.find("\u25A0 \u00FC\u00E9\u00E4"), std::string::npos);  // ■ üéä
  EXPECT_NE(out.find("44m"), std::string::npos);                        // a blue background
  // The blinking bright yellow word: SGR 5 and colour 93 (or 33 with bold) just before it.
  const std::size_t word = out.find("blink");
  ASSERT_NE(word, std::string::npos);
  // Only the 24 bytes before the word are searched, so colours set elsewhere do not count. The
  // start is held at 0 because the unsigned subtraction would wrap round.
  const std::string before = out.substr(word < 24 ? 0 : word - 24, 24);
  EXPECT_NE(before.find("5m"), std::string::npos) << before;
  EXPECT_NE(before.find("93m"), std::string::npos) << before;
}

TEST(TerminalRestoreTest, ScreenDumpIsWrittenAtTheEnd) {
  polldor::test::TempDir dir;
  PtyChild child("hangup", "xterm-256color", "POLLDOR_SCREEN=" + dir.File("screen.txt"));
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.WaitFor(kReadyText));
  ::kill(child.pid(), SIGTERM);
  child.WaitExit();
  const std::string dump = dir.Read("screen.txt");
  // rfind from position 0 can match only at the very start. The dump holds single bytes for the
  // frame, where the terminal receives UTF-8.
  EXPECT_EQ(dump.rfind("\xD5\xCD\xCD", 0), 0u);
  EXPECT_NE(dump.find("\xBE\n" + std::string(kReadyText) + "\n"), std::string::npos) << dump;
  // Each row gives one newline, empty rows included.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25);
}

TEST(TerminalRestoreTest, TerminalThatCannotPlaceTheCursorFallsBackToHeadless) {
  // The first type is known but has no cursor addressing; the second has no description at all.
  for (const char* term : {"dumb", "no-such-terminal"}) {
    PtyChild child("hangup", term);
    ASSERT_TRUE(child.started());
    // No signal is sent here: without a terminal to draw on, the child has to end by itself.
    const int status = child.WaitExit();
    ASSERT_TRUE(WIFEXITED(status)) << term;
    EXPECT_EQ(WEXITSTATUS(status), 3) << term << "\n" << child.output();  // found headless
    EXPECT_NE(child.output().find("going on headless"), std::string::npos) << child.output();
    EXPECT_EQ(child.output().find(kEnterAltScreen), std::string::npos) << term;
    EXPECT_TRUE(SameModes(child.Current(), child.original())) << term;
  }
}

}  // namespace
}  // namespace polldor::platform::test
