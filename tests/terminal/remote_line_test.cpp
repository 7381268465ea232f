// The caller's line as the door terminal opens it: the start-up messages, the FOSSIL or port
// path, pacing, flow control, line errors, hang-up and closing, over a socket pair handed to
// the door as a descriptor.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "comm/com_port.h"
#include "comm/line_config.h"
#include "comm/uart_driver.h"
#include "platform/base/console_output.h"
#include "platform/pc/pc.h"
#include "terminal/fossil_remote_line.h"
#include "terminal/port_remote_line.h"
#include "terminal/remote_line.h"
#include "tests/support/captured_console.h"
#include "tests/support/wait_until.h"

namespace polldor::terminal {
namespace {

using polldor::test::WaitUntil;

// Plays the caller at one end of a socket pair while the line under test holds the other. The
// door's end is passed on by number in the settings; the fixture itself closes only the caller's
// end.
class RemoteLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    comm::ResetPortTables();
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    door_fd_ = sv[0];
    caller_fd_ = sv[1];
    config_.handover = "fd:" + std::to_string(door_fd_);
    info_.baudRate = 2400;
    info_.comPort = 1;
  }
  void TearDown() override {
    // The line goes before the machine and the ports it works on are reset.
    line_.reset();
    platform::pc::Machine::Instance().Reset();
    comm::CloseAllPorts();
    if (caller_fd_ >= 0) ::close(caller_fd_);
  }

  std::unique_ptr<RemoteLine> Open(bool use_fossil = false) {
    use_fossil_ = use_fossil;
    // The FOSSIL choice and the pacing are fields because opening changes them: it can turn the
    // FOSSIL off and sets the delay for the caller's speed.
    return OpenRemoteLine(0, use_fossil_, true, info_, &config_, char_delay_);
  }

  // What the caller has received so far.
  std::string Received() {
    std::string got;
    char buf[512];
    pollfd pfd{caller_fd_, POLLIN, 0};
    // A timeout of 0 takes only what is already there. A closed connection also polls as readable,
    // and the read of 0 bytes then ends the loop.
    while (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN)) {
      const ssize_t n = ::read(caller_fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Received takes the bytes out of the socket, so the pieces are added up over the tries. If the
  // wait runs out, the part that came is returned and shows up in the comparison.
  std::string ReceivedAtLeast(std::size_t n) {
    std::string got;
    WaitUntil([&] {
      got += Received();
      return got.size() >= n;
    });
    return got;
  }
  void CallerSends(std::string_view bytes) {
    ASSERT_EQ(::write(caller_fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  bool CallerHungUp() {
    pollfd pfd{caller_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0) return false;
    char c;
    // Peeking leaves any byte in place for Received. Unread bytes hide the end of the connection,
    // so they must be read before this can return true.
    return ::recv(caller_fd_, &c, 1, MSG_PEEK) == 0;
  }
  // GetChar leaves 0xFF when nothing has come, so this cannot wait for a real 0xFF. The code is
  // that of the last GetChar, the one that brought the character.
  std::uint8_t ReadKey(RemoteLine& line, std::uint16_t* code = nullptr) {
    std::uint8_t c = 0xFF;
    WaitUntil([&] {
      const std::uint16_t found = line.GetChar(c);
      if (code != nullptr) *code = found;
      return c != 0xFF;
    });
    return c;
  }

  polldor::test::CapturedConsole messages_;  // the start-up messages of opening
  LineConfig config_;
  bbs::DoorInfo info_;
  bool use_fossil_ = false;
  std::uint16_t char_delay_ = 0;
  int door_fd_ = -1;
  int caller_fd_ = -1;
  std::unique_ptr<RemoteLine> line_;
};

TEST_F(RemoteLineTest, ThePortObjectCarriesTheCall) {
  line_ = Open();
  ASSERT_NE(line_, nullptr) << messages_.text();
  EXPECT_NE(dynamic_cast<PortRemoteLine*>(line_.get()), nullptr);
  EXPECT_EQ(messages_.text(), "FIFO Buffer Turned ON\n");
  EXPECT_EQ(char_delay_, 4);
  EXPECT_TRUE(line_->CarrierDetect());

  EXPECT_EQ(line_->PutText("Hello"), 0);
  EXPECT_EQ(line_->PutChar('!'), 0);
  line_->Flush();
  EXPECT_EQ(ReceivedAtLeast(6), "Hello!");

  CallerSends("y");
  EXPECT_EQ(ReadKey(*line_), 'y');

  ::close(caller_fd_);
  // TearDown must not close this number a second time, as it may belong to another descriptor by
  // then.
  caller_fd_ = -1;
  EXPECT_TRUE(WaitUntil([&] { return !line_->CarrierDetect(); }));
}

TEST_F(RemoteLineTest, OtherChipsGiveNoFifoLine) {
  // A 16450 has no FIFO to turn on, so the port opens without a message.
  config_.ports[0].uart = platform::pc::UartModel::k16450;
  line_ = Open();
  ASSERT_NE(line_, nullptr);
  EXPECT_EQ(messages_.text(), "");
}

TEST_F(RemoteLineTest, APortThatCannotBeOpenedGivesNothing) {
  config_.handover = "/nonexistent/ttyS9";
  line_ = Open();
  EXPECT_EQ(line_, nullptr);
  EXPECT_NE(messages_.text().find("Error opening port, status = 8906\n"), std::string::npos)
      << messages_.text();
}

TEST_F(RemoteLineTest, TheFossilDriverIsUsedWhenResident) {
  line_ = Open(true);  // resident unless the settings say otherwise
  ASSERT_NE(line_, nullptr);
  EXPECT_TRUE(use_fossil_);
  EXPECT_NE(dynamic_cast<FossilRemoteLine*>(line_.get()), nullptr);
  // rfind with position 0 looks only at the start of the text, so these lines must come first.
  EXPECT_EQ(messages_.text().rfind("\xFE Fossil Driver Detected\n\xFE ", 0), 0u)
      << messages_.text();
  EXPECT_EQ(messages_.text().find("FIFO"), std::string::npos);

  EXPECT_EQ(line_->PutText("via fossil"), 0);
  line_->Flush();
  EXPECT_EQ(ReceivedAtLeast(10), "via fossil");
  CallerSends("k");
  EXPECT_EQ(ReadKey(*line_), 'k');
  EXPECT_TRUE(line_->CarrierDetect());
}

TEST_F(RemoteLineTest, NoResidentDriverFallsBackSilently) {
  config_.fossilResident = false;
  line_ = Open(true);
  ASSERT_NE(line_, nullptr);
  // Opening reports the missing driver by clearing the flag it was passed; the call goes on
  // through the port.
  EXPECT_FALSE(use_fossil_);
  EXPECT_NE(dynamic_cast<PortRemoteLine*>(line_.get()), nullptr);
  EXPECT_EQ(messages_.text().find("Fossil"), std::string::npos);
}

TEST_F(RemoteLineTest, PacingFollowsTheCallersSpeed) {
  struct {
    // The delays fit 9600 divided by the speed, at most 32: 1200 gives 8 and 2400 gives 4, while
    // 110 would give 87 and is held to 32. At 14400 the delay is 0, and at 19200 the field is not
    // touched, so the 77 stays.
    std::int32_t baud;
    std::uint16_t delay;
  } const cases[] = {{1, 32},   {110, 32}, {300, 32},  {1200, 8},
                     {2400, 4}, {9600, 1}, {14400, 0}, {19200, 77}};
  for (const auto& c : cases) {
    info_.baudRate = c.baud;
    char_delay_ = 77;  // what an earlier open left
    line_ = Open();
    ASSERT_NE(line_, nullptr);
    EXPECT_EQ(char_delay_, c.delay) << c.baud;
    // The old line is closed before a fresh pair is made, and the caller's new end replaces the
    // old one in caller_fd_ for TearDown to close.
    line_.reset();
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ::close(caller_fd_);
    caller_fd_ = sv[1];
    config_.handover = "fd:" + std::to_string(sv[0]);
  }
}

TEST_F(RemoteLineTest, TheDoorFilesFlowControlIsInForce) {
  for (bool xon_xoff : {true, false}) {
    info_.xonXoff = xon_xoff;
    line_ = Open();
    ASSERT_NE(line_, nullptr);
    // A cast to a reference throws if the line is not the port kind, so the test cannot go on with
    // a null pointer.
    comm::ComPort* port = dynamic_cast<PortRemoteLine&>(*line_).port();
    EXPECT_EQ(port->SoftwareFlowState(), xon_xoff ? 1 : 0);
    // A socket has no RTS wire; the line holds the caller while RTS is down, so an XON/XOFF
    // door paces reception by RTS as well: its caller's client ignores XOFF.
    EXPECT_EQ(port->HardwareFlowState(), 1);
    line_.reset();
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ::close(caller_fd_);
    caller_fd_ = sv[1];
    config_.handover = "fd:" + std::to_string(sv[0]);
  }
}

TEST_F(RemoteLineTest, LineErrorsReachTheTerminal) {
  line_ = Open();
  ASSERT_NE(line_, nullptr);
  auto* hooks = platform::pc::Machine::Instance().UartHooks(0x3F8);
  ASSERT_NE(hooks, nullptr);

  // An error that came with a received byte is not lost to GetChar's own report.
  CallerSends("a");
  // The byte must be in the receive buffer before the overrun is injected, so that one GetChar has
  // both a character and an error to report.
  ASSERT_TRUE(
      WaitUntil([&] { return dynamic_cast<PortRemoteLine&>(*line_).port()->InUsed() == 1; }));
  hooks->InjectOverrun();
  std::uint16_t code = 0;
  EXPECT_EQ(ReadKey(*line_, &code), 'a');
  EXPECT_EQ(code, 2901);

  hooks->InjectParityError();
  // Starting from 0 shows that GetChar itself writes the 0xFF.
  std::uint8_t c = 0;
  EXPECT_EQ(line_->GetChar(c), 2902) << "found with nothing received";
  EXPECT_EQ(c, 0xFF);

  hooks->InjectFramingError();
  // Sending also reports an error found on the receiving side.
  EXPECT_EQ(line_->PutChar('x'), 2903);
  hooks->InjectOverrun();
  EXPECT_EQ(line_->PutText("xyz"), 2901);
  // An error is reported once; the same text then goes out with code 0.
  EXPECT_EQ(line_->PutText("xyz"), 0);
}

TEST_F(RemoteLineTest, HangingUpDropsTheConnection) {
  line_ = Open();
  ASSERT_NE(line_, nullptr);
  int pauses = 0;
  // The pause is handed in as a function, so the test counts it and checks its length without
  // waiting the second.
  line_->DropLine(true, [&pauses](double seconds) {
    EXPECT_EQ(seconds, 1.0);
    ++pauses;
  });
  EXPECT_EQ(pauses, 1);
  // Reading the three bytes also empties the socket, which CallerHungUp needs to see the end.
  EXPECT_EQ(ReceivedAtLeast(3), "\x01\x01\x01");
  EXPECT_TRUE(WaitUntil([&] { return CallerHungUp(); })) << "dropping DTR ends a socket call";
  EXPECT_TRUE(WaitUntil([&] { return !line_->CarrierDetect(); }));
  line_->RaiseLine();
  line_->Close(false);
}

TEST_F(RemoteLineTest, ClosingWithCarrierSendsWhatIsQueued) {
  line_ = Open();
  ASSERT_NE(line_, nullptr);
  // At 2400 baud this is far more than the line sends at once, so Close has to wait for the queue
  // to drain before it lets the port go.
  const std::string text(3000, 'q');
  EXPECT_EQ(line_->PutText(text), 0);
  line_->Close(true);
  EXPECT_EQ(ReceivedAtLeast(3000), text);
  // Close itself must free the port's slot in the table, since the line object still exists here.
  EXPECT_EQ(comm::OpenPortTable[1], nullptr);
}

}  // namespace
}  // namespace polldor::terminal
