/*
 * Runs the UART driver against an emulated PC, from chip detection and FIFO triggers to opening,
 * closing and line settings. The usual path is to attach a UART model at a port, call the driver,
 * and then read the chip's registers, the interrupt vector or the fake caller to see the effect. A
 * failed open returns null and leaves its reason in the global PortStatus, which is therefore read
 * straight after the call. The fixture resets the machine and the port tables before its tests,
 * since they share both.
 */
#include <gtest/gtest.h>

#include "comm/uart_driver.h"
#include "comm/uart_registers.h"
#include "tests/comm/uart_fixture.h"

namespace polldor::comm::testing {
namespace {

using platform::pc::In;
using platform::pc::Out;
using platform::pc::UartModel;

struct ChipCase {
  UartModel model;
  std::uint8_t type;
  const char* name;
};

class UartDetection : public UartTest, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(UartDetection, ClassifiesEachChip) {
  const ChipCase& c = GetParam();
  // The kNone row attaches nothing, so it tests detection at an address where no chip answers.
  if (c.model != UartModel::kNone) Attach(0, c.model);
  EXPECT_EQ(UartPresent(0x3F8), c.model != UartModel::kNone);
  EXPECT_EQ(UartType(0x3F8, true), c.type);
  EXPECT_STREQ(UartTypeName(UartType(0x3F8, true)), c.name);
}

INSTANTIATE_TEST_SUITE_P(Chips, UartDetection,
                         ::testing::Values(ChipCase{UartModel::kNone, kUartNone, "No UART"},
                                           ChipCase{UartModel::k8250B, kUart8250B, "8250B"},
                                           ChipCase{UartModel::k16450, kUart16450, "8250A/16450"},
                                           ChipCase{UartModel::k16550, kUart16550, "16550"},
                                           ChipCase{UartModel::k16550A, kUart16550A, "16550A"}));

TEST_F(UartTest, TypeTestLeavesTheFifoAsItFoundIt) {
  Attach(0, UartModel::k16550A);
  ASSERT_FALSE(FifoEnabled(0x3F8));
  EXPECT_EQ(UartType(0x3F8, true), kUart16550A);
  EXPECT_FALSE(FifoEnabled(0x3F8)) << "a FIFO that was off stays off";

  // Both starting states are needed: a type test that simply left the FIFO off at its end would
  // pass the half above and fail here.
  SetFifo(0x3F8, true, 14);
  ASSERT_TRUE(FifoEnabled(0x3F8));
  EXPECT_EQ(UartType(0x3F8, true), kUart16550A);
  EXPECT_TRUE(FifoEnabled(0x3F8)) << "a FIFO that was on stays on";

  SetFifo(0x3F8, false, 0);
  EXPECT_FALSE(FifoEnabled(0x3F8));
}

TEST_F(UartTest, SetFifoLevelsPickTheReceiveTrigger) {
  Attach(0, UartModel::k16550A);
  // Loop mode feeds the receiver from the transmitter; the interrupt line stays off the bus.
  Out(0x3F8 + uart::kMcr, 0x10);
  // Bit 0 enables the received-data interrupt; without it IIR would go on reporting nothing
  // pending however full the FIFO got.
  Out(0x3F8 + uart::kIer, 0x01);
  struct {
    std::uint8_t level;
    int trigger;
  } const cases[] = {{0, 1},  {3, 1},   {4, 4},   {7, 4},   {8, 8},
                     {13, 8}, {14, 14}, {15, 14}, {255, 14}};
  // A level is rounded down to one the chip has, 4, 8 or 14, and anything under 4 gives 1: 13
  // picks 8, and 255 picks 14.
  for (const auto& c : cases) {
    SetFifo(0x3F8, true, c.level);
    // One byte short of the trigger must leave nothing pending, and the next byte must raise it.
    // For level 7 the trigger is 4, so three bytes stay quiet and the fourth reports received
    // data.
    for (int i = 1; i < c.trigger; ++i)
      Out(0x3F8 + uart::kThr, 'x');
    EXPECT_EQ(In(0x3F8 + uart::kIir), uart::kIirFifoWorking | uart::kIirNonePending)
        << "level " << int(c.level);
    Out(0x3F8 + uart::kThr, 'x');
    EXPECT_EQ(In(0x3F8 + uart::kIir), uart::kIirFifoWorking | uart::kIirRxData)
        << "level " << int(c.level);
    // Drains the receiver so that the next level starts its count from zero.
    while (In(0x3F8 + uart::kLsr) & uart::kLsrDataReady)
      (void)In(0x3F8 + uart::kRbr);
  }
}

TEST_F(UartTest, SetFifoTouchesOnlyA16550A) {
  Attach(0, UartModel::k16550);
  SetFifo(0x3F8, true, 14);
  EXPECT_FALSE(FifoEnabled(0x3F8));
  EXPECT_EQ(UartType(0x3F8, true), kUart16550);
}

TEST_F(UartTest, Ps2MachinesMoveCom3AndCom4) {
  TheMachine().SetBios(platform::pc::kPs2Bios);
  EXPECT_TRUE(IsPs2Machine());
  EXPECT_EQ(SettlePortBase(2), 0x3220);
  EXPECT_EQ(SettlePortBase(3), 0x3228);
  TheMachine().SetBios(platform::pc::kPlainAtBios);
  EXPECT_FALSE(IsPs2Machine());
  EXPECT_EQ(SettlePortBase(2), 0x3E8);
  // Mode 0 selects the PS/2 addresses whatever the BIOS says: COM4 settles at 3228h although the
  // machine is now a plain AT.
  Com34AddressMode = 0;
  EXPECT_EQ(SettlePortBase(3), 0x3228);
  EXPECT_EQ(SettlePortBase(0), 0x3F8) << "COM1 is never moved";
}

TEST(ComName, NamesThePortFromOne) {
  EXPECT_EQ(ComName(0), "COM1");
  EXPECT_EQ(ComName(7), "COM8");
  EXPECT_STREQ(ParityName(2), "Even");
}

// --- Opening and closing -----------------------------------------------------------------------

void Sentinel() {}

TEST_F(UartTest, NoUartAtTheAddressFailsWith8906AndLeavesTheVector) {
  // Vector 0Ch belongs to IRQ 4, COM1's line. Sentinel is only a recognisable address to put
  // there, so that the test can tell whether a failed open touched the vector.
  platform::pc::SetIntVec(0x0C, &Sentinel);
  EXPECT_EQ(ComPort::InitAsIs(0, 1024, 1024), nullptr);
  EXPECT_EQ(PortStatus, kStatusNoUart);
  EXPECT_EQ(platform::pc::GetIntVec(0x0C), &Sentinel);
}

TEST_F(UartTest, BufferSizesOutsideTheRangeFailWith8901) {
  Attach();
  // Each row has one size just outside the range and one good one, so a missing check on either
  // buffer would let a row through. The last call uses the limits themselves, 10 and 65521, and
  // must succeed.
  const std::uint16_t sizes[][2] = {{9, 1024}, {1024, 9}, {65522, 1024}, {1024, 65522}};
  for (const auto& s : sizes) {
    EXPECT_EQ(ComPort::InitAsIs(0, s[0], s[1]), nullptr);
    EXPECT_EQ(PortStatus, kStatusBadSize) << s[0] << "/" << s[1];
  }
  EXPECT_NE(ComPort::InitAsIs(0, 10, 65521), nullptr);
}

TEST_F(UartTest, AFifthPortFailsWith2900) {
  for (std::uint8_t p = 0; p < 5; ++p)
    Attach(p);
  std::unique_ptr<ComPort> open[4];
  for (std::uint8_t p = 0; p < 4; ++p) {
    open[p] = ComPort::InitAsIs(p, 100, 100);
    ASSERT_NE(open[p], nullptr) << int(p);
  }
  // Taken before the refused open: a port that gets no table entry must not have its interrupt
  // handler installed either.
  const auto before = platform::pc::GetIntVec(PortVector[4]);
  EXPECT_EQ(ComPort::InitAsIs(4, 100, 100), nullptr);
  EXPECT_EQ(PortStatus, kStatusNoPortEntry);
  EXPECT_EQ(platform::pc::GetIntVec(PortVector[4]), before);
  // Closing one frees its entry for another.
  open[1].reset();
  EXPECT_NE(ComPort::InitAsIs(4, 100, 100), nullptr);
}

TEST_F(UartTest, OpeningInstallsTheHandlerAndClosingPutsTheVectorBack) {
  Attach();
  platform::pc::SetIntVec(0x0C, &Sentinel);
  auto port = ComPort::InitAsIs(0, 100, 100);
  ASSERT_NE(port, nullptr);
  EXPECT_NE(platform::pc::GetIntVec(0x0C), &Sentinel);
  // Port 21h is the interrupt controller's mask register, where a clear bit lets its IRQ through;
  // 10h is bit 4.
  EXPECT_EQ(In(0x21) & 0x10, 0) << "IRQ 4 unmasked";
  port.reset();
  EXPECT_EQ(platform::pc::GetIntVec(0x0C), &Sentinel);
}

TEST_F(UartTest, ClosingWith0077LowersTheLinesAndWith0057KeepsThemAsSaved) {
  auto caller = Attach();
  auto port = ComPort::InitAsIs(0, 100, 100);
  ASSERT_NE(port, nullptr);
  port->SetModemControl(true, true);
  port.reset();
  EXPECT_FALSE(caller->Dtr());
  EXPECT_FALSE(caller->Rts());
  EXPECT_EQ(In(0x3F8 + uart::kMcr), 0);

  // The door's options: the lines end as they were before it opened the port.
  Out(0x3F8 + uart::kMcr, uart::kMcrDtr | uart::kMcrRts);
  // InitAsIs takes no options argument, so the global is set before the open that is to use it.
  // 0057h differs from 0077h only in bit 0020h: with it set, closing lowers DTR and RTS; with it
  // clear, the states saved at the open come back, even though SetModemControl lowered both lines
  // in between.
  DefaultPortOptions = 0x0057;
  port = ComPort::InitAsIs(0, 100, 100);
  ASSERT_NE(port, nullptr);
  port->SetModemControl(false, false);
  EXPECT_FALSE(caller->Dtr());
  port.reset();
  EXPECT_TRUE(caller->Dtr());
  EXPECT_TRUE(caller->Rts());
}

TEST_F(UartTest, TheExitHandlerClosesWhatIsStillOpen) {
  Attach();
  UartRecord* rec = nullptr;
  // Opened as a bare record rather than a ComPort, so no destructor closes it and CloseAllPorts
  // has to find it through the table.
  Open(rec, 0, 100, 100);
  ASSERT_NE(rec, nullptr);
  CloseAllPorts();
  // Entries are numbered from 1, so the loop includes kOpenPortEntries itself.
  for (int i = 1; i <= kOpenPortEntries; ++i)
    EXPECT_EQ(OpenPortTable[i], nullptr);
  EXPECT_EQ(platform::pc::GetIntVec(0x0C), nullptr);
}

// --- Line settings -----------------------------------------------------------------------------

struct LineCase {
  // The rate is 115200 divided by this: 48 gives 2400 and 384 gives 300. A divisor of 0 is
  // reported as 115200, the same as 1.
  std::uint16_t divisor;
  // Bits 0 and 1 hold the data bits less 5, bit 2 the second stop bit and bits 3 to 5 the parity.
  // 1Ah is 0001 1010: 7 data bits, one stop bit, parity 2. In 10h the parity enable, bit 3, is
  // clear, so bit 4 counts for nothing and parity is 0.
  std::uint8_t lcr;
  std::int32_t baud;
  std::uint8_t parity, data_bits, stop_bits;
};

TEST_F(UartTest, GetLineDecodesTheDivisorAndLineControl) {
  Attach();
  auto port = ComPort::InitAsIs(0, 100, 100);
  ASSERT_NE(port, nullptr);
  const LineCase cases[] = {
      {48, 0x03, 2400, 0, 8, 1},  {12, 0x1A, 9600, 2, 7, 1}, {1, 0x0F, 115200, 1, 8, 2},
      {0, 0x2B, 115200, 3, 8, 1}, {384, 0x38, 300, 4, 5, 1}, {96, 0x10, 1200, 0, 5, 1},
  };
  for (const LineCase& c : cases) {
    // DLAB maps the divisor latch over the data and interrupt-enable registers, so it must be set
    // before the two divisor writes. Writing the row's LCR value last clears it again and sets the
    // format.
    Out(0x3F8 + uart::kLcr, uart::kLcrDlab);
    Out(0x3F8 + uart::kDll, static_cast<std::uint8_t>(c.divisor & 0xFF));
    Out(0x3F8 + uart::kDlm, static_cast<std::uint8_t>(c.divisor >> 8));
    Out(0x3F8 + uart::kLcr, c.lcr);
    std::int32_t baud = 0;
    // Parity starts at 9, which no row expects, so a GetLine that left it alone would fail even
    // where the answer is 0.
    std::uint8_t parity = 9, data_bits = 0, stop_bits = 0;
    port->GetLine(baud, parity, data_bits, stop_bits, true);
    EXPECT_EQ(baud, c.baud) << "divisor " << c.divisor;
    EXPECT_EQ(parity, c.parity) << "lcr " << int(c.lcr);
    EXPECT_EQ(data_bits, c.data_bits) << "lcr " << int(c.lcr);
    EXPECT_EQ(stop_bits, c.stop_bits) << "lcr " << int(c.lcr);
  }
}

TEST_F(UartTest, SetLineProgramsTheUartAndRejectsRatesOutOfRange) {
  auto caller = Attach();
  auto port = ComPort::InitAsIs(0, 100, 100);
  ASSERT_NE(port, nullptr);
  port->SetLine(9600, 2, 7, 2);
  EXPECT_EQ(PortStatus, 0);
  std::int32_t baud = 0;
  std::uint8_t parity = 0, data_bits = 0, stop_bits = 0;
  port->GetLine(baud, parity, data_bits, stop_bits, true);
  EXPECT_EQ(baud, 9600);
  EXPECT_EQ(parity, 2);
  EXPECT_EQ(data_bits, 7);
  EXPECT_EQ(stop_bits, 2);
  ASSERT_TRUE(caller->GetParams());
  EXPECT_EQ(caller->GetParams()->baud, 9600);

  // The refused calls must also leave the UART as it was: the 9600 set above is still there when
  // the call with rate 0 reads it back.
  for (std::int32_t bad : {109, 115201}) {
    port->SetLine(bad, 0, 8, 1);
    EXPECT_EQ(PortStatus, 18903) << bad;
  }
  port->SetLine(0, 0, 8, 1);  // 0 keeps the rate
  port->GetLine(baud, parity, data_bits, stop_bits, true);
  EXPECT_EQ(baud, 9600);
  EXPECT_EQ(data_bits, 8);
}

TEST_F(UartTest, InitFullFailsCleanlyOnABadRate) {
  Attach();
  EXPECT_EQ(ComPort::InitFull(0, 50, 0, 8, 1, 100, 100, 0x0077), nullptr);
  EXPECT_EQ(PortStatus, 18903);
  // The failed open must give its entry back, or repeated failures would use up the table.
  for (int i = 1; i <= kOpenPortEntries; ++i)
    EXPECT_EQ(OpenPortTable[i], nullptr);

  auto port = ComPort::InitAtBaud(0, 19200);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->InFree(), 2048);
  EXPECT_EQ(port->OutFree(), 2078);
  bool dtr = false, rts = false;
  port->GetModemControl(dtr, rts);
  EXPECT_TRUE(dtr && rts) << "option 0040h raises both";
}

}  // namespace
}  // namespace polldor::comm::testing
