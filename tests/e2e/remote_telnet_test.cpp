// The door listening on a loopback port (/HLISTEN), answered by the system's own telnet
// client on a pseudo-terminal, as a caller at home would run it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/remote_door.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

constexpr const char* kTelnet = "/usr/bin/telnet";

class TelnetClient {
 public:
  explicit TelnetClient(int port) {
    std::string slave;
    master_ = OpenPtyMaster(slave);
    if (master_ < 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
      posix_spawn_file_actions_addopen(&actions, fd, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    const std::string port_text = std::to_string(port);
    char* argv[] = {const_cast<char*>(kTelnet), const_cast<char*>("127.0.0.1"),
                    const_cast<char*>(port_text.c_str()), nullptr};
    char term[] = "TERM=dumb";
    char* envp[] = {term, nullptr};
    if (::posix_spawn(&pid_, kTelnet, &actions, nullptr, argv, envp) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TelnetClient() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  bool started() const { return pid_ > 0; }
  int master() const { return master_; }
  // Whether the client ended by itself within `ms` (the door closed the connection).
  bool Ended(int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

TEST(RemoteTelnet, AShortQuestionnaireWithARealClient) {
  if (::access(kTelnet, X_OK) != 0) GTEST_SKIP() << "no telnet client at " << kTelnet;
  TempDir dir;
  RemoteCall call;
  call.name = "Tess Telnet";
  WriteRemoteDoor(dir, call);
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            "Welcome, caller.\r\n"
            "?Is this your first call\r\n"
            ":Your favourite door\r\n"
            "^45\r\n"
            "Bye now.\r\n");
  const int port = FreePort();
  ASSERT_GT(port, 0);
  RunOptions options;
  options.args = {"/HLISTEN:" + std::to_string(port)};
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(30);
  SpawnedProgram door(PolldorBinary(), options);
  const auto give_up = SteadyClock::now() + std::chrono::seconds(10);
  while (!Listening(port) && SteadyClock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(Listening(port)) << "the door does not listen on " << port;

  TelnetClient client(port);
  ASSERT_TRUE(client.started());
  // The caller's screen: the master side of the client's terminal. It is not owned here.
  Caller screen(::dup(client.master()));
  ::close(client.master());
  ASSERT_TRUE(screen.WaitFor("Is this your first call")) << screen.seen;
  screen.Drain(200);              // the client settles into character mode
  ASSERT_TRUE(screen.Send("y"));  // one key, no Enter: character mode
  ASSERT_TRUE(screen.WaitFor("Your favourite door")) << screen.seen;
  ASSERT_TRUE(screen.Send("Quiz Door\r"));
  ASSERT_TRUE(screen.WaitFor("Bye now.")) << screen.seen;
  EXPECT_TRUE(client.Ended(10000)) << "the client did not see the call end";
  const RunResult r = door.Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

  const std::string& seen = screen.seen;
  EXPECT_NE(seen.find("Welcome, caller."), std::string::npos) << seen;
  // The door's echo, once: the client does not echo locally.
  const std::size_t echo = seen.find("Quiz Door");
  ASSERT_NE(echo, std::string::npos) << seen;
  EXPECT_EQ(seen.find("Quiz Door", echo + 1), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Loading"), std::string::npos) << seen;  // console messages stay local
  EXPECT_NE(r.out.find("Welcome, caller."), std::string::npos) << r.out;

  const std::string capture = dir.Read("POLLDOR.CAP");
  EXPECT_NE(capture.find("Tess Telnet"), std::string::npos) << capture;
  EXPECT_NE(capture.find("Yes"), std::string::npos) << capture;
  EXPECT_NE(capture.find("Quiz Door"), std::string::npos) << capture;
  // Telnet commands never reach the answers.
  EXPECT_EQ(capture.find('\xFF'), std::string::npos);
  const std::vector<std::string> door_file = DosLines(dir.Read("SFDOORS.DAT"));
  ASSERT_EQ(door_file.size(), 33u);
  EXPECT_EQ(door_file[10], "45");
}

}  // namespace
}  // namespace polldor::test
