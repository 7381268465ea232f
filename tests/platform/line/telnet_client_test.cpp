// The listener against the system's own telnet client, on a pseudo-terminal as a caller
// would run it: after the negotiation every key must arrive at once, without Enter, and
// without a local echo on the client's screen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/line/tcp_listener.h"
#include "tests/platform/line/peer.h"
#include "tests/support/pty.h"

namespace polldor::platform {
namespace {

using test::ReadFrom;
using test::ReadLine;
using test::Send;
using test::WriteTo;

constexpr const char* kTelnet = "/usr/bin/telnet";

TEST(TelnetClient, KeysArriveOneByOne) {
  if (::access(kTelnet, X_OK) != 0) GTEST_SKIP() << "no telnet client at " << kTelnet;
  std::string error;
  auto listener = TcpListener::Bind("127.0.0.1", 0, &error);
  ASSERT_TRUE(listener) << error;

  std::string slave_name;
  const int master = ::polldor::test::OpenPtyMaster(slave_name);
  ASSERT_GE(master, 0);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, slave_name.c_str(), O_RDWR | O_NOCTTY, 0);
  }
  const std::string port = std::to_string(listener->Port());
  char* argv[] = {const_cast<char*>(kTelnet), const_cast<char*>("127.0.0.1"),
                  const_cast<char*>(port.c_str()), nullptr};
  char term[] = "TERM=dumb";
  char* envp[] = {term, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, kTelnet, &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);

  auto line = listener->Accept(std::nullopt, &error);
  ASSERT_TRUE(line) << error;
  // Give the negotiation its round trip before typing.
  ReadLine(*line, 1, 500);
  ReadFrom(master, SIZE_MAX, 200);

  WriteTo(master, "a");
  EXPECT_EQ(ReadLine(*line, 1), "a");  // no Enter needed: character mode
  WriteTo(master, "b");
  EXPECT_EQ(ReadLine(*line, 1), "b");
  WriteTo(master, "\r");
  EXPECT_EQ(ReadLine(*line, 1), "\r");     // Enter is one CR for the door
  EXPECT_EQ(ReadLine(*line, 1, 200), "");  // and nothing after it
  EXPECT_EQ(ReadFrom(master, SIZE_MAX, 200).find('a'), std::string::npos);  // no local echo

  Send(*line, "Echo \xff!\r\n");
  line->Flush();
  EXPECT_NE(ReadFrom(master, SIZE_MAX, 500).find("Echo"), std::string::npos);

  line->SetDtr(false);  // the door hangs up: the client ends
  // The client closes its terminal a moment before it can be reaped, so wait by the clock.
  int status = 0;
  for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
    ReadFrom(master, SIZE_MAX, 10);
    ::usleep(10000);
  }
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the client did not see the hang-up";
  }
  ::close(master);
}

}  // namespace
}  // namespace polldor::platform
