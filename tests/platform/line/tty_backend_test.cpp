#include "platform/line/tty_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "platform/line/tty_modes.h"
#include "tests/platform/line/peer.h"
#include "tests/support/pty.h"

namespace polldor::platform {
namespace {

using test::ReadFrom;
using test::ReadLine;
using test::Send;
using test::WriteTo;

// A pseudo-terminal stands in for the serial device: its slave is a terminal with termios
// (but without modem lines), its master is the modem on the far side.
class TtyBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::polldor::test::OpenPtyMaster(path_);
    ASSERT_GE(master_, 0);
    // The test's own descriptor keeps the slave open and lets it look at the settings.
    watch_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watch_, 0);
    ASSERT_EQ(::tcgetattr(watch_, &before_), 0);
  }
  void TearDown() override {
    if (watch_ >= 0) ::close(watch_);
    if (master_ >= 0) ::close(master_);
  }
  termios Now() {
    termios t{};
    EXPECT_EQ(::tcgetattr(watch_, &t), 0);
    return t;
  }

  int master_ = -1;
  int watch_ = -1;
  std::string path_;
  termios before_{};
};

TEST_F(TtyBackendTest, RawWhileOpenAndPutBackAfterwards) {
  ASSERT_NE(before_.c_lflag & ICANON, 0u);  // a fresh terminal is cooked
  {
    std::string error;
    auto line = OpenLineBackend(path_, std::nullopt, &error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->Describe(), path_);
    const termios raw = Now();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_NE(raw.c_cflag & CLOCAL, 0u);  // the door watches carrier itself
    EXPECT_EQ(raw.c_cflag & CRTSCTS, 0u);
    // Parity and framing errors and breaks are marked in the input, never dropped or a signal.
    EXPECT_EQ(raw.c_iflag & (INPCK | PARMRK), static_cast<tcflag_t>(INPCK | PARMRK));
    EXPECT_EQ(raw.c_iflag & (IGNPAR | IGNBRK | BRKINT), 0u);
    // The data format stays as the BBS left it.
    EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB | CSTOPB), before_.c_cflag & (CSIZE | PARENB | CSTOPB));
    EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&before_));
  }
  const termios after = Now();
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
  EXPECT_EQ(after.c_cflag, before_.c_cflag);
}

TEST_F(TtyBackendTest, DataBothWaysUntranslated) {
  std::string error;
  auto line = OpenLineBackend(path_, std::nullopt, &error);
  ASSERT_TRUE(line) << error;
  WriteTo(master_, "\r\n\xff\x03");
  EXPECT_EQ(ReadLine(*line, 4), "\r\n\xff\x03");
  Send(*line, "A\r\n\xff");
  line->Flush();
  EXPECT_EQ(ReadFrom(master_, 4), "A\r\n\xff");
}

// The driver's marks are the door's own matter: the data comes through as it was sent, a
// byte FFh too, however the reads cut it.
TEST_F(TtyBackendTest, TheDriversMarksNeverReachTheData) {
  std::string error;
  auto line = OpenLineBackend(path_, std::nullopt, &error);
  ASSERT_TRUE(line) << error;
  const std::string sent = "\xff\xff" + std::string(1, '\0') + "a\xff";
  WriteTo(master_, sent);
  std::string got;
  for (int i = 0; i < 200 && got.size() < sent.size(); ++i) {
    std::uint8_t b[1];
    const long n = line->Read(b, 1);  // one byte at a time: every mark is cut
    ASSERT_GE(n, 0);
    EXPECT_TRUE(line->ReadErrors().empty());
    if (n == 0) ::usleep(5000);
    got.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, sent);
}

// Telnet on a terminal is a program's connection, not a wire: the input is left unmarked.
TEST_F(TtyBackendTest, ATelnetLineIsNotMarked) {
  std::string error;
  auto line = OpenLineBackend(path_, true, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(Now().c_iflag & PARMRK, 0u);
}

TEST_F(TtyBackendTest, FarSideGoneIsLostCarrier) {
  std::string error;
  auto line = OpenLineBackend(path_, std::nullopt, &error);
  ASSERT_TRUE(line) << error;
  ::close(master_);
  master_ = -1;
  long last = 0;
  EXPECT_EQ(ReadLine(*line, 1, 2000, &last), "");
  EXPECT_EQ(last, -1);
  EXPECT_FALSE(line->Connected());
  EXPECT_EQ(line->Get(ModemLine::kDcd), false);
}

// A pseudo-terminal keeps only the speed (Linux forces 8N1 on it), so the data format is
// checked on the termios record and the speed through the line.
TEST(TtyModes, ParamsRoundTrip) {
  struct Row {
    LineControl set;
    LineControl seen;
  };
  const Row rows[] = {
      {{9600, 2, 7, 1}, {9600, 2, 7, 1}},    // 7E1
      {{2400, 0, 8, 2}, {2400, 0, 8, 2}},    // 8N2
      {{300, 1, 5, 1}, {300, 1, 5, 1}},      // odd
      {{1200, 3, 7, 1}, {1200, 3, 7, 1}},    // mark
      {{1200, 4, 6, 1}, {1200, 4, 6, 1}},    // space
      {{14400, 0, 8, 1}, {19200, 0, 8, 1}},  // no such termios speed: the nearest
      {{0, 2, 7, 1}, {19200, 2, 7, 1}},      // baud 0 keeps the speed
  };
  termios t{};
  for (const Row& row : rows) {
    ASSERT_TRUE(ApplyLineControl(t, row.set)) << row.set.baud;
    const LineControl got = ReadLineControl(t);
    EXPECT_EQ(got.baud, row.seen.baud);
    EXPECT_EQ(got.parity, row.seen.parity) << row.set.baud;
    EXPECT_EQ(got.dataBits, row.seen.dataBits) << row.set.baud;
    EXPECT_EQ(got.stopBits, row.seen.stopBits) << row.set.baud;
  }
  const LineControl bad[] = {{9600, 0, 9, 1}, {9600, 0, 4, 1}, {9600, 5, 8, 1}, {9600, 0, 8, 3}};
  for (const LineControl& p : bad) {
    EXPECT_FALSE(ApplyLineControl(t, p));
    EXPECT_EQ(ReadLineControl(t).dataBits, 7);  // unchanged
  }
}

TEST_F(TtyBackendTest, SpeedThroughTheLine) {
  std::string error;
  auto line = OpenLineBackend(path_, std::nullopt, &error);
  ASSERT_TRUE(line) << error;
  for (const std::int32_t baud : {2400, 115200, 28800}) {
    ASSERT_TRUE(line->SetParams(LineControl{baud, 0, 8, 1}));
    EXPECT_EQ(line->GetParams()->baud, baud == 28800 ? 38400 : baud);
    const termios now = Now();
    EXPECT_EQ(cfgetospeed(&now), NearestSpeed(baud));
  }
  EXPECT_FALSE(line->SetParams(LineControl{9600, 0, 9, 1}));
}

TEST_F(TtyBackendTest, WithoutModemLinesCarrierIsTheLine) {
  std::string error;
  auto line = OpenLineBackend(path_, std::nullopt, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->Get(ModemLine::kDcd), true);
  line->SetDtr(false);  // no modem lines to drive: nothing happens, nothing breaks
  line->SetBreak(true);
  line->SetBreak(false);
  EXPECT_TRUE(line->Connected());
  // No RTS wire to drop: the line holds the caller back itself.
  line->SetRts(false);
  EXPECT_TRUE(line->InputHeld());
  line->SetRts(true);
  EXPECT_FALSE(line->InputHeld());
}

TEST_F(TtyBackendTest, HandedOverDescriptorKeepsItsFlags) {
  const int flags_before = ::fcntl(watch_, F_GETFL);
  {
    std::string error;
    auto line = OpenLineBackend("fd:" + std::to_string(watch_), std::nullopt, &error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->Describe(), path_);
    EXPECT_EQ(::fcntl(watch_, F_GETFL), flags_before);  // the BBS's descriptor is untouched
    EXPECT_EQ(Now().c_lflag & ICANON, 0u);
    std::uint8_t b;
    EXPECT_EQ(line->Read(&b, 1), 0);  // no data: no wait, no false hang-up
    WriteTo(master_, "k");
    EXPECT_EQ(ReadLine(*line, 1), "k");
  }
  EXPECT_NE(Now().c_lflag & ICANON, 0u);
  EXPECT_EQ(::fcntl(watch_, F_GETFL), flags_before);
  EXPECT_EQ(::fcntl(watch_, F_GETFD), 0 | FD_CLOEXEC);  // still open
}

TEST(TtyBackend, OpenErrors) {
  std::string error;
  EXPECT_EQ(OpenLineBackend("/nonexistent/ttyS9", std::nullopt, &error), nullptr);
  EXPECT_NE(error.find("cannot open /nonexistent/ttyS9"), std::string::npos) << error;
  EXPECT_EQ(OpenLineBackend("/dev/null", std::nullopt, &error), nullptr);
  EXPECT_NE(error.find("not a terminal"), std::string::npos) << error;
}

TEST(TtyModes, NearestSpeedByRatio) {
  const std::pair<std::int32_t, std::int32_t> rows[] = {
      {1, 50},        {110, 110},     {2400, 2400},   {7200, 9600},
      {14400, 19200}, {28800, 38400}, {56000, 57600}, {1000000, 460800},
  };
  for (const auto& [baud, nearest] : rows)
    EXPECT_EQ(SpeedValue(NearestSpeed(baud)), nearest) << baud;
}

}  // namespace
}  // namespace polldor::platform
