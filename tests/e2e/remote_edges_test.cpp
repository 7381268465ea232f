// A caller's line at its edges: a hang-up right behind the last keys, flow control that the
// caller holds, and waits that must give way when the call ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/remote_door.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

struct Door {
  std::unique_ptr<SpawnedProgram> program;
  std::unique_ptr<Caller> caller;
};

// The door with the caller on the far end of a socket pair, handed over as descriptor 3 (or
// as standard input and output with /HSTDIO).
Door StartDoor(const TempDir& dir, const std::string& option = "/H3", const EnvList& env = {}) {
  Door door;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return door;
  RunOptions options;
  options.args = {option};
  options.cwd = dir.path();
  options.env = env;
  if (option == "/HSTDIO") {
    options.passFds = {{sv[1], 0}, {sv[1], 1}};
  } else {
    options.passFds = {{sv[1], 3}};
  }
  options.timeout = std::chrono::seconds(60);
  door.program = std::make_unique<SpawnedProgram>(PolldorBinary(), options);
  ::close(sv[1]);
  door.caller = std::make_unique<Caller>(sv[0]);
  return door;
}

enum class Road { kUart, kFossil, kStdio };

std::string RoadName(const ::testing::TestParamInfo<Road>& road) {
  switch (road.param) {
    case Road::kUart:
      return "Uart";
    case Road::kFossil:
      return "Fossil";
    case Road::kStdio:
      return "Stdio";
  }
  return "";
}

class HangupAfterAnswerTest : public ::testing::TestWithParam<Road> {};

// The connection's end arrives right behind the answer's Enter; the answer is captured whole.
TEST_P(HangupAfterAnswerTest, TheLastAnswerBeforeAHangUpIsCaptured) {
  for (int run = 0; run < 5; ++run) {
    TempDir dir;
    RemoteCall call;
    call.fossil = GetParam() == Road::kFossil;
    WriteRemoteDoor(dir, call);
    dir.Write("POLLDOR.DAT",
              "!CAPT ON\r\n"
              ":First question\r\n"
              ":Last question\r\n"
              "Never reached by a caller who has gone.\r\n");
    Door door = StartDoor(dir, GetParam() == Road::kStdio ? "/HSTDIO" : "/H3");
    ASSERT_TRUE(door.program);
    ASSERT_TRUE(door.caller->WaitFor("First question")) << door.caller->seen;
    door.caller->Send("first answer\r");
    ASSERT_TRUE(door.caller->WaitFor("Last question")) << door.caller->seen;
    door.caller->Send("the last answer\r");
    door.caller->Hangup();
    const RunResult r = door.program->Finish();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string capture = dir.Read("POLLDOR.CAP");
    EXPECT_NE(capture.find("first answer"), std::string::npos) << "run " << run << "\n" << capture;
    EXPECT_NE(capture.find("the last answer"), std::string::npos) << "run " << run << "\n"
                                                                  << capture;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, HangupAfterAnswerTest,
                         ::testing::Values(Road::kUart, Road::kFossil, Road::kStdio), RoadName);

// A caller who stopped the door's output with XOFF (Ctrl-S) and then goes: however much text
// waits for an XON that never comes, the call ends at once, in order.
enum class Ending { kHangUp, kSighup, kSigterm, kAltF2 };

class HeldOutputTest : public ::testing::TestWithParam<Ending> {};

TEST_P(HeldOutputTest, OutputHeldByXoffGivesWayToTheEndOfTheCall) {
  TempDir dir;
  WriteRemoteDoor(dir);
  ASSERT_EQ(::mkfifo(dir.File("keys").c_str(), 0600), 0);
  const int keys = ::open(dir.File("keys").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(keys, 0);
  std::string script =
      "!CAPT ON\r\n"
      "!ADDT 5\r\n"
      ":Your name\r\n";
  for (int i = 0; i < 200; ++i)
    script += "Line " + std::to_string(i) + " of a long text the caller has stopped.\r\n";
  script += ":Never asked\r\n";
  dir.Write("POLLDOR.DAT", script);
  Door door = StartDoor(dir, "/H3", {{"POLLDOR_KEYS", dir.File("keys")}});
  ASSERT_TRUE(door.program);
  ASSERT_TRUE(door.caller->WaitFor("Your name")) << door.caller->seen;
  door.caller->Send(
      "\x13"
      "Carol\r");            // Ctrl-S, then the answer
  door.caller->Drain(1000);  // the door fills its output buffer and waits
  ASSERT_EQ(door.caller->seen.find("Line 0 "), std::string::npos) << "the XOFF was ignored";

  const auto start = SteadyClock::now();
  switch (GetParam()) {
    case Ending::kHangUp:
      door.caller->Hangup();
      break;
    case Ending::kSighup:
      ::kill(door.program->pid(), SIGHUP);
      break;
    case Ending::kSigterm:
      ::kill(door.program->pid(), SIGTERM);
      break;
    case Ending::kAltF2:
      ASSERT_EQ(::write(keys, "\x1b[1;3Q", 7), 7);
      break;
  }
  const RunResult r = door.program->Finish();
  const auto took = SteadyClock::now() - start;
  ::close(keys);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // A held text waited ten seconds before it gave way; the sysop's hang-up pauses seven of
  // its own, so under load it may take eight or nine: seventeen would be the old wait.
  EXPECT_LT(took, std::chrono::seconds(GetParam() == Ending::kAltF2 ? 14 : 5));
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("Carol"), std::string::npos);
  EXPECT_NE(r.out.find("\xFE Saving "), std::string::npos) << "the door file is written back";
  EXPECT_EQ(r.out.find("Never asked"), std::string::npos);
}

std::string EndingName(const ::testing::TestParamInfo<Ending>& ending) {
  static const char* const kNames[] = {"HangUp", "Sighup", "Sigterm", "AltF2"};
  return kNames[static_cast<int>(ending.param)];
}

INSTANTIATE_TEST_SUITE_P(Endings, HeldOutputTest,
                         ::testing::Values(Ending::kHangUp, Ending::kSighup, Ending::kSigterm,
                                           Ending::kAltF2),
                         EndingName);

// Answers to every question at once, far more than the door's input buffer holds.
std::string ManyQuestions(int count, std::string& answers) {
  std::string script = "!CAPT ON\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(100 + i);
    script += ":Question " + n + "\r\n";
    answers += "answer " + n + " abcdefghijklmnopqrstuvwxyz 0123456789\r";
  }
  return script + "All answered.\r\n";
}

void ExpectEveryAnswer(const TempDir& dir, int count) {
  std::vector<std::string> got;
  for (const std::string& line : DosLines(dir.Read("POLLDOR.CAP"))) {
    const std::size_t at = line.find("answer ");
    if (at != std::string::npos) got.push_back(line.substr(at));
  }
  ASSERT_EQ(got.size(), static_cast<std::size_t>(count)) << dir.Read("POLLDOR.CAP");
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(got[static_cast<std::size_t>(i)],
              "answer " + std::to_string(100 + i) + " abcdefghijklmnopqrstuvwxyz 0123456789");
  }
}

// Ctrl-S, a paste beyond the input buffer, Ctrl-Q: the XON behind the paste reaches the door
// while the paste waits, so the door's output resumes and the run goes on.
TEST(FlowControl, AnXonBehindAPasteIsSeen) {
  TempDir dir;
  WriteRemoteDoor(dir);
  constexpr int kQuestions = 60;
  std::string answers;
  dir.Write("POLLDOR.DAT", ManyQuestions(kQuestions, answers));
  ASSERT_GT(answers.size(), 2048u);
  Door door = StartDoor(dir);
  ASSERT_TRUE(door.program);
  ASSERT_TRUE(door.caller->WaitFor("Question 100")) << door.caller->seen;
  ASSERT_TRUE(door.caller->Send("\x13" + answers + "\x11", 30000));
  EXPECT_TRUE(door.caller->WaitFor("All answered.", 40000)) << door.caller->seen.substr(
      door.caller->seen.size() > 2000 ? door.caller->seen.size() - 2000 : 0);
  EXPECT_TRUE(door.caller->WaitClose());
  const RunResult r = door.program->Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ExpectEveryAnswer(dir, kQuestions);
}

// A pseudo-terminal pair as COM1: a serial device path whose modem-control calls fail, as on
// a USB adapter without them. RTS cannot be dropped, so the line holds the fast sender back.
class DeviceWithoutModemLinesTest : public ::testing::TestWithParam<bool> {};

TEST_P(DeviceWithoutModemLinesTest, ThirtyAnswersAtOnceAreAllCaptured) {
  std::string slave;
  const int master = OpenPtyMaster(slave);
  ASSERT_GE(master, 0);
  TempDir dir;
  RemoteCall call;
  call.xonXoff = GetParam();
  WriteRemoteDoor(dir, call, "[LINES]\r\nCOM1=" + slave + "\r\n");
  constexpr int kQuestions = 30;
  std::string answers;
  dir.Write("POLLDOR.DAT", ManyQuestions(kQuestions, answers));
  RunOptions options;
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(60);
  SpawnedProgram program(PolldorBinary(), options);
  Caller caller(master);
  ASSERT_TRUE(caller.WaitFor("Question 100")) << caller.seen;
  ASSERT_TRUE(caller.Send(answers, 30000));
  EXPECT_TRUE(caller.WaitFor("All answered.", 40000))
      << caller.seen.substr(caller.seen.size() > 2000 ? caller.seen.size() - 2000 : 0);
  const RunResult r = program.Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  ExpectEveryAnswer(dir, kQuestions);
}

INSTANTIATE_TEST_SUITE_P(Flow, DeviceWithoutModemLinesTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& flow) {
                           return flow.param ? "XonXoff" : "RtsCts";
                         });

// A serial device: the door asks the terminal driver to mark parity and framing errors and
// breaks while it holds the line (so they reach the UART's line status), and the caller's
// answer still arrives as typed; at exit the device's settings are as the BBS left them.
TEST(SerialDevice, LineErrorsAreMarkedWhileTheDoorHoldsTheLine) {
  std::string slave;
  const int master = OpenPtyMaster(slave);
  ASSERT_GE(master, 0);
  const int watch = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(watch, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(watch, &before), 0);
  TempDir dir;
  WriteRemoteDoor(dir, RemoteCall{}, "[LINES]\r\nCOM1=" + slave + "\r\n");
  dir.Write("POLLDOR.DAT", "!CAPT ON\r\n:Your town\r\nThank you.\r\n");
  RunOptions options;
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(60);
  SpawnedProgram program(PolldorBinary(), options);
  Caller caller(master);
  ASSERT_TRUE(caller.WaitFor("Your town")) << caller.seen;
  termios held{};
  ASSERT_EQ(::tcgetattr(watch, &held), 0);
  EXPECT_EQ(held.c_iflag & (INPCK | PARMRK), static_cast<tcflag_t>(INPCK | PARMRK));
  EXPECT_EQ(held.c_iflag & (IGNPAR | IGNBRK | BRKINT | ISTRIP), 0u);
  ASSERT_TRUE(caller.Send("Springfield\r"));
  EXPECT_TRUE(caller.WaitFor("Thank you.")) << caller.seen;
  const RunResult r = program.Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("Springfield"), std::string::npos)
      << dir.Read("POLLDOR.CAP");
  termios after{};
  ASSERT_EQ(::tcgetattr(watch, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  ::close(watch);
}

// The `pty` back end: the caller is whoever opens the slave the door names on its console.
// Closing the master throws away what the caller has not read, so a caller who reads
// slowly lost the echo of the last answer and the closing lines.
TEST(PtyCaller, ACallerWhoReadsSlowlyStillReceivesTheLastLine) {
  TempDir dir;
  WriteRemoteDoor(dir, RemoteCall{}, "[LINES]\r\nCOM1=pty\r\n");
  dir.Write("POLLDOR.DAT", "!CAPT ON\r\n:Your last answer\r\nThat was the last line.\r\n");
  RunOptions options;
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(60);
  SpawnedProgram program(PolldorBinary(), options);
  const std::string waiting = "Waiting for a caller on ";
  ASSERT_TRUE(program.WaitForOutput(waiting, std::chrono::seconds(20))) << program.OutputSoFar();
  ASSERT_TRUE(program.WaitForOutput("\n", std::chrono::seconds(5)));
  const std::string& out = program.OutputSoFar();
  const std::size_t at = out.find(waiting) + waiting.size();
  const std::string slave = out.substr(at, out.find_first_of(" \r\n", at) - at);
  Caller caller(::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(caller.fd(), 0) << slave;
  ASSERT_TRUE(caller.WaitFor("Your last answer")) << caller.seen;
  ASSERT_TRUE(caller.Send("slowly read\r"));
  // Away while the door ends, then a few bytes at a time.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (caller.seen.find("That was the last line.") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{caller.fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[16];
    const ssize_t n = ::read(caller.fd(), buf, sizeof buf);
    if (n <= 0) break;  // EIO: the door closed the line
    caller.seen.append(buf, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(caller.seen.find("slowly read"), std::string::npos) << caller.seen;
  EXPECT_NE(caller.seen.find("That was the last line."), std::string::npos) << caller.seen;
  caller.Hangup();
  const RunResult r = program.Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("slowly read"), std::string::npos);
}

}  // namespace
}  // namespace polldor::test
