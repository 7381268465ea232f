// The caller's line handed over in other ways, and under load: standard input and output
// (/HSTDIO) on a socket, and a caller who types far ahead of a busy door.

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/line/stream_backend.h"

#include "tests/e2e/remote_door.h"
#include "tests/support/door_call.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

// Starts the door with the caller's end of a socket pair as the descriptors in `as`.
std::unique_ptr<SpawnedProgram> StartDoor(const TempDir& dir, const std::string& option,
                                          std::vector<int> as, std::unique_ptr<Caller>& caller) {
  RunOptions options;
  options.args = {option};
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(60);
  DoorCall call = StartDoorCall(options, as);
  caller = std::move(call.caller);
  return std::move(call.door);
}

TEST(RemoteLine, StandardInputAndOutputAreTheCallersLine) {
  TempDir dir;
  WriteRemoteDoor(dir);
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            "On the standard line.\r\n"
            ":Say something\r\n");
  std::unique_ptr<Caller> caller;
  auto door = StartDoor(dir, "/HSTDIO", {0, 1}, caller);
  ASSERT_TRUE(door);
  ASSERT_TRUE(caller->WaitFor("Say something")) << caller->seen;
  caller->Send("Hello there\r");
  EXPECT_TRUE(caller->WaitClose());
  const RunResult r = door->Finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;

  const std::string& seen = caller->seen;
  EXPECT_NE(seen.find("On the standard line.\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Hello there"), std::string::npos) << seen;
  // The console is headless and off both standard streams: some boards show the door's
  // standard error to the caller.
  for (const char* console_only : {"Loading", "Exiting to BBS"}) {
    EXPECT_EQ(seen.find(console_only), std::string::npos) << console_only << " in " << seen;
    EXPECT_EQ(r.err.find(console_only), std::string::npos) << console_only << " in " << r.err;
  }
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("Hello there"), std::string::npos);
}

// A program run under /HSTDIO neither writes to the caller nor reads the caller's keys: its
// input is empty and its output is the console's, on standard error.
TEST(RemoteLine, AProgramRunOnTheStandardLineKeepsOffIt) {
  TempDir dir;
  WriteRemoteDoor(dir);
  dir.Write("PEEK.BAT",
            "echo child-writes-here\n"
            "echo child-errors-here >&2\n"
            "got=$(timeout 5 head -c 6)\n"
            "echo \"child-read:[$got]\"\n"
            "exit 7\n");
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            "Hello.\r\n"
            "!EXEC PEEK.BAT\r\n"
            ":Your name\r\n");
  std::unique_ptr<Caller> caller;
  auto door = StartDoor(dir, "/HSTDIO", {0, 1}, caller);
  ASSERT_TRUE(door);
  ASSERT_TRUE(caller->WaitFor("Hello.")) << caller->seen;
  // Typed ahead while the program runs: the door's answer, not the program's input.
  ASSERT_TRUE(caller->Send("Carol\r"));
  EXPECT_TRUE(caller->WaitClose(20000));
  const RunResult r = door->Finish();
  EXPECT_EQ(r.exitCode, 7) << r.err;

  for (const char* line : {"child-writes-here", "child-errors-here", "child-read"}) {
    EXPECT_EQ(caller->seen.find(line), std::string::npos) << line << " in " << caller->seen;
  }
  EXPECT_NE(r.err.find("child-writes-here"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("child-errors-here"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("child-read:[]"), std::string::npos) << r.err;
  EXPECT_NE(caller->seen.find("Your name"), std::string::npos) << caller->seen;
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("Carol"), std::string::npos) << dir.Read("POLLDOR.CAP");
}

// Nobody calls a listening door, and the sysop gives up from the console.
TEST(RemoteLine, TheSysopGivesUpWaitingForACaller) {
  for (const char* key : {"\x1b", "\x03", "\x1b[1;3Q"}) {  // Esc, Ctrl-C, Alt-F2
    TempDir dir;
    WriteRemoteDoor(dir);
    dir.Write("POLLDOR.DAT", "Never shown.\r\n");
    dir.Write("keys", key);
    RunOptions options;
    options.args = {"/HLISTEN:0"};
    options.cwd = dir.path();
    options.env = {{"POLLDOR_KEYS", dir.path() + "/keys"}};
    const RunResult r = RunProgram(PolldorBinary(), options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("\xFE Waiting for a caller on 127.0.0.1:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Never shown."), std::string::npos) << r.out;
  }
}

// A telnet client that opens a subnegotiation and never ends it, with more in it than any
// buffer holds: none of it is an answer, and what the caller types after a pause is.
TEST(RemoteLine, AnUnendedTelnetSubnegotiationIsNoAnswer) {
  TempDir dir;
  WriteRemoteDoor(dir, {}, "[LINES]\r\nTELNET=Yes\r\n");
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            ":Your answer\r\n"
            "Thank you.\r\n");
  std::unique_ptr<Caller> caller;
  auto door = StartDoor(dir, "/H3", {3}, caller);
  ASSERT_TRUE(door);
  ASSERT_TRUE(caller->WaitFor("Your answer")) << caller->seen;
  std::string junk = "\xff\xfa\x18";
  for (int i = 0; i < 5000; ++i)
    junk += "junk line\r";
  ASSERT_TRUE(caller->Send(junk, 30000));
  // Until the door has taken all of it from the socket, then a pause as a person makes.
  const auto give_up = SteadyClock::now() + std::chrono::seconds(30);
  int unread = 1;
  while (SteadyClock::now() < give_up && ::ioctl(caller->fd(), SIOCOUTQ, &unread) == 0 &&
         unread > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(unread, 0);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(2 * platform::StreamBackend::kSubnegotiationQuietMs));
  ASSERT_TRUE(caller->Send("Yes I do\r"));
  ASSERT_TRUE(caller->WaitFor("Thank you.")) << caller->seen.substr(0, 2000);
  EXPECT_TRUE(caller->WaitClose());
  const RunResult r = door->Finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;

  EXPECT_EQ(caller->seen.find("junk"), std::string::npos) << caller->seen.substr(0, 2000);
  const std::string capture = dir.Read("POLLDOR.CAP");
  EXPECT_EQ(capture.find("junk"), std::string::npos) << capture.substr(0, 2000);
  EXPECT_NE(capture.find("Yes I do\r\n"), std::string::npos) << capture.substr(0, 2000);
}

// A caller who types every answer at once, at the first question: far more than the door's
// input buffer holds, while the door echoes and captures one line after the other. Flow
// control (and the socket behind it) must hold the caller back; every answer arrives whole
// and in order.
class RemoteFloodTest : public ::testing::TestWithParam<bool> {};

TEST_P(RemoteFloodTest, TypingFarAheadOfABusyDoorLosesNothing) {
  TempDir dir;
  RemoteCall call;
  call.xonXoff = GetParam();
  WriteRemoteDoor(dir, call);
  constexpr int kQuestions = 60;
  std::string script = "!CAPT ON\r\n";
  std::string answers;
  for (int i = 0; i < kQuestions; ++i) {
    const std::string n = std::to_string(100 + i);
    script += ":Question " + n + "\r\n";
    answers += "answer " + n + " abcdefghijklmnopqrstuvwxyz 0123456789\r";
  }
  script += "All answered.\r\n";
  dir.Write("POLLDOR.DAT", script);
  ASSERT_GT(answers.size(), 2048u);

  std::unique_ptr<Caller> caller;
  auto door = StartDoor(dir, "/H3", {3}, caller);
  ASSERT_TRUE(door);
  ASSERT_TRUE(caller->WaitFor("Question 100")) << caller->seen;
  ASSERT_TRUE(caller->Send(answers, 30000));
  ASSERT_TRUE(caller->WaitFor("All answered.", 40000))
      << caller->seen.substr(caller->seen.size() > 3000 ? caller->seen.size() - 3000 : 0);
  EXPECT_TRUE(caller->WaitClose());
  const RunResult r = door->Finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;

  const std::vector<std::string> capture = DosLines(dir.Read("POLLDOR.CAP"));
  std::vector<std::string> got;
  for (const std::string& line : capture) {
    const std::size_t at = line.find("answer ");
    if (at != std::string::npos) got.push_back(line.substr(at));
  }
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kQuestions)) << dir.Read("POLLDOR.CAP");
  for (int i = 0; i < kQuestions; ++i) {
    EXPECT_EQ(got[static_cast<std::size_t>(i)],
              "answer " + std::to_string(100 + i) + " abcdefghijklmnopqrstuvwxyz 0123456789");
  }
}

INSTANTIATE_TEST_SUITE_P(Flow, RemoteFloodTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& flow) {
                           return flow.param ? "XonXoff" : "RtsCts";
                         });

}  // namespace
}  // namespace polldor::test
