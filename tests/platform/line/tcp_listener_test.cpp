/*
 * Drives TcpListener over real loopback connections: binding, taking a caller, Telnet on and off,
 * bad specs, a port in use and a signal during the wait. Accept blocks, so the caller connects
 * from a second thread, which is joined before its descriptor is used. After that the test holds
 * both ends, the line and the client's socket, and compares the raw bytes on the wire with the
 * data the line hands over.
 */
#include "platform/line/tcp_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "platform/base/signals.h"
#include "tests/platform/line/peer.h"

namespace polldor::platform {
namespace {

using namespace std::string_literals;

using test::ReadFrom;
using test::ReadLine;
using test::Send;
using test::WriteTo;

// Returns a connected socket that the test must close, or -1 when the connection fails. Tests also
// use the -1 as a probe: nobody is listening on that port.
int ConnectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Nine bytes without a zero among them, so a plain literal holds them whole; the client's reply
// below ends in a zero and needs the s suffix.
const std::string kCharacterMode = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03";

TEST(TcpListener, TakesOneCallerAndAsksForCharacterMode) {
  std::string error;
  // An empty address means loopback only, and port 0 lets the system pick a free one, which Port()
  // then reports.
  auto listener = TcpListener::Bind("", 0, &error);
  ASSERT_TRUE(listener) << error;
  EXPECT_EQ(listener->Address(), "127.0.0.1");
  ASSERT_NE(listener->Port(), 0);
  int client = -1;
  std::thread caller([&] { client = ConnectTo(listener->Port()); });
  auto line = listener->Accept(std::nullopt, &error);
  caller.join();
  ASSERT_TRUE(line) << error;
  ASSERT_GE(client, 0);
  EXPECT_TRUE(line->Telnet());
  EXPECT_EQ(line->Describe().rfind("telnet 127.0.0.1:", 0), 0u) << line->Describe();
  EXPECT_EQ(ReadFrom(client, kCharacterMode.size()), kCharacterMode);

  // The client agrees and types; the agreement is no data and is not answered.
  WriteTo(client, "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03y\r\0"s);
  // Nine bytes of commands vanish and the zero after the CR is dropped, leaving two bytes of the
  // twelve sent.
  EXPECT_EQ(ReadLine(*line, 2), "y\r");
  Send(*line, "Yes\r\n");
  line->Flush();
  EXPECT_EQ(ReadFrom(client, 5), "Yes\r\n");

  // Only one caller: the port is closed now.
  EXPECT_EQ(ConnectTo(listener->Port()), -1);
  ::close(client);
  // Empty also because the zero after the CR was not kept back as a key.
  EXPECT_EQ(ReadLine(*line, 1), "");
  EXPECT_FALSE(line->Connected());
}

TEST(TcpListener, OpenLineBackendListens) {
  // Find a free port, then let the line listen on it.
  std::uint16_t port = 0;
  {
    // The inner scope destroys the probe, and that frees its port for the line to listen on.
    std::string error;
    auto probe = TcpListener::Bind("127.0.0.1", 0, &error);
    ASSERT_TRUE(probe) << error;
    port = probe->Port();
  }
  int client = -1;
  std::thread caller([&] {
    // The line may not be listening yet, so a refused connection is tried again, up to 200 times
    // with 10 ms between, about two seconds.
    for (int i = 0; i < 200 && client < 0; ++i) {
      client = ConnectTo(port);
      if (client < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::string error;
  auto line = OpenLineBackend("LISTEN:127.0.0.1:" + std::to_string(port), std::nullopt, &error);
  caller.join();
  ASSERT_TRUE(line) << error;
  ASSERT_GE(client, 0);
  EXPECT_EQ(ReadFrom(client, kCharacterMode.size()), kCharacterMode);
  EXPECT_EQ(line->Get(ModemLine::kDcd), true);
  ::close(client);
}

TEST(TcpListener, TelnetOffOnRequest) {
  std::string error;
  auto listener = TcpListener::Bind("127.0.0.1", 0, &error);
  ASSERT_TRUE(listener) << error;
  int client = -1;
  std::thread caller([&] { client = ConnectTo(listener->Port()); });
  auto line = listener->Accept(false, &error);
  caller.join();
  ASSERT_TRUE(line) << error;
  // Nothing asked for or answered, the door's bytes as they are; a client's command is
  // still no key.
  WriteTo(client, "\xff\xfd\x01ok");
  EXPECT_EQ(ReadLine(*line, 2), "ok");
  Send(*line, "\xff");
  line->Flush();
  // Two bytes are asked for and one expected, so a doubled FFh or a stray negotiation would show
  // up here.
  EXPECT_EQ(ReadFrom(client, 2), "\xff");
  ::close(client);
}

TEST(TcpListener, BadSpecs) {
  struct Row {
    const char* spec;
    const char* error_has;
  };
  // Each row fails on its port: missing, not a number, above 65535, or with a letter after the
  // digits.
  const Row rows[] = {
      {"", "bad port"},           {"abc", "bad port"},          {"70000", "bad port"},
      {"127.0.0.1:", "bad port"}, {"127.0.0.1:2x", "bad port"},
  };
  for (const Row& row : rows) {
    std::string error;
    EXPECT_EQ(TcpListener::BindSpec(row.spec, &error), nullptr) << row.spec;
    EXPECT_NE(error.find(row.error_has), std::string::npos) << row.spec << ": " << error;
  }
}

TEST(TcpListener, BindsIpv6InBrackets) {
  std::string error;
  // The brackets keep the colons of the address apart from the one before the port; Address()
  // gives it back without them.
  auto listener = TcpListener::BindSpec("[::1]:0", &error);
  if (!listener) GTEST_SKIP() << "no IPv6 loopback: " << error;
  EXPECT_EQ(listener->Address(), "::1");
  EXPECT_NE(listener->Port(), 0);
}

TEST(TcpListener, PortInUseIsAnError) {
  std::string error;
  // This listener has to stay alive while the second Bind tries the same port.
  auto first = TcpListener::Bind("127.0.0.1", 0, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(TcpListener::Bind("127.0.0.1", first->Port(), &error), nullptr);
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

// The hang-up flag is program-wide and stays set, so this runs in a child process.
TEST(TcpListenerDeathTest, HangupSignalEndsTheWait) {
  // In this style the child starts the test program afresh instead of going on from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallDoorSignalHandlers();
        std::string error;
        auto listener = TcpListener::Bind("127.0.0.1", 0, &error);
        if (!listener) std::_Exit(2);
        std::thread hangup([] {
          // The pause lets Accept begin to wait. std::raise then signals this helper thread, not
          // the one in Accept, so the wait cannot count on its own system call being interrupted.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          std::raise(SIGHUP);
        });
        auto line = listener->Accept(std::nullopt, &error);
        hangup.join();
        std::_Exit(line == nullptr && error.find("hang-up") != std::string::npos ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace polldor::platform
