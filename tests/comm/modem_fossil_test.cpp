/*
 * Exercises the modem layer and the FOSSIL wrappers against a fake caller attached to the emulated
 * PC. The modem tests open a port on an emulated UART, let the caller supply replies, and judge
 * the result by the global PortStatus, which each call under test is expected to update. The
 * FOSSIL tests open no ComPort: they attach the caller as FOSSIL port 1 and check return values,
 * the shared FossilRegs and the caller's own view of the line. The response parser is tested as a
 * plain function, with no machine behind it.
 */
#include <gtest/gtest.h>

#include "comm/fossil.h"
#include "comm/modem.h"
#include "tests/comm/uart_fixture.h"

namespace polldor::comm::testing {
namespace {

// --- Modem -----------------------------------------------------------------------------------

TEST_F(UartTest, HangupWithDropDtrOnlyLowersDtr) {
  auto caller = Attach();
  auto port = OpenStarted();
  port->SetModemControl(true, true);
  auto modem = Modem::Init(*port);
  ASSERT_EQ(PortStatus, 0);
  modem->Hangup(0, true);
  EXPECT_EQ(PortStatus, 0);
  EXPECT_FALSE(caller->Dtr());
  EXPECT_TRUE(caller->Rts());
  EXPECT_EQ(modem->ConnectSpeed(), 0);
  // Bytes still queued in the machine would not show up in Sent(), so without the flush the empty
  // result would prove nothing.
  TheMachine().FlushOutput();
  EXPECT_EQ(caller->Sent(), "");
}

TEST_F(UartTest, HangupByCommandSendsAth) {
  auto caller = Attach();
  auto port = OpenStarted();
  auto modem = Modem::Init(*port);
  platform::FakeClock clock;
  // No reply is fed, so Hangup has to give up waiting by itself, here on the fake clock. Being
  // declared after `clock`, `use` is destroyed first and never outlives the clock it refers to.
  platform::ScopedClock use(clock);
  modem->Hangup(0, false);
  EXPECT_EQ(caller->Sent(), "ATH0\r");
  EXPECT_EQ(PortStatus, 12923) << "no modem answered";
  modem->SendCommand(99, -1);
  EXPECT_EQ(PortStatus, 12931);
}

TEST_F(UartTest, ModemResponsesSetTheStatus) {
  auto caller = Attach();
  auto port = OpenStarted();
  auto modem = Modem::Init(*port);
  struct {
    const char* response;
    std::uint16_t status;
    // Compared only when the status is 9941; the zeros in the other rows are not checked.
    std::int32_t speed;
  } const cases[] = {
      {"ATA\r\r\nOK\r\n", 0, 0},    {"\r\nCONNECT 14400/ARQ\r\n", 9941, 14400},
      {"\r\n12\r", 9941, 9600},     {"\r\nNO CARRIER\r\n", 19943, 0},
      {"\r\nRINGING\r\n", 9948, 0}, {"\r\nBUSY\r\n", 19945, 0},
      {"\r\nWHAT\r\n", 19940, 0},
  };
  for (const auto& c : cases) {
    caller->Feed(c.response);
    // The last response's wait left the line to this thread, which reads it when it waits
    // (the machine thread takes it back only when something wakes it): wait as the door does.
    ASSERT_TRUE(WaitUntil([&] {
      TheMachine().WaitForInterrupt(10);
      return caller->Unsent() == 0;
    }));
    modem->ReadResponse(kTenSeconds);
    EXPECT_EQ(PortStatus, c.status) << c.response;
    if (c.status == 9941) {
      EXPECT_EQ(modem->ConnectSpeed(), c.speed) << c.response;
    }
    // Drops whatever the reader left behind, so the next row's response is not parsed together
    // with remains of this one.
    port->PurgeInput();
  }
}

// --- FOSSIL ----------------------------------------------------------------------------------

class FossilTest : public UartTest {
 protected:
  void SetUp() override {
    // The base SetUp resets the machine, so it has to run before the FOSSIL port is attached.
    UartTest::SetUp();
    caller = std::make_shared<FakeCaller>();
    TheMachine().AttachFossil(1, caller);
    TheMachine().SetFossilResident(true);
    TheMachine().Start();
  }
  std::shared_ptr<FakeCaller> caller;
};

// A line of the response, as the reader cut it, and what it means.
TEST(ModemResponseTest, LinesAndTheirResults) {
  using Kind = ModemResponse::Kind;
  struct Case {
    const char* line;
    Kind kind;
    std::int16_t code;
    std::int32_t speed;
    bool error_correcting;
  };
  // A numeric reply is translated, not returned as it stands: "10" gives code 1 with speed 2400,
  // while code 10 belongs to the text RINGING. Lines with no known result give -1.
  const Case cases[] = {
      {"OK", Kind::kText, 0, 0, false},
      {"ATH0", Kind::kEcho, -1, 0, false},
      {"CONNECT 14400/ARQ", Kind::kText, 1, 14400, true},
      {"CONNECT", Kind::kText, 1, 0, false},
      {"RINGING", Kind::kText, 10, 0, false},  // the longest entry it holds, not RING
      {"10", Kind::kNumeric, 1, 2400, false},
      {"99", Kind::kNumeric, -1, 0, false},
      {"hello", Kind::kUnknown, -1, 0, false},
      // Digits beyond what a speed can hold stop at the largest one instead of overflowing.
      {"CONNECT 99999999999999999999", Kind::kText, 1, 2147483647, false},
  };
  for (const Case& c : cases) {
    const ModemResponse r = ParseModemResponse(c.line);
    EXPECT_EQ(r.kind, c.kind) << c.line;
    EXPECT_EQ(r.code, c.code) << c.line;
    EXPECT_EQ(r.speed, c.speed) << c.line;
    EXPECT_EQ(r.errorCorrecting, c.error_correcting) << c.line;
  }
}

TEST_F(FossilTest, InitAnswersTheSignatureOnlyWhenResident) {
  std::uint8_t max_function = 0, revision = 0;
  EXPECT_EQ(FossilInit(1, 0, max_function, revision), kFossilSignature);
  EXPECT_GE(max_function, 0x1B);
  FossilDeinit(1);
  TheMachine().SetFossilResident(false);
  // FossilRegs keeps its values between calls; clearing ax stops a signature left by the earlier
  // successful call from passing for an answer.
  FossilRegs.ax = 0;
  EXPECT_NE(FossilInit(1, 0, max_function, revision), kFossilSignature);
}

TEST_F(FossilTest, DriverInfoCopiesTheIdentification) {
  std::uint8_t max_function = 0, revision = 0;
  ASSERT_EQ(FossilInit(1, 0, max_function, revision), kFossilSignature);
  FossilInfo info;
  FossilDriverInfo(0, info);
  EXPECT_EQ(info.block[0], 19);
  EXPECT_FALSE(info.ident.empty());
  EXPECT_LE(info.ident.size(), 80u);
  // The register block must not keep a pointer into a buffer once the call is over.
  EXPECT_EQ(FossilRegs.esdi, nullptr);
}

TEST_F(FossilTest, RegisterValuesOfTheWrappers) {
  FossilSetFlow(1, 0);
  EXPECT_EQ(FossilRegs.al(), 0xF0);
  // The high half of al is set whatever is passed: 0x1B | 0xF0 = 0xFB, so bit 4 of the argument
  // makes no difference.
  FossilSetFlow(1, 0x1B);
  EXPECT_EQ(FossilRegs.al(), 0xFB);
  std::uint8_t max_function = 0, revision = 0;
  ASSERT_EQ(FossilInit(1, 0, max_function, revision), kFossilSignature);
  // The second argument is a selector, not a speed: 0 picks 19200. The caller starts at 2400, so
  // the new value must have come through this call.
  FossilSetBaud(1, 0);
  ASSERT_TRUE(caller->GetParams());
  EXPECT_EQ(caller->GetParams()->baud, 19200);
  EXPECT_EQ(caller->GetParams()->dataBits, 8);
}

TEST_F(FossilTest, SendsReceivesAndReportsCarrier) {
  std::uint8_t max_function = 0, revision = 0;
  ASSERT_EQ(FossilInit(1, 0, max_function, revision), kFossilSignature);
  EXPECT_EQ(FossilPeek(1), kFossilNothing);
  EXPECT_EQ(FossilTransmit(1, 'A'), 1);
  TheMachine().FlushOutput();
  EXPECT_EQ(caller->Sent(), "A");

  caller->Feed("x");
  // Feed only queues the byte at the caller, and the peek sees it once the machine has taken it.
  // Peeking leaves it in place, so FossilReceive still gets 'x', and only then does the peek
  // report nothing again.
  ASSERT_TRUE(WaitUntil([] { return FossilPeek(1) != kFossilNothing; }));
  EXPECT_EQ(FossilPeek(1), 'x');
  EXPECT_EQ(FossilReceive(1), 'x');
  EXPECT_EQ(FossilPeek(1), kFossilNothing);

  EXPECT_NE(FossilStatus(1) & kFossilCarrier, 0);
  caller->SetConnected(false);
  EXPECT_EQ(FossilStatus(1) & kFossilCarrier, 0);

  FossilSetDtr(1, false);
  EXPECT_FALSE(caller->Dtr());
  FossilSetDtr(1, true);
  EXPECT_TRUE(caller->Dtr());
}

}  // namespace
}  // namespace polldor::comm::testing
