// How a remote call starts and ends on the door's own terms: a port the door has no line for,
// the FOSSIL stand-in without a setting of its own, the pacing of the local screen, and the
// signals a sysop's session can send.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/remote_door.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

// Every COM port's line is the socket handed over as descriptor 3, so a door that picks the
// wrong port still reaches the caller and shows it.
const std::string kEveryPortIsTheSocket = [] {
  std::string ini = "[LINES]\r\n";
  for (int i = 1; i <= 8; ++i)
    ini += "COM" + std::to_string(i) + "=fd:3\r\n";
  return ini;
}();

struct Door {
  std::unique_ptr<SpawnedProgram> program;
  std::unique_ptr<Caller> caller;
};

Door StartDoor(const TempDir& dir, std::vector<std::string> args) {
  Door door;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return door;
  RunOptions options;
  options.args = std::move(args);
  options.cwd = dir.path();
  options.passFds = {{sv[1], 3}};
  options.timeout = std::chrono::seconds(30);
  door.program = std::make_unique<SpawnedProgram>(PolldorBinary(), options);
  ::close(sv[1]);
  door.caller = std::make_unique<Caller>(sv[0]);
  return door;
}

TEST(RemoteStart, APortWithoutALineFailsTheStart) {
  struct Case {
    int port;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {0, {}, "\xFE No line for the door file's port 0 (COM1 to COM8)"},
      {9, {}, "\xFE No line for the door file's port 9 (COM1 to COM8)"},
      {1, {"/Hxyz"}, "Bad hand-over connection: /HXYZ"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    RemoteCall call;
    call.port = c.port;
    WriteRemoteDoor(dir, call, kEveryPortIsTheSocket);
    dir.Write("POLLDOR.DAT", "!CAPT ON\r\nNot for this caller.\r\n");
    const std::string door_file = dir.Read("SFDOORS.DAT");
    Door door = StartDoor(dir, c.args);
    ASSERT_TRUE(door.program);
    door.caller->Drain(500);
    const RunResult r = door.program->Finish();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << c.message << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(door.caller->seen.find("Not for this caller."), std::string::npos)
        << c.message << ": another port's line was used";
    EXPECT_EQ(dir.Read("SFDOORS.DAT"), door_file);
  }
}

// A connection handed over is the caller's line whatever port the door file names.
TEST(RemoteStart, AHandedOverConnectionServesAnyPort) {
  TempDir dir;
  RemoteCall call;
  call.port = 0;
  WriteRemoteDoor(dir, call);
  dir.Write("POLLDOR.DAT", "Over the socket.\r\n");
  Door door = StartDoor(dir, {"/H3"});
  ASSERT_TRUE(door.program);
  EXPECT_TRUE(door.caller->WaitFor("Over the socket.")) << door.caller->seen;
  const RunResult r = door.program->Finish();
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST(RemoteStart, FossilYesFindsTheDriverWithoutFurtherSettings) {
  TempDir dir;
  WriteRemoteDoor(dir);
  dir.Write("POLLDOR.INI", "[CONFIGURATION]\r\nVERSION=1.0a\r\nFOSSIL=Yes\r\n");
  dir.Write("POLLDOR.DAT", "Through the driver.\r\n");
  Door door = StartDoor(dir, {"/H3"});
  ASSERT_TRUE(door.program);
  EXPECT_TRUE(door.caller->WaitFor("Through the driver.")) << door.caller->seen;
  const RunResult r = door.program->Finish();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("\xFE Fossil Driver Detected"), std::string::npos) << r.out;
}

// A speed of 1 bps (a mis-shifted door file) paces the local screen as a 300 bps line: 32 ms
// a character, so a short text is shown in well under a minute instead of ten.
TEST(RemoteStart, PacingStopsAtTheSlowestLine) {
  TempDir dir;
  RemoteCall call;
  call.baud = 1;
  WriteRemoteDoor(dir, call);
  dir.Write("POLLDOR.DAT", "Sixty characters of text to show at the pace of the line...\r\n");
  Door door = StartDoor(dir, {"/H3"});
  ASSERT_TRUE(door.program);
  const auto start = SteadyClock::now();
  EXPECT_TRUE(door.caller->WaitClose(30000));
  const RunResult r = door.program->Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(25));
}

// Ctrl-C or Ctrl-\ in the BBS's session reaches the door as SIGINT or SIGQUIT: the call ends
// as for a hang-up, with the capture block and the door file written.
TEST(RemoteStart, InterruptAndQuitEndTheCallInOrder) {
  for (int sig : {SIGINT, SIGQUIT}) {
    TempDir dir;
    WriteRemoteDoor(dir);
    dir.Write("POLLDOR.DAT",
              "!CAPT ON\r\n"
              ":First answer\r\n"
              "!ADDT 5\r\n"
              ":Second answer\r\n");
    Door door = StartDoor(dir, {"/H3"});
    ASSERT_TRUE(door.program);
    ASSERT_TRUE(door.caller->WaitFor("First answer")) << door.caller->seen;
    door.caller->Send("kept\r");
    ASSERT_TRUE(door.caller->WaitFor("Second answer")) << door.caller->seen;
    ASSERT_EQ(::kill(door.program->pid(), sig), 0);
    const RunResult r = door.program->Finish();
    EXPECT_EQ(r.signal, 0) << strsignal(sig);
    EXPECT_EQ(r.exitCode, 0) << strsignal(sig) << r.out;
    EXPECT_NE(r.out.find("\xFE Exiting to BBS"), std::string::npos) << r.out;
    EXPECT_NE(dir.Read("POLLDOR.CAP").find("kept"), std::string::npos) << strsignal(sig);
    // The five minutes given are written back: the door file was saved.
    EXPECT_NE(r.out.find("\xFE Saving "), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace polldor::test
