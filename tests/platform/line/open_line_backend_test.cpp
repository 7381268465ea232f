/*
 * Passes OpenLineBackend one spec string after another and checks the result: a working line, or
 * nullptr with the reason in the error string. Specs that wait for a caller block inside the call,
 * so the tests act from outside it: the tell callback of CallerWait receives the address or slave
 * name and places the call from there, directly or through a thread. A wait can also end without a
 * caller, through the gaveUp callback or a hang-up signal, and then no line is returned.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/base/signals.h"
#include "platform/line/line_backend.h"

namespace polldor::platform {
namespace {

TEST(OpenLineBackend, RefusesWhatItCannotOpen) {
  struct Row {
    const char* spec;
    const char* error_has;
  };
  // Each row pairs a spec with a fragment of its message. "fd:999" is a well-formed number, so it
  // gets past "bad descriptor" and is refused by number because nothing is open there.
  // "listen:99999" fails because a port ends at 65535.
  const Row rows[] = {
      {"", "unknown line"},          {"COM1", "unknown line"},
      {"dev/ttyS0", "unknown line"}, {"fd:", "bad descriptor"},
      {"fd:x", "bad descriptor"},    {"fd:-1", "bad descriptor"},
      {"fd:999", "descriptor 999"},  {"listen:", "bad port"},
      {"listen:99999", "bad port"},  {"/nonexistent/tty", "cannot open"},
  };
  for (const Row& row : rows) {
    // A fresh string per row, so a message left by the previous row cannot satisfy the check.
    std::string error;
    EXPECT_EQ(OpenLineBackend(row.spec, std::nullopt, &error), nullptr) << row.spec;
    EXPECT_NE(error.find(row.error_has), std::string::npos) << row.spec << ": " << error;
  }
}

TEST(OpenLineBackend, NoneIsAQuietLineWithoutCarrier) {
  for (const char* spec : {"none", "NONE", " None "}) {
    std::string error;
    auto line = OpenLineBackend(spec, std::nullopt, &error);
    ASSERT_TRUE(line) << spec << ": " << error;
    EXPECT_EQ(line->Describe(), "none");
    EXPECT_EQ(line->PollFd(), -1);
    EXPECT_FALSE(line->Connected());
    // Get returns an optional, so this holds only for a known "no carrier"; an unknown state,
    // nullopt, would fail.
    EXPECT_EQ(line->Get(ModemLine::kDcd), false);
    std::uint8_t b;
    // 0 means nothing has arrived, while -1 would mean the line is gone.
    EXPECT_EQ(line->Read(&b, 1), 0);
  }
}

TEST(OpenLineBackend, DescriptorFormsAndCase) {
  // "fd:N", "FD:N" and a bare number as the /H option gives it.
  for (const std::string prefix : {"fd:", "FD:", ""}) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::string error;
    auto line = OpenLineBackend(prefix + std::to_string(sv[0]), std::nullopt, &error);
    ASSERT_TRUE(line) << prefix << ": " << error;
    EXPECT_TRUE(line->Connected());
    line.reset();  // the line owns the descriptor it was handed
    // With the other end closed the send fails, which shows that reset() closed sv[0].
    // MSG_NOSIGNAL turns the broken pipe into an error return; a SIGPIPE would kill the test
    // program.
    EXPECT_EQ(::send(sv[1], "x", 1, MSG_NOSIGNAL), -1);
    ::close(sv[1]);
  }
}

TEST(OpenLineBackend, PipeDescriptorIsRefused) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::string error;
  EXPECT_EQ(OpenLineBackend("fd:" + std::to_string(p[0]), std::nullopt, &error), nullptr);
  EXPECT_NE(error.find("neither a socket nor a terminal"), std::string::npos) << error;
  ::close(p[0]);
  ::close(p[1]);
}

// Connects to "127.0.0.1:PORT" as a caller would; the descriptor, or -1.
int ConnectTo(const std::string& where) {
  const std::size_t colon = where.rfind(':');
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Without a colon, npos + 1 wraps to 0 and atoi reads from the start of the string; the check
  // below then returns -1 before that port is used.
  a.sin_port = htons(static_cast<std::uint16_t>(std::atoi(where.c_str() + colon + 1)));
  if (colon == std::string::npos ||
      ::inet_pton(AF_INET, where.substr(0, colon).c_str(), &a.sin_addr) != 1) {
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(OpenLineBackend, ListenerTellsWhereItWaits) {
  std::string where;
  int caller = -1;
  std::string error;
  // The kernel completes a connect to a listening port before anyone accepts it, so one thread can
  // call from inside tell and then go on to take that call.
  auto line =
      OpenLineBackend("listen:0", false, &error, CallerWait{.tell = [&](const std::string& w) {
                        where = w;
                        caller = ConnectTo(w);  // queued until the listener takes it
                      }});
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(where.rfind("127.0.0.1:", 0), 0u) << where;
  EXPECT_NE(where, "127.0.0.1:0");  // the port taken, not the one asked for
  EXPECT_GE(caller, 0) << where;
  EXPECT_TRUE(line->Connected());
  ::close(caller);
}

TEST(OpenLineBackend, PseudoTerminalToldOfTheWaitWaitsForItsCaller) {
  std::string where;
  std::thread caller;
  int slave = -1;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  auto line =
      OpenLineBackend("pty", std::nullopt, &error, CallerWait{.tell = [&](const std::string& w) {
                        where = w;
                        // The name is captured by value because the thread outlives the callback's
                        // reference; slave is captured by reference and may be read only after the
                        // join.
                        caller = std::thread([&slave, w] {
                          std::this_thread::sleep_for(std::chrono::milliseconds(300));
                          slave = ::open(w.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                        });
                      }});
  const auto waited = std::chrono::steady_clock::now() - start;
  // The join comes before the ASSERT, since leaving the test with a joinable thread would
  // terminate the program. If tell was never called there is no thread to join.
  if (caller.joinable()) caller.join();
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(where.rfind("/dev/pts/", 0), 0u) << where;
  // The slave opens 300 ms after tell at the earliest, so a return before 250 ms cannot have
  // waited for it.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_EQ(line->Get(ModemLine::kDcd), true);
  EXPECT_TRUE(line->Connected());
  ASSERT_GE(slave, 0);
  ::close(slave);
}

TEST(OpenLineBackend, TheSysopCanGiveUpWaiting) {
  for (const char* spec : {"listen:0", "pty"}) {
    SCOPED_TRACE(spec);
    int asked = 0;
    std::string error;
    // Nobody comes; the sysop's key arrives at the third look.
    auto line = OpenLineBackend(
        spec, std::nullopt, &error,
        CallerWait{.tell = [](const std::string&) {}, .gaveUp = [&asked] { return ++asked == 3; }});
    EXPECT_EQ(line, nullptr);
    // The first two looks return false and the third true; exactly 3 means the wait stopped at
    // once and did not ask again.
    EXPECT_EQ(asked, 3);
    EXPECT_NE(error.find("stopped waiting"), std::string::npos) << error;
  }
}

// The hang-up flag is program-wide and stays set, so this runs in a child process.
TEST(OpenLineBackendDeathTest, HangupSignalEndsAPseudoTerminalsWait) {
  // The threadsafe style starts the test binary anew for the child, so no threads or signal state
  // from earlier tests come along.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallDoorSignalHandlers();
        std::thread hangup([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          // raise aims the signal at this helper thread, not at the one waiting, so the wait
          // cannot count on its own system call being interrupted.
          std::raise(SIGHUP);
        });
        std::string error;
        auto line = OpenLineBackend("pty", std::nullopt, &error,
                                    CallerWait{.tell = [](const std::string&) {}});
        hangup.join();
        std::_Exit(line == nullptr && error.find("hang-up") != std::string::npos ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace polldor::platform
