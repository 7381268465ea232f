#include "platform/line/pty_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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
  // Nobody there yet: the poll descriptor must not report readiness without end.
  int wakeups = 0;
  for (int i = 0; i < 20; ++i) {
    if (Readable(line_->PollFd(), 10)) {
      ++wakeups;
      EXPECT_EQ(line_->Read(&b, 1), 0);
    }
  }
  EXPECT_LE(wakeups, 4);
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

}  // namespace
}  // namespace polldor::platform
