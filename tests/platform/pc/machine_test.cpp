#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/pc/pc.h"
#include "platform/pc/uart.h"
#include "tests/platform/pc/fake_line.h"

namespace polldor::platform::pc {
namespace {

using testing::FakeLine;

// What a minimal interrupt-driven driver gathers; the handler and the test share it, so the
// test reads it only with interrupts disabled.
struct DriverState {
  std::uint16_t base = 0x3F8;
  bool on_slave = false;
  std::string received;
  std::uint8_t lsr_seen = 0;
  std::uint8_t msr_seen = 0;
  int calls = 0;
  int thre = 0;
  int timeouts = 0;
  int modem = 0;
  std::size_t received_at_carrier_loss = 0;
  // Error bits an LSR read showed, and how many bytes had been received before them.
  std::vector<std::pair<std::size_t, std::uint8_t>> errors_at;
  bool flag_clear_inside = true;
  std::thread::id thread;
  std::thread::id test_thread;
  int calls_elsewhere = 0;  // on a thread other than the test's
};
DriverState g;

void NoteLsr(std::uint8_t lsr) {
  g.lsr_seen |= lsr;
  if (lsr & (kLsrParity | kLsrFraming | kLsrBreak)) {
    g.errors_at.emplace_back(g.received.size(), lsr & (kLsrParity | kLsrFraming | kLsrBreak));
  }
}

void Handler() {
  ++g.calls;
  g.thread = std::this_thread::get_id();
  if (g.thread != g.test_thread) ++g.calls_elsewhere;
  if (InterruptsEnabled()) g.flag_clear_inside = false;
  for (;;) {
    std::uint8_t iir = In(g.base + kUartIir);
    if (iir & kIirNone) break;
    switch (iir & 0x0E) {
      case kIirLineStatus:
        NoteLsr(In(g.base + kUartLsr));
        break;
      case kIirTimeout:
        ++g.timeouts;
        [[fallthrough]];
      case kIirReceived: {
        std::uint8_t lsr;
        do {
          g.received += static_cast<char>(In(g.base + kUartData));
          lsr = In(g.base + kUartLsr);
          NoteLsr(lsr);
        } while (lsr & kLsrDataReady);
        break;
      }
      case kIirThrEmpty:
        ++g.thre;
        break;
      default: {
        std::uint8_t msr = In(g.base + kUartMsr);
        g.msr_seen |= msr;
        if (!(msr & kMsrDcd)) g.received_at_carrier_loss = g.received.size();
        ++g.modem;
        break;
      }
    }
  }
  if (g.on_slave) Out(0xA0, 0x20);
  Out(0x20, 0x20);
}

DriverState Snapshot() {
  InterruptsOff off;
  return g;
}

// Waits for the foreground's event, as the door does, until `done` holds or 10 s pass.
template <typename Pred>
bool WaitFor(Pred done) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    Machine::Instance().WaitForInterrupt(5);
  }
  return true;
}

bool WakeSignalled() {
  return Machine::Instance().WaitForInterrupt(10000);
}

// The register tests a driver makes to find and classify a UART.
bool UartPresent(std::uint16_t base) {
  if ((In(base + 1) & 0xF0) || (In(base + 2) & 0x30) || (In(base + 4) & 0xE0)) return false;
  std::uint8_t ier = In(base + 1);
  Out(base + 1, 0);
  bool ok = In(base + 1) == 0;
  Out(base + 1, ier);
  return ok;
}

int UartType(std::uint16_t base) {
  if (!UartPresent(base)) return 0;
  Out(base + 7, 0xF0);
  if (In(base + 7) != 0xF0) return 1;
  std::uint8_t first = In(base + 2);
  Out(base + 2, 0xC1);
  std::uint8_t second = In(base + 2);
  if ((first & 0xC0) != 0xC0) {
    Out(base + 2, 0x01);
    Out(base + 2, 0x00);
  }
  switch (second & 0xC0) {
    case 0x80:
      return 3;
    case 0xC0:
      return 4;
    default:
      return 2;
  }
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine::Instance().Reset();
    g = DriverState{};
    g.test_thread = std::this_thread::get_id();
  }
  void TearDown() override { Machine::Instance().Reset(); }

  // Attaches a UART and programs it as an interrupt driver would, IRQ unmasked unless told.
  void Open(UartModel model, std::uint16_t base = 0x3F8, std::uint8_t irq = 4, bool unmask = true) {
    g.base = base;
    g.on_slave = irq >= 8;
    Machine::Instance().AttachUart(base, irq, model, line);
    SetIntVec(static_cast<std::uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8), Handler);
    Out(base + kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
    Out(base + kUartIer, kIerReceived | kIerLineStatus | kIerModemStatus);
    (void)In(base + kUartMsr);
    if (!unmask) return;
    InterruptsOff off;
    if (irq < 8) {
      Out(0x21, static_cast<std::uint8_t>(In(0x21) & ~(1u << irq)));
    } else {
      Out(0xA1, static_cast<std::uint8_t>(In(0xA1) & ~(1u << (irq - 8))));
      Out(0x21, static_cast<std::uint8_t>(In(0x21) & ~0x04u));
    }
  }

  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
};

TEST_F(MachineTest, DetectionAnswersAsTheChips) {
  struct Row {
    UartModel model;
    int type;
  };
  for (Row row : {Row{UartModel::k8250B, 1}, Row{UartModel::k16450, 2}, Row{UartModel::k16550, 3},
                  Row{UartModel::k16550A, 4}}) {
    SCOPED_TRACE(row.type);
    Machine::Instance().AttachUart(0x2F8, 3, row.model, line);
    EXPECT_TRUE(UartPresent(0x2F8));
    EXPECT_EQ(UartType(0x2F8), row.type);
    // A FIFO that was off is off again after the test.
    EXPECT_EQ(In(0x2F8 + kUartIir) & 0xC0, 0);
  }
  // With the FIFO on the test leaves it on.
  Out(0x2F8 + kUartIir, 0xC1);
  EXPECT_EQ(UartType(0x2F8), 4);
  EXPECT_EQ(In(0x2F8 + kUartIir) & 0xC0, 0xC0);
}

TEST_F(MachineTest, NothingAttachedReadsFFh) {
  for (std::uint16_t p = 0x3F8; p < 0x400; ++p)
    EXPECT_EQ(In(p), 0xFF) << p;
  EXPECT_FALSE(UartPresent(0x3F8));
  EXPECT_EQ(UartType(0x3F8), 0);
  Machine::Instance().AttachUart(0x3F8, 4, UartModel::kNone, line);
  EXPECT_EQ(In(0x3F8 + kUartLsr), 0xFF);
}

// LSR and IER are answered on the bus from what the UART last published; what changes them
// must reach the bus at once, inside a section as outside it.
TEST_F(MachineTest, LsrAndIerOnTheBusFollowTheUart) {
  Machine::Instance().AttachUart(0x3F8, 4, UartModel::k16550A, line);
  UartTestHooks* hooks = Machine::Instance().UartHooks(0x3F8);
  for (bool section : {false, true}) {
    SCOPED_TRACE(section);
    std::optional<InterruptsOff> off;
    if (section) off.emplace();
    EXPECT_EQ(In(0x3F8 + kUartLsr), kLsrThrEmpty | kLsrTxEmpty);
    Out(0x3F8 + kUartMcr, kMcrLoop);
    Out(0x3F8 + kUartData, 'a');
    EXPECT_EQ(In(0x3F8 + kUartLsr) & kLsrDataReady, kLsrDataReady);
    EXPECT_EQ(In(0x3F8 + kUartData), 'a');
    EXPECT_EQ(In(0x3F8 + kUartLsr) & kLsrDataReady, 0);
    Out(0x3F8 + kUartMcr, 0);
    if (!section) {
      hooks->InjectParityError();
      EXPECT_EQ(In(0x3F8 + kUartLsr) & kLsrParity, kLsrParity);
      EXPECT_EQ(In(0x3F8 + kUartLsr) & kLsrParity, 0);  // reported once
    }
    // With DLAB set base + 1 is the divisor's high byte, whatever IER holds.
    Out(0x3F8 + kUartIer, 0x01);
    Out(0x3F8 + kUartLcr, 0x83);
    Out(0x3F8 + kUartData, 0x80);
    Out(0x3F8 + kUartIer, 0x01);
    Out(0x3F8 + kUartLcr, 0x03);
    ASSERT_FALSE(line->ParamsSet().empty());
    EXPECT_EQ(line->ParamsSet().back().baud, 300);
    EXPECT_EQ(In(0x3F8 + kUartIer), 0x01);
    Out(0x3F8 + kUartIer, 0x00);
    Out(0x3F8 + kUartLcr, 0x83);
    Out(0x3F8 + kUartData, 0x01);
    Out(0x3F8 + kUartIer, 0x00);
    Out(0x3F8 + kUartLcr, 0x03);
  }
}

TEST_F(MachineTest, ReceivesEveryByteOfAFastSenderWithoutOverrun) {
  std::string payload;
  for (int i = 0; i < 20000; ++i)
    payload += static_cast<char>(i * 7 + i / 256);
  struct Row {
    UartModel model;
    std::uint8_t fcr;
  };
  for (Row row :
       {Row{UartModel::k8250B, 0}, Row{UartModel::k16450, 0}, Row{UartModel::k16550, 0xC1},
        Row{UartModel::k16550A, 0xC1}, Row{UartModel::k16550A, 0x41}}) {
    SCOPED_TRACE(static_cast<int>(row.model) * 1000 + row.fcr);
    Machine::Instance().Reset();
    g = DriverState{};
    g.test_thread = std::this_thread::get_id();
    line = std::make_shared<FakeLine>();
    Open(row.model);
    if (row.fcr) Out(0x3F8 + kUartIir, row.fcr);
    Machine::Instance().Start();
    line->Feed(payload);
    ASSERT_TRUE(WaitFor([&] { return Snapshot().received.size() >= payload.size(); }));
    DriverState s = Snapshot();
    EXPECT_EQ(s.received, payload);
    EXPECT_EQ(s.lsr_seen & kLsrOverrun, 0);
    EXPECT_TRUE(s.flag_clear_inside);
    // A foreground that waits on the line takes its receive interrupts on its own thread.
    EXPECT_GT(s.calls - s.calls_elsewhere, 0);
  }
}

TEST_F(MachineTest, ReceptionGoesOnWhileTheForegroundKeepsTakingTheFlag) {
  // Handlers then run on both threads; room made on either must bring the next byte. The line
  // has no modem lines (a socket), so no periodic look at them hides a feed that stopped.
  std::string payload(20000, 'x');
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<char>('A' + i % 26);
  struct Row {
    UartModel model;
    std::uint8_t fcr;
  };
  for (Row row : {Row{UartModel::k16450, 0}, Row{UartModel::k16550A, 0xC1}}) {
    SCOPED_TRACE(static_cast<int>(row.model));
    Machine::Instance().Reset();
    g = DriverState{};
    g.test_thread = std::this_thread::get_id();
    line = std::make_shared<FakeLine>();
    line->SetChunk(16);
    Open(row.model);
    if (row.fcr) Out(0x3F8 + kUartIir, row.fcr);
    Machine::Instance().Start();
    line->Feed(payload);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t got = 0;
    while (got < payload.size() && std::chrono::steady_clock::now() < give_up) {
      for (int i = 0; i < 50; ++i)
        got = Snapshot().received.size();
      Machine::Instance().WaitForInterrupt(1);
    }
    DriverState s = Snapshot();
    ASSERT_EQ(s.received.size(), payload.size()) << "the feed stopped";
    EXPECT_TRUE(s.received == payload) << "bytes lost or out of order";
  }
}

TEST_F(MachineTest, FifoTimeoutDeliversAShortBurst) {
  Open(UartModel::k16550A);
  Out(0x3F8 + kUartIir, 0xC1);
  Machine::Instance().Start();
  line->Feed("ok!");
  ASSERT_TRUE(WaitFor([] { return Snapshot().received == "ok!"; }));
  EXPECT_GT(Snapshot().timeouts, 0);
}

TEST_F(MachineTest, HandlerWaitsWhileTheForegroundHoldsTheFlag) {
  Open(UartModel::k16450);
  Machine::Instance().Start();
  DisableInterrupts();
  EXPECT_FALSE(InterruptsEnabled());
  line->Feed("k");
  ASSERT_TRUE(WakeSignalled());
  EXPECT_EQ(g.calls, 0);  // the flag is ours: reading g is safe here
  EXPECT_EQ(In(0x3F8 + kUartLsr) & kLsrDataReady, kLsrDataReady);
  EnableInterrupts();
  EXPECT_TRUE(InterruptsEnabled());
  DriverState s = Snapshot();
  EXPECT_EQ(s.received, "k");
  EXPECT_EQ(s.thread, std::this_thread::get_id());  // taken at STI, on our thread
}

TEST_F(MachineTest, ThrEmptyInterruptIsTakenAtStiOnTheForeground) {
  Open(UartModel::k16550A);
  {
    InterruptsOff off;
    Out(0x3F8 + kUartIer, 0x0F);
    Out(0x3F8 + kUartData, 'x');
    EXPECT_EQ(g.thre, 0);
  }
  EXPECT_EQ(g.thre, 1);
  EXPECT_EQ(g.thread, std::this_thread::get_id());
  // With interrupts enabled it comes right after the instruction.
  Out(0x3F8 + kUartData, 'y');
  EXPECT_EQ(g.thre, 2);
  Machine::Instance().FlushOutput();
  EXPECT_EQ(line->Sent(), "xy");
}

TEST_F(MachineTest, MaskedIrqWaitsAndAMissingEoiBlocksTheLine) {
  Open(UartModel::k16450, 0x3F8, 4, /*unmask=*/false);
  Out(0x3F8 + kUartIer, 0x0F);
  EXPECT_EQ(g.calls, 0);
  Out(0x21, static_cast<std::uint8_t>(In(0x21) & ~0x10));
  EXPECT_EQ(g.calls, 1);
  // A handler that sends no EOI leaves IRQ 4 in service: nothing more gets through.
  SetIntVec(
      0x0C, +[] {
        ++g.calls;
        (void)In(g.base + kUartIir);
      });
  Out(0x3F8 + kUartIer, 0);
  Out(0x3F8 + kUartIer, 0x0F);
  EXPECT_EQ(g.calls, 2);
  Out(0x3F8 + kUartIer, 0);
  Out(0x3F8 + kUartIer, 0x0F);
  EXPECT_EQ(g.calls, 2);
  Out(0x20, 0x20);
  EXPECT_EQ(g.calls, 3);
}

TEST_F(MachineTest, InterruptWithoutAHandlerDoesNotBlockTheLine) {
  Open(UartModel::k16450);
  SetIntVec(0x0C, nullptr);
  Out(0x3F8 + kUartIer, 0x0F);  // THRE raised, nobody serves it
  SetIntVec(0x0C, Handler);
  Out(0x3F8 + kUartIer, 0x0D);
  Out(0x3F8 + kUartIer, 0x0F);
  EXPECT_EQ(g.thre, 1);
}

TEST_F(MachineTest, SlaveControllerIrq) {
  EXPECT_EQ(GetIntVec(0x73), nullptr);
  Open(UartModel::k16550A, 0x3E8, 11);
  EXPECT_EQ(GetIntVec(0x73), &Handler);
  Machine::Instance().Start();
  line->Feed("via IRQ 11");
  ASSERT_TRUE(WaitFor([] { return Snapshot().received == "via IRQ 11"; }));
  Out(0x3E8 + kUartIer, 0x0F);
  EXPECT_EQ(Snapshot().thre, 1);  // both EOIs were sent: the line is free again
}

// The 8259 latches an edge even when the request is gone before anyone looks: a THRE
// interrupt raised and cleared inside one section still interrupts once, and the handler
// finds nothing pending.
TEST_F(MachineTest, ARequestRaisedAndClearedWithInterruptsOffIsStillLatched) {
  Open(UartModel::k16550A);
  {
    InterruptsOff off;
    Out(0x3F8 + kUartIer, 0x0F);
    EXPECT_EQ(In(0x3F8 + kUartIir) & 0x0F, kIirThrEmpty);  // read: cleared again
    EXPECT_EQ(In(0x20) & 0x10, 0x10);                      // IRR still holds IRQ 4
  }
  EXPECT_EQ(g.calls, 1);
  EXPECT_EQ(g.thre, 0);
}

// COM1 and COM3 share IRQ 4: the request line is high while either UART drives it, so a
// rise of one while the other holds it is no new edge, and every cause is still served.
TEST_F(MachineTest, TwoUartsOnOneIrqAreBothServed) {
  static int thre[2];
  thre[0] = thre[1] = 0;
  auto com3_line = std::make_shared<FakeLine>();
  Open(UartModel::k16550A);
  Machine::Instance().AttachUart(0x3E8, 4, UartModel::k16550A, com3_line);
  Out(0x3E8 + kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
  SetIntVec(
      0x0C, +[] {
        // A driver of a shared line polls both UARTs until neither has anything pending.
        for (bool served = true; served;) {
          served = false;
          for (int i = 0; i < 2; ++i) {
            const std::uint16_t base = i == 0 ? 0x3F8 : 0x3E8;
            if ((In(base + kUartIir) & 0x0F) == kIirThrEmpty) {
              ++thre[i];
              served = true;
            }
          }
        }
        Out(0x20, 0x20);
      });
  {
    InterruptsOff off;
    Out(0x3F8 + kUartIer, 0x0F);
    Out(0x3E8 + kUartIer, 0x0F);
  }
  EXPECT_EQ(thre[0], 1);
  EXPECT_EQ(thre[1], 1);
  Out(0x3E8 + kUartData, 'c');
  Out(0x3F8 + kUartData, 'a');
  EXPECT_EQ(thre[0], 2);
  EXPECT_EQ(thre[1], 2);
  Machine::Instance().FlushOutput();
  EXPECT_EQ(line->Sent(), "a");
  EXPECT_EQ(com3_line->Sent(), "c");
}

TEST_F(MachineTest, HangUpDropsCarrierAfterTheLastData) {
  Open(UartModel::k16550A);
  Machine::Instance().Start();
  line->Feed("bye");
  line->HangUp();
  ASSERT_TRUE(WaitFor([] { return Snapshot().modem > 0; }));
  DriverState s = Snapshot();
  EXPECT_EQ(s.msr_seen & kMsrDeltaDcd, kMsrDeltaDcd);
  EXPECT_EQ(s.received, "bye");
  EXPECT_EQ(s.received_at_carrier_loss, 3u);
  EXPECT_EQ(In(0x3F8 + kUartMsr) & kMsrDcd, 0);
}

// A line with no RTS wire holds its caller back while RTS is down; what comes meanwhile waits,
// in order, but the caller's XON and XOFF (for a driver that paces its output by them) and
// the hang-up do not wait behind it.
TEST_F(MachineTest, AHeldLineKeepsItsDataButNotItsFlowCharactersOrItsHangUp) {
  for (bool pass : {false, true}) {
    SCOPED_TRACE(pass ? "flow characters pass" : "everything waits");
    Machine::Instance().Reset();
    g = DriverState{};
    line = std::make_shared<FakeLine>();
    line->SetHoldOnRts(true);
    Open(UartModel::k16550A);
    Machine::Instance().PassFlowCharacters(0x3F8, pass);
    Out(0x3F8 + kUartMcr, kMcrDtr | kMcrOut2);  // RTS down
    Machine::Instance().Start();
    line->Feed(
        "abc\x13"
        "def\x91"
        "ghi");  // XOFF, then XON with bit 7 set
    if (pass) {
      ASSERT_TRUE(WaitFor([] { return Snapshot().received == "\x13\x91"; })) << Snapshot().received;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(Snapshot().received, "");
    }
    line->HangUp();
    ASSERT_TRUE(WaitFor([] { return Snapshot().modem > 0; })) << "the hang-up waited";
    EXPECT_EQ(In(0x3F8 + kUartMsr) & kMsrDcd, 0);
    Out(0x3F8 + kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
    const std::string all = pass ? "\x13\x91"
                                   "abcdefghi"
                                 : "abc\x13"
                                   "def\x91"
                                   "ghi";
    EXPECT_TRUE(WaitFor([&] { return Snapshot().received == all; })) << Snapshot().received;
  }
}

TEST_F(MachineTest, TestHooksReachTheHandler) {
  Open(UartModel::k16550A);
  UartTestHooks* hooks = Machine::Instance().UartHooks(0x3F8);
  ASSERT_NE(hooks, nullptr);
  EXPECT_EQ(Machine::Instance().UartHooks(0x2F8), nullptr);
  struct Row {
    void (UartTestHooks::*inject)();
    std::uint8_t bit;
  };
  for (Row row : {Row{&UartTestHooks::InjectOverrun, kLsrOverrun},
                  Row{&UartTestHooks::InjectParityError, kLsrParity},
                  Row{&UartTestHooks::InjectFramingError, kLsrFraming},
                  Row{&UartTestHooks::InjectBreak, kLsrBreak}}) {
    SCOPED_TRACE(row.bit);
    g.lsr_seen = 0;
    (hooks->*row.inject)();
    EXPECT_EQ(g.lsr_seen & kLsrErrors, row.bit);
  }
  hooks->SetCarrier(false);
  EXPECT_EQ(g.msr_seen & (kMsrDcd | kMsrDeltaDcd), kMsrDeltaDcd);
  EXPECT_TRUE(WakeSignalled());
}

using ErrorsAt = std::vector<std::pair<std::size_t, std::uint8_t>>;

// A byte the line reports damaged reaches the receiver with its error bits, as on the chip: a
// line-status interrupt ahead of the byte; a break is a 00h byte with a framing error.
TEST_F(MachineTest, DamagedBytesReachTheLineStatusWithTheirByte) {
  Open(UartModel::k16450);
  Machine::Instance().Start();
  line->Feed("ab");
  line->FeedDamaged('x', kRxParityError);
  line->Feed("cd");
  line->FeedDamaged(0x00, kRxBreak);
  line->FeedDamaged('y', kRxFramingError);
  line->Feed("e");
  const std::string all = std::string("abxcd") + '\0' + "ye";
  ASSERT_TRUE(WaitFor([&] { return Snapshot().received == all; })) << Snapshot().received;
  EXPECT_EQ(Snapshot().errors_at,
            (ErrorsAt{{2, kLsrParity}, {5, kLsrBreak | kLsrFraming}, {6, kLsrFraming}}));
}

// While the line holds its data, a damaged XOFF passes ahead with its error, and the damaged
// data byte behind it keeps its own.
TEST_F(MachineTest, AHeldLinesDamagedBytesKeepTheirPlaces) {
  line->SetHoldOnRts(true);
  Open(UartModel::k16450);
  Machine::Instance().PassFlowCharacters(0x3F8, true);
  Out(0x3F8 + kUartMcr, kMcrDtr | kMcrOut2);  // RTS down
  Machine::Instance().Start();
  line->Feed("ab");
  line->FeedDamaged(0x13, kRxParityError);
  line->Feed("c");
  line->FeedDamaged('d', kRxFramingError);
  line->Feed("e");
  ASSERT_TRUE(WaitFor([] { return Snapshot().received == "\x13"; })) << Snapshot().received;
  Out(0x3F8 + kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
  ASSERT_TRUE(WaitFor([] {
    return Snapshot().received ==
           "\x13"
           "abcde";
  })) << Snapshot().received;
  EXPECT_EQ(Snapshot().errors_at, (ErrorsAt{{0, kLsrParity}, {4, kLsrFraming}}));
}

TEST_F(MachineTest, OutputIsFlushedWithoutBeingAsked) {
  Open(UartModel::k16550A);
  Machine::Instance().Start();
  for (char c : std::string("batch"))
    Out(0x3F8 + kUartData, static_cast<std::uint8_t>(c));
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line->Sent() != "batch" && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(line->Sent(), "batch");
}

TEST_F(MachineTest, OutputAfterAQuietSpellGoesOutAtOnceWhenTheThreadIsStopped) {
  // The thread was told of a batch and stopped before it flushed the next one: a write after
  // a quiet spell goes out by itself, as it does before the thread ever ran.
  Open(UartModel::k16550A);
  Machine::Instance().Start();
  for (char c : std::string("ab"))
    Out(0x3F8 + kUartData, static_cast<std::uint8_t>(c));
  Machine::Instance().Stop();
  Machine::Instance().FlushOutput();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Out(0x3F8 + kUartData, 'c');
  EXPECT_EQ(line->Sent(), "abc");
}

TEST_F(MachineTest, ALongWriteDoesNotWakeTheThreadPerByte) {
  Open(UartModel::k16550A);
  Machine::Instance().Start();
  const std::string text(20000, 'w');
  const auto start = std::chrono::steady_clock::now();
  for (char c : text)
    Out(0x3F8 + kUartData, static_cast<std::uint8_t>(c));
  const auto give_up = start + std::chrono::seconds(10);
  while (line->Sent().size() < text.size() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_EQ(line->Sent(), text);
  // Once a flush is due the thread sleeps until it (a millisecond): it turns a few times per
  // flush, not once per byte written.
  EXPECT_LT(line->PendingChecks(), 5 * (ms + 2)) << ms << " ms";
}

TEST_F(MachineTest, InterruptFlagIsPushedAndPopped) {
  EXPECT_TRUE(InterruptsEnabled());
  {
    InterruptsOff outer;
    EXPECT_FALSE(InterruptsEnabled());
    {
      InterruptsOff inner;
      EXPECT_FALSE(InterruptsEnabled());
    }
    EXPECT_FALSE(InterruptsEnabled());  // the inner scope found them off and left them off
  }
  EXPECT_TRUE(InterruptsEnabled());
  // CLI twice, STI once: enabled, as on the CPU.
  DisableInterrupts();
  DisableInterrupts();
  EnableInterrupts();
  EXPECT_TRUE(InterruptsEnabled());
}

TEST_F(MachineTest, BiosIdentity) {
  auto is_ps2 = [] {
    if (BiosModelByte() != 0xFC) return false;
    auto c = BiosSystemConfiguration();
    return c && c->model == 0xFC && c->submodel >= 3;
  };
  EXPECT_FALSE(is_ps2());
  EXPECT_EQ(BiosModelByte(), 0xFC);
  Machine::Instance().SetBios(kPs2Bios);
  EXPECT_TRUE(is_ps2());
  Machine::Instance().SetBios(BiosIdentity{0xFC, 0x04, false});
  EXPECT_FALSE(BiosSystemConfiguration());
  Machine::Instance().Reset();
  EXPECT_FALSE(is_ps2());
}

}  // namespace
}  // namespace polldor::platform::pc
