// A call as today's Linux boards make it: what the caller typed before the door took the
// line, telnet on a socket the board hands over, and the call log the sysop reads after.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/remote_door.h"
#include "tests/support/run_program.h"
#include "tests/support/tcp_pair.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

struct Door {
  std::unique_ptr<SpawnedProgram> program;
  std::unique_ptr<Caller> caller;
};

// The door with descriptor 3 as the caller's connection; `early` is already on its way.
Door StartDoor(const TempDir& dir, int door_end, int caller_end, const std::string& early = "",
               std::vector<std::string> args = {}) {
  if (!early.empty()) {
    EXPECT_EQ(::write(caller_end, early.data(), early.size()), static_cast<ssize_t>(early.size()));
  }
  RunOptions options;
  options.args = {"/H3"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.cwd = dir.path();
  options.passFds = {{door_end, 3}};
  options.timeout = std::chrono::seconds(60);
  Door door;
  door.program = std::make_unique<SpawnedProgram>(PolldorBinary(), options);
  ::close(door_end);
  door.caller = std::make_unique<Caller>(caller_end);
  return door;
}

Door StartOnSocketPair(const TempDir& dir, const std::string& early = "") {
  int sv[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  return StartDoor(dir, sv[1], sv[0], early);
}

void WriteTwoQuestions(const TempDir& dir) {
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            ":Your town\r\n"
            ":Your street\r\n");
}

// The Enter of the board's menu is on the line before the door starts: the first question
// waits for the caller all the same. The call log has the completed call.
TEST(BoardCall, TypeAheadIsNoAnswerAndTheCompletedCallIsLogged) {
  TempDir dir;
  WriteRemoteDoor(dir);
  WriteTwoQuestions(dir);
  Door door = StartOnSocketPair(dir, "\r\r");
  ASSERT_TRUE(door.caller->WaitFor("Your town")) << door.caller->seen;
  door.caller->Send("Paris\r");
  ASSERT_TRUE(door.caller->WaitFor("Your street")) << door.caller->seen;
  door.caller->Send("Main\r");
  EXPECT_TRUE(door.caller->WaitClose());
  const RunResult r = door.program->Finish();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string capture = dir.Read("POLLDOR.CAP");
  EXPECT_NE(capture.find("Paris"), std::string::npos) << capture;
  EXPECT_EQ(capture.find("N/A"), std::string::npos) << "an empty answer: " << capture;
  const std::string log = dir.Read("POLLDOR.LOG");
  EXPECT_NE(log.find(" node=1 caller=\"Carol Caller\" script=\"POLLDOR.DAT\" end=\"completed\" "
                     "exit=0 answers=2\n"),
            std::string::npos)
      << log;
}

// The caller hangs up at the second question, with LOG naming the file.
TEST(BoardCall, AHangUpIsLoggedWhereLogSays) {
  TempDir dir;
  WriteRemoteDoor(dir, {}, "LOG=CALLS.LOG\r\n");
  WriteTwoQuestions(dir);
  Door door = StartOnSocketPair(dir);
  ASSERT_TRUE(door.caller->WaitFor("Your town")) << door.caller->seen;
  door.caller->Send("Paris\r");
  ASSERT_TRUE(door.caller->WaitFor("Your street")) << door.caller->seen;
  door.caller->Hangup();
  const RunResult r = door.program->Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_FALSE(dir.Exists("POLLDOR.LOG"));
  const std::string log = dir.Read("CALLS.LOG");
  EXPECT_NE(log.find(" end=\"carrier lost\" exit=" + std::to_string(r.exitCode) + " answers="),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
}

// A TCP connection the board hands over: with TELNET unset the door sends no telnet of its
// own (a UTF-8 caller's binary mode included); with TELNET=Yes it asks for character mode
// first and answers what the client says.
TEST(BoardCall, TelnetOnAHandedOverSocket) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "TELNET=Yes" : "TELNET unset");
    TempDir dir;
    WriteRemoteDoor(dir, {}, yes ? "[LINES]\r\nTELNET=Yes\r\n" : "");
    WriteTwoQuestions(dir);
    int ends[2];
    ASSERT_TRUE(TcpPair(ends));
    Door door = StartDoor(dir, ends[0], ends[1], "", {"-CUTF8"});
    ASSERT_TRUE(door.caller->WaitFor("Your town")) << door.caller->seen;
    const std::string& seen = door.caller->seen;
    if (yes) {
      EXPECT_EQ(seen.rfind("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03", 0), 0u) << seen;
      // DO ECHO, DO SGA, WILL SGA agree; WILL TERMINAL-TYPE is refused.
      door.caller->Send("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfb\x18");
      ASSERT_TRUE(door.caller->WaitFor("\xff\xfe\x18")) << seen;
    } else {
      EXPECT_EQ(seen.find('\xff'), std::string::npos) << seen;
      door.caller->Send("\xff\xfb\x18");  // not answered, and no key
    }
    door.caller->Send("Paris\r");
    ASSERT_TRUE(door.caller->WaitFor("Your street")) << seen;
    door.caller->Send("Main\r");
    EXPECT_TRUE(door.caller->WaitClose());
    const RunResult r = door.program->Finish();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    if (!yes) {
      EXPECT_EQ(seen.find('\xff'), std::string::npos) << seen;
    }
    EXPECT_NE(dir.Read("POLLDOR.CAP").find("Paris"), std::string::npos);
    EXPECT_EQ(dir.Read("POLLDOR.CAP").find("\xfb"), std::string::npos);
  }
}

}  // namespace
}  // namespace polldor::test
