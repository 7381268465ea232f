#include "platform/line/pty_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/platform/line/peer.h"

namespace polldor::platform {
namespace {

using test::ReadFrom;
using test::ReadLine;
using test::Send;
using test::WriteTo;

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

class PtyBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto opened = OpenLineBackend("pty", std::nullopt, &error);
    ASSERT_TRUE(opened) << error;
    line_.reset(static_cast<PtyBackend*>(opened.release()));
  }
  int OpenSlave() { return ::open(line_->SlaveName().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }
  std::unique_ptr<PtyBackend> line_;
};

TEST_F(PtyBackendTest, DescribesItsSlave) {
  EXPECT_EQ(line_->SlaveName().rfind("/dev/pts/", 0), 0u);
  EXPECT_EQ(line_->Describe(), "pty " + line_->SlaveName());
}

TEST_F(PtyBackendTest, WaitsQuietlyForTheFirstCaller) {
  EXPECT_EQ(line_->Get(ModemLine::kDcd), false);
  EXPECT_FALSE(line_->Connected());
  std::uint8_t b;
  EXPECT_EQ(line_->Read(&b, 1), 0);
  // Nobody there yet: the poll descriptor must not report readiness without end, only at the
  // backend's check for a caller every tenth of a second (more of them fall into the loop
  // when a busy machine stretches its waits).
  int wakeups = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    if (Readable(line_->PollFd(), 10)) {
      ++wakeups;
      EXPECT_EQ(line_->Read(&b, 1), 0);
    }
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LE(wakeups, 2 + took / std::chrono::milliseconds(100));
  EXPECT_LT(wakeups, 20);
  Send(*line_, "nobody hears this");
  line_->Flush();

  const int slave = OpenSlave();
  ASSERT_GE(slave, 0);
  EXPECT_EQ(line_->Get(ModemLine::kDcd), true);
  EXPECT_TRUE(line_->Connected());
  EXPECT_FALSE(Readable(slave, 50));  // what was sent to nobody stayed unsent
  ::close(slave);
}

TEST_F(PtyBackendTest, SlaveIsRawAndCarriesDataBothWays) {
  const int slave = OpenSlave();
  ASSERT_GE(slave, 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(slave, &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & ICRNL, 0u);

  WriteTo(slave, "a\r\x03\xff");
  EXPECT_EQ(ReadLine(*line_, 4), "a\r\x03\xff");  // no echo back, no CR translation, no signal
  Send(*line_, "hi\r\n\xfe");
  line_->Flush();
  EXPECT_EQ(ReadFrom(slave, 5), "hi\r\n\xfe");
  ::close(slave);
}

TEST_F(PtyBackendTest, LastSlaveClosingEndsTheCall) {
  const int slave = OpenSlave();
  ASSERT_GE(slave, 0);
  std::uint8_t b;
  EXPECT_EQ(line_->Read(&b, 1), 0);
  EXPECT_TRUE(line_->Connected());
  ::close(slave);
  long last = 0;
  EXPECT_EQ(ReadLine(*line_, 1, 2000, &last), "");
  EXPECT_EQ(last, -1);
  EXPECT_FALSE(line_->Connected());
  EXPECT_EQ(line_->Get(ModemLine::kDcd), false);
  EXPECT_EQ(line_->PollFd(), -1);
  // Gone is gone: a later slave does not bring the call back.
  const int again = OpenSlave();
  EXPECT_EQ(line_->Read(&b, 1), -1);
  if (again >= 0) ::close(again);
}

TEST_F(PtyBackendTest, HasNoModemLinesButCarrier) {
  EXPECT_EQ(line_->Get(ModemLine::kCts), std::nullopt);
  EXPECT_EQ(line_->Get(ModemLine::kDsr), std::nullopt);
  EXPECT_EQ(line_->Get(ModemLine::kRi), std::nullopt);
  EXPECT_FALSE(line_->SetParams(LineControl{2400, 0, 8, 1}));
}

// Closing the master throws away what the slave has not read: the line waits for it first.
TEST_F(PtyBackendTest, ClosingWaitsForASlowCallerToReadTheLastLines) {
  const int slave = OpenSlave();
  ASSERT_GE(slave, 0);
  std::uint8_t b;
  EXPECT_EQ(line_->Read(&b, 1), 0);
  ASSERT_TRUE(line_->Connected());
  const std::string last = "Thank you, that was the last question.\r\nGoodbye!\r\n";
  Send(*line_, last);
  std::string got;
  std::thread caller([&] {
    // Away for a moment, then a few bytes at a time, as over a slow link.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < last.size() && std::chrono::steady_clock::now() < deadline) {
      pollfd p{slave, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[8];
      const ssize_t n = ::read(slave, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  line_.reset();
  caller.join();
  EXPECT_EQ(got, last);
  ::close(slave);
}

// A caller who has gone, or who never reads, does not hold the door's exit past the bound.
TEST_F(PtyBackendTest, ClosingWaitsNoLongerThanTheCallerIsThere) {
  using std::chrono::steady_clock;
  const int slave = OpenSlave();
  ASSERT_GE(slave, 0);
  std::uint8_t b;
  EXPECT_EQ(line_->Read(&b, 1), 0);
  Send(*line_, "never read");
  line_->Flush();
  std::string error;
  auto second = OpenLineBackend("pty", std::nullopt, &error);
  ASSERT_TRUE(second) << error;
  auto& other = static_cast<PtyBackend&>(*second);
  const int gone = ::open(other.SlaveName().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(gone, 0);
  EXPECT_EQ(other.Read(&b, 1), 0);
  Send(other, "never read either");
  other.Flush();
  ::close(gone);  // hung up with the text unread

  auto start = steady_clock::now();
  second.reset();
  EXPECT_LT(steady_clock::now() - start, std::chrono::milliseconds(PtyBackend::kLingerMs));

  start = steady_clock::now();
  line_.reset();  // the caller is there but does not read
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(PtyBackend::kLingerMs - 100));
  EXPECT_LT(waited, std::chrono::milliseconds(PtyBackend::kLingerMs + 5000));
  ::close(slave);
}

}  // namespace
}  // namespace polldor::platform
