// The caller's line as the start-up wires it and the door terminal takes it over: the
// start-up messages, the FOSSIL or port path, pacing, flow control, line errors, hang-up and
// closing, over a socket pair handed to the door as a descriptor.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>

#include "app/lib/port_wiring.h"
#include "app/lib/wired_machine.h"
#include "comm/com_port.h"
#include "comm/uart_driver.h"
#include "platform/pc/pc.h"
#include "terminal/fossil_remote_line.h"
#include "terminal/port_remote_line.h"
#include "terminal/remote_line.h"
#include "tests/support/caller.h"
#include "tests/support/captured_console.h"
#include "tests/support/wait_until.h"

namespace polldor::app {
namespace {

using terminal::FossilRemoteLine;
using terminal::PortRemoteLine;
using terminal::RemoteLine;
using test::Caller;
using test::WaitUntil;

// Each test starts with a fresh socket pair: caller_ holds the far end, and config_ names the near
// end for the wiring. Nothing is opened until the test calls Open or Wire, so it can change
// config_ and info_ first.
class RemoteLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    comm::ResetPortTables();
    NewCaller();
    info_.baudRate = 2400;
    info_.comPort = 1;
  }
  void TearDown() override {
    // The line goes first: it still owns the wired port, which must find the machine and the port
    // tables in place when it is let go.
    line_.reset();
    platform::pc::Machine::Instance().Reset();
    comm::CloseAllPorts();
  }

  // A fresh connection, handed over to the door; the door's end belongs to its back end.
  void NewCaller() {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // The descriptor is passed as text, so descriptor 7 becomes "fd:7".
    config_.handover = "fd:" + std::to_string(sv[0]);
    // emplace destroys the previous Caller before it takes the new end.
    caller_.emplace(sv[1]);
  }

  // The index counts from 0, so the default is COM1, the same port that info_.comPort calls 1.
  std::unique_ptr<terminal::WiredPort> Wire(bool use_fossil, std::uint8_t port_index = 0) {
    WiringRequest request;
    request.portIndex = port_index;
    request.useFossil = use_fossil;
    request.xonXoff = info_.xonXoff;
    return WireMachine(config_, request);
  }
  std::unique_ptr<RemoteLine> Open(bool use_fossil = false) {
    // Kept in a member because OpenRemoteLine changes it when no driver is resident; tests read it
    // afterwards.
    use_fossil_ = use_fossil;
    return terminal::OpenRemoteLine(Wire(use_fossil), use_fossil_, true, info_, char_delay_);
  }

  // Polls GetChar until a byte comes. The code is overwritten on each pass, so it ends as the
  // result of the pass that brought the byte. If none comes in time, the caller gets what GetChar
  // left in c, which starts as 0xFF.
  std::uint8_t ReadKey(RemoteLine& line, std::uint16_t* code = nullptr) {
    std::uint8_t c = 0xFF;
    WaitUntil([&] {
      bool received = false;
      const std::uint16_t found = line.GetChar(c, received);
      if (code != nullptr) *code = found;
      return received;
    });
    return c;
  }

  test::CapturedConsole messages_;  // the start-up messages of opening
  PortWiring config_;
  bbs::DoorInfo info_;
  bool use_fossil_ = false;
  std::uint16_t char_delay_ = 0;
  std::optional<Caller> caller_;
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
  // Output is gathered until it is flushed; without this the wait below could run out with the
  // text still on the door's side.
  line_->Flush();
  EXPECT_TRUE(caller_->WaitFor("Hello!"));
  EXPECT_EQ(caller_->seen, "Hello!");

  ASSERT_TRUE(caller_->Send("y"));
  EXPECT_EQ(ReadKey(*line_), 'y');

  caller_->Hangup();
  // The hang-up takes a moment to come through the socket, so carrier is polled instead of checked
  // once.
  EXPECT_TRUE(WaitUntil([&] { return !line_->CarrierDetect(); }));
}

// A 16450 has no FIFO, so the opening succeeds without the message seen with the default chip.
TEST_F(RemoteLineTest, OtherChipsGiveNoFifoLine) {
  config_.ports[0].uart = platform::pc::UartModel::k16450;
  line_ = Open();
  ASSERT_NE(line_, nullptr);
  EXPECT_EQ(messages_.text(), "");
}

TEST_F(RemoteLineTest, APortThatCannotBeOpenedGivesNothing) {
  config_.handover = "/nonexistent/ttyS9";
  line_ = Open();
  EXPECT_EQ(line_, nullptr);
  // The back end's own complaint first, then the door's.
  const std::vector<std::string> lines = messages_.lines();
  // Asserted, not just expected, because the checks below index both lines.
  ASSERT_EQ(lines.size(), 2u) << messages_.text();
  EXPECT_NE(lines[0].find("/nonexistent/ttyS9"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "Error opening port, status = 8906");
}

// The door file's port, as the wiring takes it: COM1 to COM8 are wired as named; beyond
// them only a connection handed over stands in, on the port the index names modulo 8.
TEST_F(RemoteLineTest, TheDoorFilesPortChoosesTheWiredPort) {
  // With a connection handed over, index 8 wraps to 0, 9 to 1 and 255 to 7. Without one, the
  // message names the index plus one in eight bits, so 8 is shown as port 9 and 255 as port 0.
  struct {
    std::uint8_t index;
    bool handover;
    std::optional<std::uint8_t> wired;
    const char* message;
  } const cases[] = {
      {1, true, 1, ""},
      {8, true, 0, ""},
      {9, true, 1, ""},
      {255, true, 7, ""},
      {8, false, std::nullopt, "\xFE No line for the door file's port 9 (COM1 to COM8)\n"},
      {255, false, std::nullopt, "\xFE No line for the door file's port 0 (COM1 to COM8)\n"},
  };
  for (const auto& c : cases) {
    messages_.clear();
    // A new pair for each row, since the wiring of an earlier row took the descriptor and closed
    // it when its port was let go.
    NewCaller();
    if (!c.handover) config_.handover.clear();
    std::unique_ptr<terminal::WiredPort> wired = Wire(false, c.index);
    EXPECT_EQ(messages_.text(), c.message) << int{c.index};
    ASSERT_EQ(wired != nullptr, c.wired.has_value()) << int{c.index};
    if (!wired) continue;
    EXPECT_EQ(wired->Port(), *c.wired);
    EXPECT_FALSE(wired->HasModemWires()) << "a socket has none";
    // The chip must sit at the I/O base of the port reported, not merely at COM1's.
    EXPECT_NE(platform::pc::Machine::Instance().UartHooks(comm::SettlePortBase(*c.wired)), nullptr);
  }
}

TEST_F(RemoteLineTest, LettingTheWiredPortGoTakesTheMachineDown) {
  std::unique_ptr<terminal::WiredPort> wired = Wire(false);
  ASSERT_NE(wired, nullptr);
  // 0x3F8 is the base address of COM1, the default index of Wire. Checked before the reset too, so
  // the null afterwards proves a change.
  ASSERT_NE(platform::pc::Machine::Instance().UartHooks(0x3F8), nullptr);
  wired.reset();
  EXPECT_EQ(platform::pc::Machine::Instance().UartHooks(0x3F8), nullptr);
  EXPECT_TRUE(caller_->WaitClose()) << "the caller's connection is closed with it";
}

TEST_F(RemoteLineTest, TheFossilDriverIsUsedWhenResident) {
  line_ = Open(true);  // resident unless the settings say otherwise
  ASSERT_NE(line_, nullptr);
  EXPECT_TRUE(use_fossil_);
  EXPECT_NE(dynamic_cast<FossilRemoteLine*>(line_.get()), nullptr);
  // A search from the end limited to position 0 tests for a prefix: the detection message and the
  // start of the next line are fixed, the rest of that line is left open.
  EXPECT_EQ(messages_.text().rfind("\xFE Fossil Driver Detected\n\xFE ", 0), 0u)
      << messages_.text();
  EXPECT_EQ(messages_.text().find("FIFO"), std::string::npos);

  EXPECT_EQ(line_->PutText("via fossil"), 0);
  line_->Flush();
  EXPECT_TRUE(caller_->WaitFor("via fossil"));
  ASSERT_TRUE(caller_->Send("k"));
  EXPECT_EQ(ReadKey(*line_), 'k');
  EXPECT_TRUE(line_->CarrierDetect());

  line_->Close(true);
  EXPECT_TRUE(caller_->WaitClose()) << "the driver let go, and the machine with it";
}

TEST_F(RemoteLineTest, NoResidentDriverFallsBackSilently) {
  config_.fossilResident = false;
  line_ = Open(true);
  ASSERT_NE(line_, nullptr);
  EXPECT_FALSE(use_fossil_);
  EXPECT_NE(dynamic_cast<PortRemoteLine*>(line_.get()), nullptr);
  EXPECT_EQ(messages_.text().find("Fossil"), std::string::npos);
}

// The expected delay is 9600 divided by the speed in whole numbers, held to 32 at most: 1200 gives
// 8, and 110 gives 32, not 87. 14400 gives 0, while 19200 leaves the variable untouched, which the
// 77 set before each opening shows.
TEST_F(RemoteLineTest, PacingFollowsTheCallersSpeed) {
  struct {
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
    // Let go before the next opening: an assignment from Open() would build the new line while the
    // old one still held the port.
    line_.reset();
    NewCaller();
  }
}

TEST_F(RemoteLineTest, TheDoorFilesFlowControlIsInForce) {
  for (bool xon_xoff : {true, false}) {
    info_.xonXoff = xon_xoff;
    line_ = Open();
    ASSERT_NE(line_, nullptr);
    // The cast to a reference throws if the opening chose the FOSSIL line, so a wrong path fails
    // here.
    comm::ComPort* port = dynamic_cast<PortRemoteLine&>(*line_).port();
    EXPECT_EQ(port->SoftwareFlowState(), xon_xoff ? 1 : 0);
    // A socket has no RTS wire; the line holds the caller while RTS is down, so an XON/XOFF
    // door paces reception by RTS as well: its caller's client ignores XOFF.
    EXPECT_EQ(port->HardwareFlowState(), 1);
    line_.reset();
    NewCaller();
  }
}

TEST_F(RemoteLineTest, LineErrorsReachTheTerminal) {
  line_ = Open();
  ASSERT_NE(line_, nullptr);
  auto* hooks = platform::pc::Machine::Instance().UartHooks(0x3F8);
  ASSERT_NE(hooks, nullptr);

  // An error that came with a received byte is not lost to GetChar's own report.
  ASSERT_TRUE(caller_->Send("a"));
  // The byte must be in the receive buffer before the overrun is injected, so that one GetChar
  // meets both.
  ASSERT_TRUE(
      WaitUntil([&] { return dynamic_cast<PortRemoteLine&>(*line_).port()->InUsed() == 1; }));
  hooks->InjectOverrun();
  std::uint16_t code = 0;
  EXPECT_EQ(ReadKey(*line_, &code), 'a');
  EXPECT_EQ(code, 2901);

  hooks->InjectParityError();
  std::uint8_t c = 0;
  // Starts as true so that the check below proves GetChar cleared it.
  bool received = true;
  EXPECT_EQ(line_->GetChar(c, received), 2902) << "found with nothing received";
  EXPECT_FALSE(received);

  hooks->InjectFramingError();
  EXPECT_EQ(line_->PutChar('x'), 2903);
  hooks->InjectOverrun();
  EXPECT_EQ(line_->PutText("xyz"), 2901);
  // An error is reported once: the same call straight after it succeeds.
  EXPECT_EQ(line_->PutText("xyz"), 0);
}

TEST_F(RemoteLineTest, HangingUpDropsTheConnection) {
  line_ = Open();
  ASSERT_NE(line_, nullptr);
  int pauses = 0;
  // The pause is passed in, so the test counts it and checks its length without waiting a second.
  line_->DropLine(true, [&pauses](double seconds) {
    EXPECT_EQ(seconds, 1.0);
    ++pauses;
  });
  EXPECT_EQ(pauses, 1);
  EXPECT_TRUE(caller_->WaitClose()) << "dropping DTR ends a socket call";
  EXPECT_EQ(caller_->seen, "\x01\x01\x01");
  EXPECT_TRUE(WaitUntil([&] { return !line_->CarrierDetect(); }));
  // Both calls are made with the connection already gone and have to cope with that.
  line_->RaiseLine();
  line_->Close(false);
}

TEST_F(RemoteLineTest, ClosingWithCarrierSendsWhatIsQueued) {
  line_ = Open();
  ASSERT_NE(line_, nullptr);
  // No Flush comes before Close, so the 3000 bytes arrive complete only if closing with carrier
  // sends what is still queued.
  const std::string text(3000, 'q');
  EXPECT_EQ(line_->PutText(text), 0);
  line_->Close(true);
  EXPECT_TRUE(caller_->WaitClose()) << "the port closed, then the machine came down";
  EXPECT_EQ(caller_->seen, text);
  EXPECT_EQ(comm::OpenPortTable[1], nullptr);
}

}  // namespace
}  // namespace polldor::app
