// A caller who is gone, or about to go, in ways the line hides: before the door has opened
// it, behind a flood the door holds back, or while the door's output is held.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "tests/e2e/remote_door.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

constexpr const char* kTwoQuestions =
    "!CAPT ON\r\n"
    ":First question\r\n"
    ":Last question\r\n"
    "Never reached by a caller who has gone.\r\n";

RunOptions DoorOptions(const TempDir& dir) {
  RunOptions options;
  options.args = {"/H3"};
  options.cwd = dir.path();
  // Far below the door's inactivity limit (three minutes): only carrier loss ends it in time.
  options.timeout = std::chrono::seconds(90);
  return options;
}

// The caller hung up before the door took the line over: the call ends at once, for the
// carrier, not after the inactivity limit.
TEST(CallerGone, BeforeTheDoorOpensTheLine) {
  TempDir dir;
  WriteRemoteDoor(dir);
  dir.Write("POLLDOR.DAT", kTwoQuestions);
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ::close(sv[0]);
  RunOptions options = DoorOptions(dir);
  options.passFds = {{sv[1], 3}};
  SpawnedProgram door(PolldorBinary(), options);
  ::close(sv[1]);
  const RunResult r = door.Finish();
  EXPECT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Never reached"), std::string::npos);
  EXPECT_EQ(r.out.find("Last question"), std::string::npos) << r.out << r.err;
}

// The caller stops the door's output (XOFF, or 93h with bit 7 set), sends far more than the
// door reads ahead, and then either hangs up or lets the output go again (XON). What comes
// behind the flood is seen all the same: the door's output resumes, and a hang-up ends the
// call within seconds, not at the inactivity limit.
struct FloodCase {
  const char* name;
  char xoff;
  bool xon;
};

class FloodTest : public ::testing::TestWithParam<FloodCase> {};

TEST_P(FloodTest, WhatComesBehindAFloodIsSeen) {
  const FloodCase& c = GetParam();
  TempDir dir;
  WriteRemoteDoor(dir);
  dir.Write("POLLDOR.DAT", kTwoQuestions);
  SocketCall started = StartOnSocket(DoorOptions(dir));
  SpawnedProgram& door = *started.door;
  Caller& caller = *started.caller;
  ASSERT_TRUE(caller.WaitFor("First question")) << caller.seen;
  ASSERT_TRUE(caller.Send("first answer\r"));
  ASSERT_TRUE(caller.WaitFor("Last question")) << caller.seen;
  std::string flood(1, c.xoff);
  flood += std::string(100 * 1024, 'z');
  if (c.xon) flood += "\x11";
  ASSERT_TRUE(caller.Send(flood, 60000));
  if (c.xon) {
    // Far more than the door's output buffer held while it was stopped.
    const std::size_t before = caller.seen.size();
    const auto deadline = SteadyClock::now() + std::chrono::seconds(60);
    while (caller.seen.size() < before + 4096 && SteadyClock::now() < deadline)
      caller.Drain(100);
    EXPECT_GE(caller.seen.size(), before + 4096) << "the output stayed stopped";
  }
  caller.Hangup();
  const auto gone = SteadyClock::now();
  const RunResult r = door.Finish();
  EXPECT_FALSE(r.timedOut) << r.out.substr(0, 2000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_LT(SteadyClock::now() - gone, std::chrono::seconds(30));
  EXPECT_EQ(r.out.find("Never reached"), std::string::npos);
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("first answer"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Floods, FloodTest,
                         ::testing::Values(FloodCase{"XoffThenHangUp", '\x13', false},
                                           FloodCase{"HighXoffThenHangUp", '\x93', false},
                                           FloodCase{"XoffThenXon", '\x13', true}),
                         [](const ::testing::TestParamInfo<FloodCase>& p) {
                           return std::string(p.param.name);
                         });

// For a caller who reads nothing: waits until the connection's buffers hold what they can
// (what waits for the caller is over 16 KB and has stopped growing), 30 s at most. What
// waits then, or -1 when it cannot be asked.
int QueuedOnceFull(const Caller& caller) {
  const auto give_up = SteadyClock::now() + std::chrono::seconds(30);
  int queued = 0;
  int last = -1;
  while (SteadyClock::now() < give_up) {
    if (::ioctl(caller.fd(), FIONREAD, &queued) != 0) return -1;
    if (queued > 16 * 1024 && queued == last) break;
    last = queued;
    pollfd p{-1, 0, 0};
    ::poll(&p, 0, 200);  // between two looks at a count that only a full buffer stops
  }
  return queued;
}

// A caller who stops reading while the door sends a long text: the door never waits on the
// line, so the sysop's hang-up key (Alt-F2) ends the call at once, not after the peer's
// stall limit.
TEST(CallerGone, StoppingToReadLeavesTheSysopKeysWorking) {
  TempDir dir;
  WriteRemoteDoor(dir);
  ASSERT_EQ(::mkfifo(dir.File("keys").c_str(), 0600), 0);
  const int keys = ::open(dir.File("keys").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(keys, 0);
  std::string script = "!CAPT ON\r\n:Your name\r\n";
  for (int i = 0; i < 20000; ++i)
    script += "Line " + std::to_string(i) + " of a long text nobody reads any more.\r\n";
  script += ":Last question\r\n";
  dir.Write("POLLDOR.DAT", script);
  RunOptions options = DoorOptions(dir);
  options.env = {{"POLLDOR_KEYS", dir.File("keys")}};
  SocketCall started = StartOnSocket(options);
  SpawnedProgram& door = *started.door;
  Caller& caller = *started.caller;
  ASSERT_TRUE(caller.WaitFor("Your name")) << caller.seen;
  ASSERT_TRUE(caller.Send("Carol\r"));
  ASSERT_TRUE(caller.WaitFor("[N]onstop")) << caller.seen;
  ASSERT_TRUE(caller.Send("N"));
  // From here on nothing is read: wait until the socket's buffers hold what they can.
  ASSERT_GT(QueuedOnceFull(caller), 16 * 1024);
  const auto start = SteadyClock::now();
  ASSERT_EQ(::write(keys, "\x1b[1;3Q", 7), 7);  // Alt-F2
  const RunResult r = door.Finish();
  const auto took = SteadyClock::now() - start;
  ::close(keys);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The hang-up's own pauses take some seconds; the old wait on the line took thirty.
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("Carol"), std::string::npos);
}

// A caller who reads slower than the door writes (here: not at all until the connection's
// buffers are full, then everything) is sent every line, through the UART driver and the
// FOSSIL alike: the door's output waits for the caller instead of being dropped.
class SlowReaderTest : public ::testing::TestWithParam<bool> {};

TEST_P(SlowReaderTest, IsSentEveryLine) {
  TempDir dir;
  RemoteCall call;
  call.fossil = GetParam();
  WriteRemoteDoor(dir, call);
  constexpr int kLines = 20000;  // far more than the socket's buffers and the door's bound
  std::string script = "!CAPT ON\r\n";
  for (int i = 0; i < kLines; ++i)
    script += "Line " + std::to_string(i) + " of a long text read slowly.\r\n";
  script += ":Last question\r\n";
  dir.Write("POLLDOR.DAT", script);
  SocketCall started = StartOnSocket(DoorOptions(dir));
  SpawnedProgram& door = *started.door;
  Caller& caller = *started.caller;
  ASSERT_TRUE(caller.WaitFor("[N]onstop")) << caller.seen;
  ASSERT_TRUE(caller.Send("N"));
  ASSERT_GE(QueuedOnceFull(caller), 0);
  ASSERT_TRUE(caller.WaitFor("Last question", 60000))
      << caller.seen.substr(caller.seen.size() - std::min<std::size_t>(caller.seen.size(), 500));
  std::size_t at = 0;
  for (int i = 0; i < kLines; ++i) {
    const std::string line = "Line " + std::to_string(i) + " of a long text read slowly.\r\n";
    at = caller.seen.find(line, at);
    ASSERT_NE(at, std::string::npos) << "line " << i << " never arrived";
  }
  ASSERT_TRUE(caller.Send("Dave\r"));
  const RunResult r = door.Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("Dave"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SlowReaderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "Fossil" : "Uart");
                         });

// A caller on a slow line (here a socket with small buffers, read a little at a time) gets
// the end of the last text too: when the questionnaire ends, the door's last output keeps
// going for as long as the caller takes it.
class SlowLineEndTest : public ::testing::TestWithParam<bool> {};

TEST_P(SlowLineEndTest, GetsTheLastLineWhenTheDoorEnds) {
  TempDir dir;
  RemoteCall call;
  call.fossil = GetParam();
  WriteRemoteDoor(dir, call);
  std::string script;
  for (int i = 0; i < 1000; ++i)
    script += "Line " + std::to_string(i) + " of the last text of a questionnaire.\r\n";
  script += "The very last line.\r\n";
  dir.Write("POLLDOR.DAT", script);
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const int small = 4096;  // the system rounds it up to its least
  ASSERT_EQ(::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(::setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  RunOptions options = DoorOptions(dir);
  options.passFds = {{sv[1], 3}};
  SpawnedProgram door(PolldorBinary(), options);
  ::close(sv[1]);
  Caller caller(sv[0]);
  ASSERT_TRUE(caller.WaitFor("[N]onstop")) << caller.seen;
  ASSERT_TRUE(caller.Send("N"));
  // About 12 KB a second: what waits for the caller when the door ends takes seconds.
  std::string got;
  for (;;) {
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 20);  // the caller's pace, not a wait for the door
    char piece[256];
    const ssize_t n = ::recv(caller.fd(), piece, sizeof piece, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n > 0) got.append(piece, static_cast<std::size_t>(n));
    if (got.find("The very last line.") != std::string::npos) break;
  }
  EXPECT_NE(got.find("Line 999 of"), std::string::npos);
  EXPECT_NE(got.find("The very last line."), std::string::npos)
      << got.substr(got.size() - std::min<std::size_t>(got.size(), 300));
  const RunResult r = door.Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Drivers, SlowLineEndTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "Fossil" : "Uart");
                         });

// The door and its caller on one processor that a busy process keeps loaded: the caller
// types the answer while the door still sends the line before the question, and hangs up
// at once (so the door's next write finds the caller gone while the answer still waits to
// be read). Every run captures the answer and ends for the carrier, none waits for the
// inactivity limit.
TEST(BusyCore, TypeAheadAndAHangUpAreNeverLost) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int core = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) core = c;
  }
  ASSERT_GE(core, 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  // This thread, the doors it starts and the busy process all stay on that core.
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const pid_t busy = ::fork();
  if (busy == 0) {
    for (;;) {
    }
  }
  ASSERT_GT(busy, 0);

  constexpr int kRuns = 200;
  int lost = 0;
  for (int run = 0; run < kRuns; ++run) {
    TempDir dir;
    WriteRemoteDoor(dir);
    dir.Write("POLLDOR.DAT",
              "!CAPT ON\r\n"
              "A line the door sends before it asks.\r\n"
              ":Your answer\r\n"
              "Never reached by a caller who has gone.\r\n");
    RunOptions options = DoorOptions(dir);
    options.timeout = std::chrono::seconds(30);
    SocketCall started = StartOnSocket(options);
    SpawnedProgram& door = *started.door;
    Caller& caller = *started.caller;
    const bool asked = caller.WaitFor("A line the door sends", 20000);
    caller.Send("typed ahead\r");
    caller.Hangup();
    const RunResult r = door.Finish();
    const bool captured = dir.Read("POLLDOR.CAP").find("typed ahead") != std::string::npos;
    if (!asked || r.timedOut || r.exitCode != 0 || !captured) {
      ++lost;
      ADD_FAILURE() << "run " << run << (asked ? "" : ": never asked")
                    << (r.timedOut ? ": the door waited on" : "")
                    << (captured ? "" : ": the answer was lost") << "\n"
                    << dir.Read("POLLDOR.CAP") << "\n"
                    << r.out;
    }
  }
  ::kill(busy, SIGKILL);
  ::waitpid(busy, nullptr, 0);
  ::sched_setaffinity(0, sizeof allowed, &allowed);
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace polldor::test
