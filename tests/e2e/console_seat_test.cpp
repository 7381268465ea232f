// Who sits at the door's terminal: the door run as boards run it, with the caller on its
// standard input and output, must give the caller neither the sysop's screen nor the
// sysop's keys; and the console's copy of the call never holds the call up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>

#include "tests/e2e/remote_door.h"
#include "tests/support/door_call.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

// DOOR32.SYS as boards that run doors on the caller's pseudo-terminal write it: connection
// type 0 (local), and still a descriptor on line 2.
std::string LocalDoor32(int handle) {
  return "0\r\n" + std::to_string(handle) +
         "\r\n0\r\nPty BBS 2.0\r\n4\r\nPat Pty\r\npat\r\n30\r\n60\r\n1\r\n2\r\n";
}

std::string DoorSys() {
  std::string text =
      "COM0:\n0\n8\n2\n0\nY\nY\nY\nY\nSam Sys\nTown\n555\n556\npw\n20\n3\n"
      "01/01/93\n1800\n30\nGR\n";
  for (int n = 21; n <= 52; ++n)
    text += "0\n";
  return text;
}

// True once the child has ended (it is left to be reaped), false after `ms`. Its output is
// not read meanwhile.
bool EndsWithin(pid_t pid, int ms) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
  while (SteadyClock::now() < deadline) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    ::usleep(20000);
  }
  return false;
}

class PtyDoor {
 public:
  // The door on a new pseudo-terminal as its standard input and output, started in `dir`
  // with `args`; the terminal renderer is not ruled out by the environment.
  PtyDoor(const TempDir& dir, std::vector<std::string> args, std::vector<std::pair<int, int>> fds) {
    std::string slave_name;
    master_ = OpenPtyMaster(slave_name);
    const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    RunOptions options;
    options.args = std::move(args);
    options.cwd = dir.path();
    options.env = {{"POLLDOR_CONSOLE", ""}, {"TERM", "xterm"}};
    options.passFds = std::move(fds);
    options.passFds.emplace_back(slave, 0);
    options.passFds.emplace_back(slave, 1);
    options.timeout = std::chrono::seconds(60);
    door = std::make_unique<SpawnedProgram>(PolldorBinary(), options);
    ::close(slave);
    caller = std::make_unique<Caller>(master_);
  }

  std::unique_ptr<SpawnedProgram> door;
  std::unique_ptr<Caller> caller;

 private:
  int master_ = -1;
};

// Everything a caller's terminal sends that the sysop's console would take for a hot key:
// Alt-D (shell), F1 (help), F2 (security), F5 (frame), F7 (time), Alt-F2 (hang-up).
const std::string kSysopishKeys =
    "\x1b"
    "d\x1bOP\x1bOQ\x1b[15~\x1b[18~\x1b[1;3Q";

void ExpectNoSysopConsole(const std::string& seen) {
  for (const char* sysop_only :
       {"Dropped to Dos", "ORBA Shell", "Alt C - Enter", "New Security Level", "Disconnecting",
        "Local log-on", "\x1b[?1049h", "Loading"}) {
    EXPECT_EQ(seen.find(sysop_only), std::string::npos) << sysop_only << " in " << seen;
  }
}

TEST(ConsoleSeat, ALocalDoor32NamingAConnectionPutsTheCallerOnStandardIo) {
  TempDir dir;
  dir.Write("POLLDOR.INI", "[CONFIGURATION]\r\nVERSION=1.0a\r\nTRANSCRIPT=node.trn\r\n");
  dir.Write("door32.sys", LocalDoor32(5));
  dir.Write("DOOR.SYS", DoorSys());
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            "Hello, \x16, level \x19 before.\r\n"
            ":One\r\n"
            ":Two\r\n"
            ":Three\r\n"
            ":Four\r\n"
            "Level \x19 after.\r\n");
  // The board's own socket, inherited open: not the caller's line.
  int board[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, board), 0);
  PtyDoor pty(dir, {}, {{board[1], 5}});
  ::close(board[1]);
  Caller& caller = *pty.caller;

  ASSERT_TRUE(caller.WaitFor("One", 30000)) << caller.seen;
  EXPECT_NE(caller.seen.find("Hello, Pat Pty, level 30 before."), std::string::npos) << caller.seen;
  ASSERT_TRUE(caller.Send(kSysopishKeys));
  // Whatever the keys did (terminal keys answer nothing; ESC d is Escape and a letter), a
  // word and Enter take the caller to the end.
  for (int i = 0; i < 8 && caller.seen.find("after.") == std::string::npos; ++i) {
    caller.Send("x\r");
    caller.WaitFor("after.", 5000);
  }
  ASSERT_TRUE(caller.WaitFor("Level 30 after.", 30000)) << caller.seen;
  const RunResult r = pty.door->Finish();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectNoSysopConsole(caller.seen);
  EXPECT_EQ(r.err, "") << "standard error may reach the caller too";
  char byte;
  EXPECT_LE(::read(board[0], &byte, 1), 0) << "nothing went to the board's socket";
  ::close(board[0]);

  // The sysop reads the call in the transcript beside the call log.
  const std::string transcript = dir.Read("node.trn");
  for (const std::string& line : std::vector<std::string>{
           "Drop files here: taking door32.sys, not DOOR.SYS",
           "Loading " + dir.path() + "/door32.sys", "door32.sys says local but names connection 5",
           "Level 30 after.", "Exiting to BBS"}) {
    EXPECT_NE(transcript.find(line), std::string::npos) << line << " in " << transcript;
  }
  EXPECT_EQ(dir.Read("DOOR.SYS"), DoorSys()) << "not the file taken";
}

TEST(ConsoleSeat, OptionHMakesTheCallRemoteBesideALocalDropFile) {
  TempDir dir;
  dir.Write("POLLDOR.INI", "[CONFIGURATION]\r\nVERSION=1.0a\r\n");
  dir.Write("DOOR.SYS", DoorSys());  // COM0: a local call by the file's word
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            ":Say something\r\n");
  PtyDoor pty(dir, {"-HSTDIO"}, {});
  Caller& caller = *pty.caller;
  ASSERT_TRUE(caller.WaitFor("Say something", 30000)) << caller.seen;
  ASSERT_TRUE(caller.Send(kSysopishKeys + "\rHello\r"));
  const RunResult r = pty.door->Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ExpectNoSysopConsole(caller.seen);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Read("DOOR.SYS"), DoorSys()) << "nothing it writes back changed";
}

// With the caller on standard I/O a start that fails still tells the sysop why, on
// standard error, and nothing else ever goes there or to standard output.
TEST(ConsoleSeat, AFailedStartOnStandardIoIsReportedOnStandardError) {
  TempDir dir;  // no POLLDOR.INI
  const RunResult r = RunPolldor({"-HSTDIO"}, dir.path(), {}, "x\r");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("POLLDOR.INI configuration file missing!\n"), std::string::npos) << r.err;
}

// A socket door whose console is the sysop's keeps the hot keys; the shell wants SHELL=Yes.
TEST(ConsoleSeat, TheShellKeyOfARemoteCallNeedsTheSetting) {
  struct Case {
    const char* ini;
    bool shell;
  };
  for (const Case& c :
       {Case{"", false}, Case{"SHELL=No\r\n", false}, Case{"SHELL=Yes\r\n", true}}) {
    TempDir dir;
    WriteRemoteDoor(dir, {}, c.ini);
    dir.Write("POLLDOR.DAT", "!CAPT ON\r\n:Your name\r\n");
    dir.Write("keys",
              "\x1b"
              "d");
    RunOptions options;
    options.args = {"/H3"};
    options.cwd = dir.path();
    options.env = {{"POLLDOR_KEYS", dir.File("keys")}};
    options.timeout = std::chrono::seconds(30);
    DoorCall call = StartDoorCall(options);
    ASSERT_TRUE(call.door);
    ASSERT_TRUE(call.caller->WaitFor("Your name")) << call.caller->seen;
    if (c.shell) {
      ASSERT_TRUE(call.caller->WaitFor("Your Sysop is Back.")) << call.caller->seen;
    }
    ASSERT_TRUE(call.door->WaitForOutput(c.shell ? "Your Sysop is Back." : "The shell is off",
                                         std::chrono::seconds(20)))
        << c.ini << call.door->OutputSoFar();
    call.caller->Send("Carol\r");
    EXPECT_TRUE(call.caller->WaitClose(20000));
    const RunResult r = call.door->Finish();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(call.caller->seen.find("Dropped to Dos") != std::string::npos, c.shell) << c.ini;
  }
}

// A headless door whose standard output is a pipe nobody reads: the call goes on, and a
// hang-up or SIGTERM still ends it.
TEST(ConsoleSeat, AConsoleCopyNobodyReadsNeverHoldsTheCallUp) {
  for (const bool by_signal : {false, true}) {
    TempDir dir;
    WriteRemoteDoor(dir);
    std::string script = "!CAPT ON\r\n";
    for (int i = 0; i < 4000; ++i)
      script +=
          "A line of text that fills the console's pipe, number " + std::to_string(i) + "\r\n";
    script += "END OF TEXT\r\n:Your name\r\n";
    dir.Write("POLLDOR.DAT", script);
    RunOptions options;
    options.args = {"/H3"};
    options.cwd = dir.path();
    options.timeout = std::chrono::seconds(120);
    DoorCall call = StartDoorCall(options);
    ASSERT_TRUE(call.door);
    Caller& caller = *call.caller;
    ASSERT_TRUE(caller.WaitFor("[N]onstop", 30000)) << caller.seen;
    caller.Send("N");
    ASSERT_TRUE(caller.WaitFor("Your name", 60000))
        << caller.seen.substr(caller.seen.size() > 200 ? caller.seen.size() - 200 : 0);
    if (by_signal) {
      ::kill(call.door->pid(), SIGTERM);
    } else {
      caller.Hangup();
    }
    EXPECT_TRUE(EndsWithin(call.door->pid(), 30000)) << (by_signal ? "SIGTERM" : "hang-up");
    const RunResult r = call.door->Finish();
    EXPECT_FALSE(r.timedOut);
  }
}

}  // namespace
}  // namespace polldor::test
