#include "platform/pc/uart.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/platform/pc/fake_line.h"

namespace polldor::platform::pc {
namespace {

using testing::FakeLine;

class RecordingWiring final : public UartWiring {
 public:
  void SetIrqLine(bool on) override {
    if (on && !level) ++rising_edges;
    level = on;
  }
  void OutputWritten() override { ++outputs; }
  void ReceiverRoom() override { ++room; }
  void RtsRaised() override {}

  bool level = false;
  int rising_edges = 0;
  int outputs = 0;
  int room = 0;
};

class UartTest : public ::testing::Test {
 protected:
  void Make(UartModel model) { uart = std::make_unique<Uart>(model, line, wiring); }
  std::uint8_t Iir() { return uart->Read(kUartIir); }
  void EnableAll() {
    uart->Write(kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
    uart->Write(kUartIer, 0x0F);
  }

  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  RecordingWiring wiring;
  std::unique_ptr<Uart> uart;
};

TEST_F(UartTest, IdentificationPriority) {
  Make(UartModel::k16450);
  EnableAll();
  EXPECT_EQ(Iir(), kIirThrEmpty);  // enabling ETBEI with an empty THR raises it; reading clears
  EXPECT_EQ(Iir(), kIirNone);
  line->SetLine(ModemLine::kCts, false);
  uart->RefreshModemLines();
  uart->Receive('a');
  uart->InjectLineStatus(kLsrFraming);
  uart->Write(kUartData, 'x');  // THRE again
  // Line status > received data > THR empty > modem status, each cleared by its own action.
  EXPECT_EQ(Iir(), kIirLineStatus);
  EXPECT_EQ(uart->Read(kUartLsr) & kLsrFraming, kLsrFraming);
  EXPECT_EQ(Iir(), kIirReceived);
  EXPECT_EQ(uart->Read(kUartData), 'a');
  EXPECT_EQ(Iir(), kIirThrEmpty);
  EXPECT_EQ(Iir(), kIirModemStatus);
  EXPECT_EQ(uart->Read(kUartMsr) & kMsrDeltaCts, kMsrDeltaCts);
  EXPECT_EQ(Iir(), kIirNone);
  EXPECT_FALSE(wiring.level);
}

TEST_F(UartTest, Out2GatesTheInterruptLine) {
  Make(UartModel::k16550A);
  uart->Write(kUartIer, kIerReceived);
  uart->Receive('a');
  EXPECT_EQ(Iir() & 0x0F, kIirReceived);
  EXPECT_FALSE(wiring.level);
  uart->Write(kUartMcr, kMcrOut2);
  EXPECT_TRUE(wiring.level);
}

TEST_F(UartTest, EachTransmittedByteGivesAFreshThreEdge) {
  Make(UartModel::k16550A);
  EnableAll();
  int before = wiring.rising_edges;
  uart->Write(kUartData, 'a');
  uart->Write(kUartData, 'b');
  EXPECT_EQ(wiring.rising_edges, before + 2);
  // The bytes wait in the UART until the machine hands them over, both in one piece.
  EXPECT_EQ(line->Pending(), "");
  uart->HandOverOutput();
  EXPECT_EQ(line->Pending(), "ab");
  EXPECT_EQ(wiring.outputs, 1);
  EXPECT_EQ(uart->Read(kUartLsr) & (kLsrThrEmpty | kLsrTxEmpty), kLsrThrEmpty | kLsrTxEmpty);
  // Rewriting IER with ETBEI (the handler's IER dance) raises it again.
  EXPECT_EQ(Iir(), kIirThrEmpty);
  uart->Write(kUartIer, 0);
  uart->Write(kUartIer, 0x0F);
  EXPECT_EQ(Iir(), kIirThrEmpty);
}

TEST_F(UartTest, ABackloggedLineStallsTheTransmitterUntilReleased) {
  Make(UartModel::k16550A);
  EnableAll();
  EXPECT_EQ(Iir(), kIirThrEmpty);
  line->SetBacklogged(true);
  uart->Write(kUartData, 'a');
  uart->HandOverOutput();
  EXPECT_TRUE(uart->TransmitterHeld());
  // Stalled: THR takes one more byte, then reads full and raises nothing.
  EXPECT_EQ(Iir(), kIirNone);
  EXPECT_EQ(uart->Read(kUartLsr) & kLsrThrEmpty, kLsrThrEmpty);
  const int edges = wiring.rising_edges;
  uart->Write(kUartData, 'b');
  EXPECT_EQ(uart->Read(kUartLsr) & (kLsrThrEmpty | kLsrTxEmpty), 0);
  EXPECT_EQ(Iir(), kIirNone);
  uart->Write(kUartIer, 0);
  uart->Write(kUartIer, 0x0F);  // the handler's IER dance raises nothing either
  EXPECT_EQ(Iir(), kIirNone);
  EXPECT_EQ(wiring.rising_edges, edges);
  EXPECT_FALSE(uart->ReleaseTransmitter()) << "the peer has not taken enough yet";
  line->SetBacklogged(false);
  EXPECT_TRUE(uart->ReleaseTransmitter());
  EXPECT_FALSE(uart->TransmitterHeld());
  EXPECT_EQ(line->Pending(), "ab") << "no byte is lost across the stall";
  EXPECT_EQ(wiring.rising_edges, edges + 1);
  EXPECT_EQ(Iir(), kIirThrEmpty);
  EXPECT_EQ(uart->Read(kUartLsr) & (kLsrThrEmpty | kLsrTxEmpty), kLsrThrEmpty | kLsrTxEmpty);
}

TEST_F(UartTest, ReceiverWithoutFifoHoldsOneByteAndOverruns) {
  Make(UartModel::k16550);
  uart->Write(kUartIir, 0xC1);  // the early 16550: FIFO shows enabled but does not work
  EXPECT_EQ(Iir() & 0xC0, 0x80);
  EXPECT_EQ(uart->RxRoom(), 1u);
  uart->Write(kUartMcr, kMcrLoop);
  uart->Write(kUartData, '1');
  uart->Write(kUartData, '2');
  std::uint8_t lsr = uart->Read(kUartLsr);
  EXPECT_EQ(lsr & (kLsrDataReady | kLsrOverrun), kLsrDataReady | kLsrOverrun);
  EXPECT_EQ(uart->Read(kUartData), '2');  // the newer byte overwrote the holding register
  EXPECT_EQ(uart->Read(kUartLsr) & (kLsrDataReady | kLsrOverrun), 0);
  EXPECT_EQ(line->Pending(), "");  // loop mode keeps the bytes off the line
}

TEST_F(UartTest, FifoTriggerLevels) {
  struct Row {
    std::uint8_t fcr;
    std::size_t trigger;
  };
  for (Row row : {Row{0x01, 1}, Row{0x41, 4}, Row{0x81, 8}, Row{0xC1, 14}}) {
    SCOPED_TRACE(row.fcr);
    Make(UartModel::k16550A);
    EnableAll();
    (void)Iir();  // the THRE raised by enabling
    uart->Write(kUartIir, row.fcr);
    EXPECT_EQ(uart->RxRoom(), 16u);
    for (std::size_t i = 1; i < row.trigger; ++i)
      uart->Receive('x');
    EXPECT_EQ(Iir(), kIirFifoWorking | kIirNone);
    uart->Receive('x');
    EXPECT_EQ(Iir(), kIirFifoWorking | kIirReceived);
  }
}

TEST_F(UartTest, FifoCharacterTimeout) {
  Make(UartModel::k16550A);
  EnableAll();
  (void)Iir();
  uart->Write(kUartIir, 0xC1);
  uart->Receive('a');
  uart->Receive('b');
  ASSERT_TRUE(uart->TimeoutDeadline());
  EXPECT_FALSE(uart->CheckTimeout(*uart->TimeoutDeadline() - std::chrono::microseconds(1)));
  EXPECT_TRUE(uart->CheckTimeout(*uart->TimeoutDeadline()));
  EXPECT_EQ(Iir(), kIirFifoWorking | kIirTimeout);
  // Reading a byte clears the time-out and starts the timer again for the rest.
  EXPECT_EQ(uart->Read(kUartData), 'a');
  EXPECT_EQ(Iir(), kIirFifoWorking | kIirNone);
  ASSERT_TRUE(uart->TimeoutDeadline());
  EXPECT_TRUE(uart->CheckTimeout(Uart::Clock::now() + std::chrono::seconds(1)));
  EXPECT_EQ(uart->Read(kUartData), 'b');
  EXPECT_FALSE(uart->TimeoutDeadline());
}

TEST_F(UartTest, FifoOverrunKeepsContentsAndSwitchingOffEmptiesIt) {
  Make(UartModel::k16550A);
  uart->Write(kUartIir, 0x01);
  uart->Write(kUartMcr, kMcrLoop);
  for (int i = 0; i < 17; ++i)
    uart->Write(kUartData, static_cast<std::uint8_t>('a' + i));
  EXPECT_EQ(uart->Read(kUartLsr) & kLsrOverrun, kLsrOverrun);
  EXPECT_EQ(uart->Read(kUartData), 'a');
  uart->Write(kUartIir, 0x00);
  EXPECT_EQ(uart->Read(kUartLsr) & kLsrDataReady, 0);
  EXPECT_EQ(uart->RxRoom(), 1u);
}

TEST_F(UartTest, InjectedErrorsShowOnceInLsr) {
  struct Row {
    std::uint8_t bits;
    bool fifo_error;
  };
  for (Row row : {Row{kLsrOverrun, false}, Row{kLsrParity, true}, Row{kLsrFraming, true},
                  Row{kLsrBreak, true}}) {
    SCOPED_TRACE(row.bits);
    Make(UartModel::k16550A);
    uart->Write(kUartIir, 0x01);
    uart->InjectLineStatus(row.bits);
    std::uint8_t lsr = uart->Read(kUartLsr);
    EXPECT_EQ(lsr & kLsrErrors, row.bits);
    EXPECT_EQ((lsr & kLsrFifoError) != 0, row.fifo_error);
    EXPECT_EQ(uart->Read(kUartLsr) & (kLsrErrors | kLsrFifoError), 0);
  }
}

TEST_F(UartTest, LineSettingsReachTheBackEndOnlyWhenComplete) {
  line->SetParamsAnswer(LineControl{2400, 0, 8, 1});
  Make(UartModel::k16550A);
  // Read back as a driver does: DLAB on, the divisor, LCR back. Nothing changes the line.
  std::uint8_t lcr = uart->Read(kUartLcr);
  EXPECT_EQ(lcr, 0x03);
  uart->Write(kUartLcr, lcr | kLcrDlab);
  EXPECT_EQ(uart->Read(kUartData), 48);
  EXPECT_EQ(uart->Read(kUartIer), 0);
  uart->Write(kUartLcr, lcr);
  EXPECT_TRUE(line->ParamsSet().empty());
  // 19200 baud, 7 data bits, even parity, 2 stop bits.
  uart->Write(kUartLcr, kLcrDlab);
  uart->Write(kUartData, 6);
  uart->Write(kUartIer, 0);
  EXPECT_TRUE(line->ParamsSet().empty());
  uart->Write(kUartLcr, 0x1E);
  ASSERT_EQ(line->ParamsSet().size(), 1u);
  LineControl p = line->ParamsSet()[0];
  EXPECT_EQ(p.baud, 19200);
  EXPECT_EQ(p.parity, 2);
  EXPECT_EQ(p.dataBits, 7);
  EXPECT_EQ(p.stopBits, 2);
  // The break bit goes to the line as a break.
  uart->Write(kUartLcr, 0x1E | kLcrBreak);
  uart->Write(kUartLcr, 0x1E);
  EXPECT_EQ(line->BreaksSet(), (std::vector<bool>{true, false}));
  EXPECT_EQ(line->ParamsSet().size(), 1u);
}

TEST_F(UartTest, ModemControlOutputs) {
  Make(UartModel::k16450);
  EXPECT_EQ(uart->Read(kUartMcr), kMcrDtr | kMcrRts);  // as the BBS left the line
  uart->Write(kUartMcr, kMcrRts | kMcrOut2);
  EXPECT_FALSE(line->Dtr());
  EXPECT_TRUE(line->Rts());
  uart->Write(kUartMcr, kMcrDtr | kMcrOut2);
  EXPECT_TRUE(line->Dtr());
  EXPECT_FALSE(line->Rts());
  EXPECT_EQ(uart->Read(kUartMcr) & 0xE0, 0);
}

TEST_F(UartTest, LoopModeMirrorsTheOutputsInMsr) {
  Make(UartModel::k16550A);
  (void)uart->Read(kUartMsr);
  uart->Write(kUartMcr, kMcrLoop | kMcrDtr | kMcrOut2);
  std::uint8_t msr = uart->Read(kUartMsr);
  EXPECT_EQ(msr & 0xF0, kMsrDsr | kMsrDcd);
  EXPECT_FALSE(line->Dtr());  // the real outputs go inactive in loop mode
}

TEST_F(UartTest, ModemStatusFromTheBackEnd) {
  // A socket has no CTS or DSR: held asserted. DCD follows the connection.
  Make(UartModel::k16550A);
  EXPECT_EQ(uart->Read(kUartMsr), kMsrCts | kMsrDsr | kMsrDcd);
  EXPECT_FALSE(uart->HasModemLines());
  line->SetConnected(false);
  EXPECT_EQ(uart->Read(kUartMsr), kMsrCts | kMsrDsr | kMsrDeltaDcd);
  EXPECT_EQ(uart->Read(kUartMsr), kMsrCts | kMsrDsr);

  // A tty reports its lines; RI going off is the trailing edge.
  line->SetLine(ModemLine::kRi, true);
  line->SetLine(ModemLine::kDcd, true);
  EXPECT_EQ(uart->Read(kUartMsr), kMsrCts | kMsrDsr | kMsrRi | kMsrDcd | kMsrDeltaDcd);
  EXPECT_TRUE(uart->HasModemLines());
  line->SetLine(ModemLine::kRi, false);
  line->SetLine(ModemLine::kDsr, false);
  EXPECT_EQ(uart->Read(kUartMsr), kMsrCts | kMsrDcd | kMsrTrailingRi | kMsrDeltaDsr);

  uart->SetCarrierOverride(false);
  EXPECT_EQ(uart->Read(kUartMsr) & (kMsrDcd | kMsrDeltaDcd), kMsrDeltaDcd);
  uart->SetCarrierOverride(std::nullopt);
  uart->LineGone();
  EXPECT_EQ(uart->Read(kUartMsr) & kMsrDcd, 0);
}

TEST_F(UartTest, DropDtrOnASocketDropsCarrier) {
  line->SetDropOnDtr(true);
  Make(UartModel::k16550A);
  EnableAll();
  (void)Iir();
  uart->Write(kUartMcr, kMcrRts | kMcrOut2);
  EXPECT_EQ(Iir(), kIirModemStatus);
  EXPECT_EQ(uart->Read(kUartMsr) & (kMsrDcd | kMsrDeltaDcd), kMsrDeltaDcd);
}

}  // namespace
}  // namespace polldor::platform::pc

namespace polldor::platform::pc {
namespace {

// Characters below the FIFO's trigger level wait for its time-out; a line that goes right
// behind them must not drop the carrier first, or a driver sees the call end before them.
TEST_F(UartTest, TheCarrierDropsBehindTheLastReceivedCharacter) {
  for (UartModel model : {UartModel::k16450, UartModel::k16550A}) {
    Make(model);
    EnableAll();
    uart->Write(kUartIir, 0xC1);  // FIFO on, trigger 14 (ignored without one)
    line->SetLine(ModemLine::kDcd, true);
    (void)uart->Read(kUartMsr);
    uart->Receive('o');
    if (model == UartModel::k16550A) uart->Receive('k');
    uart->LineGone();
    EXPECT_EQ(uart->Read(kUartMsr) & kMsrDcd, kMsrDcd) << "characters still wait";
    EXPECT_EQ(uart->Read(kUartData), 'o');
    if (model == UartModel::k16550A) {
      EXPECT_EQ(uart->Read(kUartMsr) & kMsrDcd, kMsrDcd);
      EXPECT_EQ(uart->Read(kUartData), 'k');
    }
    EXPECT_EQ(uart->Read(kUartMsr) & (kMsrDcd | kMsrDeltaDcd), kMsrDeltaDcd);
  }
}

}  // namespace
}  // namespace polldor::platform::pc
