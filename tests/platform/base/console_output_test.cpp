#include "platform/base/console_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace polldor::platform {
namespace {

// Everything the reader end holds now.
std::string DrainNow(int fd) {
  std::string got;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// A console copy nobody reads must not stop the door: the writes return at once, what does
// not fit is kept up to a limit and goes out, in order, once the reader takes again.
TEST(FdConsoleOutputTest, AReaderThatTakesNothingNeverHoldsTheWriterUp) {
  for (const bool socket : {false, true}) {
    int fds[2];
    ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds)
                     : ::pipe2(fds, O_CLOEXEC),
              0);
    const int reader = fds[0], writer = fds[1];
    std::string sent;
    {
      FdConsoleOutput out(writer);
      const std::string line(99, 'x');
      for (int i = 0; i < 8000; ++i) {  // 800 KB, far beyond any buffer
        const std::string text = std::to_string(i) + line;
        out.WriteLine(text);
        sent += text + '\n';
      }
      EXPECT_GT(out.dropped(), 0u) << socket;
      std::string got = DrainNow(reader);
      const std::size_t first_part = got.size();
      out.Write("end\n");  // the kept text leaves first
      got += DrainNow(reader);
      EXPECT_GT(got.size(), first_part) << socket;
      EXPECT_EQ(got.substr(0, first_part), sent.substr(0, first_part)) << socket;
      EXPECT_EQ(got.substr(got.size() - 4), "end\n") << socket;
    }
    ::close(writer);
    ::close(reader);
  }
}

TEST(HeldConsoleOutputTest, ReplaysTextsAndLinesInTheirOrder) {
  HeldConsoleOutput held;
  held.Write("a");
  held.WriteLine("b");
  held.Write("c");
  std::string replayed;
  struct Into : ConsoleOutput {
    std::string* s;
    explicit Into(std::string* to) : s(to) {}
    void Write(std::string_view t) override { *s += t; }
    void WriteLine(std::string_view t) override { *s += std::string(t) + "|"; }
  } into(&replayed);
  held.ReplayTo(into);
  EXPECT_EQ(replayed, "ab|c");
}

}  // namespace
}  // namespace polldor::platform
