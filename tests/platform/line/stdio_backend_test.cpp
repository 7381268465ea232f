/*
 * Runs the "stdio" line backend in forked children whose standard input and output are a
 * pseudo-terminal, pipes or a socket, while the parent plays the far side. The child opens the
 * line, checks it from inside and returns a small number; the parent types, reads what comes out
 * and turns the exit code into a test result. On the pseudo-terminal both processes see the same
 * terminal settings, so the parent can also check that they are back once the child has gone. The
 * output the child sends first is the signal that the line is open and typing may start.
 */
#include "platform/line/stdio_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

#include "platform/line/type_ahead.h"
#include "tests/platform/line/peer.h"
#include "tests/support/pty.h"

namespace polldor::platform {
namespace {

using test::ReadFrom;
using test::ReadLine;
using test::Send;
using test::WriteTo;

// Standard input and output belong to the test program, so each case runs in a child with
// its own; the child's exit code says which check failed (0: all held).
pid_t StartChild(int in, int out, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // Only the child enters this branch. _Exit skips exit handlers and static destructors, so the
  // copy of the test program it inherited does not wind itself up a second time.
  if (pid == 0) {
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    std::_Exit(body());
  }
  return pid;
}

int WaitChild(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives 100 plus the signal number, so SIGSEGV (11) shows as 111,
  // clear of the small numbers the checks return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Blocks until the child is gone, so it suits cases whose input is ready beforehand; a case that
// must answer the child uses StartChild and WaitChild.
int InChild(int in, int out, const std::function<int()>& body) {
  return WaitChild(StartChild(in, out, body));
}

class StdioOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::polldor::test::OpenPtyMaster(name_);
    ASSERT_GE(master_, 0);
    // Kept open by the parent for the whole case, so the terminal outlives the child and its
    // settings can still be read.
    slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    ::close(slave_);
    ::close(master_);
  }
  // The settings belong to the terminal, not to a descriptor, so this shows what the child changed
  // through its own copy.
  tcflag_t LocalFlags() {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave_, &t), 0);
    return t.c_lflag;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

TEST_F(StdioOnPty, RawWhileOpenAndPutBackByTheDestructor) {
  const tcflag_t cooked = LocalFlags();
  ASSERT_NE(cooked & ICANON, 0u);
  const std::string name = name_;
  const pid_t pid = StartChild(slave_, slave_, [&] {
    std::string error;
    auto line = OpenLineBackend("stdio", std::nullopt, &error);
    if (!line) return 1;
    termios t{};
    ::tcgetattr(STDIN_FILENO, &t);
    if ((t.c_lflag & (ICANON | ECHO | ISIG)) != 0 || (t.c_oflag & OPOST) != 0) return 2;
    if (line->Describe() != "stdio " + name) return 3;
    if (OpenLineBackend("stdio", std::nullopt, &error) != nullptr) return 4;  // one at a time
    Send(*line, "ok\n");
    line->Flush();
    if (ReadLine(*line, 2) != "k\r") return 5;  // the parent's keys, untranslated
    // The line has to be destroyed here, before the settings are read again; at the end of the
    // body it would be too late to check.
    line.reset();
    ::tcgetattr(STDIN_FILENO, &t);
    if ((t.c_lflag & ICANON) == 0) return 6;
    return 0;
  });
  // Waiting for the output proves that raw mode is on. A CR typed earlier would meet the cooked
  // terminal, which may turn it into LF.
  EXPECT_EQ(ReadFrom(master_, 3), "ok\n");  // no CR added: output is raw too
  WriteTo(master_, "k\r");
  EXPECT_EQ(WaitChild(pid), 0);
  EXPECT_EQ(LocalFlags(), cooked);
}

TEST_F(StdioOnPty, TerminalIsBackAfterExitWithoutClosing) {
  const tcflag_t cooked = LocalFlags();
  const pid_t pid = StartChild(slave_, slave_, [] {
    std::string error;
    auto line = OpenLineBackend("stdio", std::nullopt, &error);
    if (!line) return 1;
    Send(*line, "ready");
    line->Flush();
    if (ReadLine(*line, 2) != "k\r") return 5;  // no echo, no CR translation
    static_cast<void>(line.release());          // a door leaving through exit() without closing
    // Unlike _Exit, this runs the exit handlers. The released line's destructor never runs, so the
    // settings must come back on this path.
    std::exit(0);
  });
  EXPECT_EQ(ReadFrom(master_, 5), "ready");
  WriteTo(master_, "k\r");
  EXPECT_EQ(WaitChild(pid), 0);
  EXPECT_EQ(LocalFlags(), cooked);
  EXPECT_EQ(ReadFrom(master_, 1, 100), "");  // the keys were not echoed
}

// The board's pseudo-terminal still holds the caller's Enter, typed while it was cooked.
TEST_F(StdioOnPty, WhatWasTypedBeforeTheDoorIsThrownAway) {
  // The terminal is still cooked and may echo these keys, so the loop below looks for "ready"
  // anywhere in the output, not at its start.
  WriteTo(master_, "1\r");
  const pid_t pid = StartChild(slave_, slave_, [] {
    std::string error;
    auto line = OpenLineBackend("stdio", std::nullopt, &error);
    if (!line) return 1;
    if (DiscardTypeAhead(*line) == 0) return 2;
    Send(*line, "ready");
    line->Flush();
    // Getting "y" first, and not the "1", shows that the old input is gone.
    if (ReadLine(*line, 1, 30000) != "y") return 3;
    return 0;
  });
  std::string seen;
  while (seen.find("ready") == std::string::npos) {
    const std::string got = ReadFrom(master_, 1, 30000);
    ASSERT_FALSE(got.empty()) << seen;
    seen += got;
  }
  WriteTo(master_, "y");
  EXPECT_EQ(WaitChild(pid), 0);
}

TEST(StdioBackend, EndOfInputIsLostCarrier) {
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // The write end is closed before the fork; a copy left open in the child would keep the pipe
  // from ever reaching its end.
  WriteTo(in[1], "abc");
  ::close(in[1]);
  const int rc = InChild(in[0], out[1], [] {
    std::string error;
    auto line = OpenLineBackend("stdio", std::nullopt, &error);
    if (!line) return 1;
    if (line->Describe() != "stdio") return 2;
    long last = 0;
    // Ten bytes are asked for: the three that were sent must still arrive before the end shows as
    // -1.
    if (ReadLine(*line, 10, 2000, &last) != "abc" || last != -1) return 3;
    if (line->Connected() || line->Get(ModemLine::kDcd) != false) return 4;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  ::close(in[0]);
  ::close(out[0]);
  ::close(out[1]);
}

TEST(StdioBackend, SharedDescriptorsKeepTheirFlags) {
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const int rc = InChild(in[0], out[1], [] {
    // Status flags belong to the open file that parent and child share, so a change made here,
    // such as O_NONBLOCK, would reach the other holders too.
    const int in_flags = ::fcntl(STDIN_FILENO, F_GETFL);
    const int out_flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    std::string error;
    auto line = OpenLineBackend("stdio", std::nullopt, &error);
    if (!line) return 1;
    if (::fcntl(STDIN_FILENO, F_GETFL) != in_flags) return 2;
    if (::fcntl(STDOUT_FILENO, F_GETFL) != out_flags) return 3;
    std::uint8_t b;
    if (line->Read(&b, 1) != 0) return 4;  // nothing there: no wait, and no hang-up
    Send(*line, "out");
    line->Flush();
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadFrom(out[0], 3), "out");
  for (int fd : {in[0], in[1], out[0], out[1]})
    ::close(fd);
}

TEST(StdioBackend, TelnetOnlyWhenAsked) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  // With Telnet on, a doubled FFh stands for one data byte, so these three bytes read as two.
  WriteTo(sv[1], "a\xff\xff");
  const int rc = InChild(sv[0], sv[0], [] {
    std::string error;
    auto line = OpenLineBackend("stdio", true, &error);
    if (!line) return 1;
    if (ReadLine(*line, 2) != "a\xff") return 2;
    // No Flush follows, yet the parent expects this byte, so it must have left by the time the
    // child ends.
    Send(*line, "\xff");
    line->SetDtr(false);  // a socket on standard input can be hung up
    if (line->Connected()) return 3;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  // Character mode asked for at open, then the FFh doubled.
  EXPECT_EQ(ReadFrom(sv[1], 11), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xff");
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace
}  // namespace polldor::platform
