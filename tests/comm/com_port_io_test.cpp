/*
 * Drives a ComPort over a simulated UART, with a fake caller at the far end that feeds bytes in
 * and collects what leaves. The interrupt handler moves bytes between the chip and the port's two
 * ring buffers, while the port's methods work on the rings and leave their outcome in the global
 * PortStatus, which has to be read before the next call replaces it. Because the handler runs on
 * its own, tests wait for a condition with WaitUntil before checking it, and look at the shared
 * record under Locked. Timed waits run mostly on a fake clock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "comm/uart_registers.h"
#include "tests/comm/uart_fixture.h"

namespace polldor::comm::testing {
namespace {

// Reads until the input ring is empty, including bytes that arrive meanwhile. Each GetChar
// overwrites PortStatus and may use up a pending line error, so check those first.
std::string Drain(ComPort& port) {
  std::string got;
  while (port.CharReady()) {
    std::uint8_t c = 0;
    port.GetChar(c);
    got += static_cast<char>(c);
  }
  return got;
}

TEST_F(UartTest, ReceivedBytesArriveThroughTheInterruptHandler) {
  auto caller = Attach();
  auto port = OpenStarted();
  ASSERT_NE(port, nullptr);
  // FFh is also what GetChar gives for an empty buffer. Only PortStatus tells the real sixth byte
  // from the failed read further down.
  caller->Feed("hello\xFF");
  ASSERT_TRUE(WaitUntil([&] { return port->InUsed() == 6; }));
  EXPECT_EQ(Drain(*port), "hello\xFF");

  std::uint8_t c = 0;
  port->GetChar(c);
  EXPECT_EQ(c, 0xFF);
  EXPECT_EQ(PortStatus, kStatusBufferEmpty) << "an empty buffer is not reported";
}

TEST_F(UartTest, ReceivingWithTheFifoOnEmptiesItInOneInterrupt) {
  auto caller = Attach();
  auto port = OpenStarted();
  SetFifo(port->BaseAddress(), true, 14);
  // Many times the 16 bytes a 16550 FIFO holds, so the handler has to empty it again and again.
  // Equal letters reveal lost or doubled bytes, though not a changed order.
  const std::string text(500, 'x');
  caller->Feed(text);
  ASSERT_TRUE(WaitUntil([&] { return port->InUsed() == 500; }));
  EXPECT_EQ(Drain(*port), text);
}

TEST_F(UartTest, QueuedBytesLeaveAndTheTransmitInterruptGoesOff) {
  auto caller = Attach();
  auto port = OpenStarted();
  port->PutString("abc");
  port->PutChar('d');
  std::uint16_t written = 0;
  const std::uint8_t block[] = {'e', 'f'};
  port->PutBlockDirect(block, 2, written);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(port->OutUsed(), 0);
  EXPECT_EQ(caller->Sent(), "abcdef");
  // With the ring empty the transmit interrupt must be off both in the driver's record and in the
  // chip's IER; checking both shows if the two drift apart.
  EXPECT_FALSE(Locked([&] { return port->record()->txIntEnabled; }));
  EXPECT_EQ(platform::pc::In(port->BaseAddress() + uart::kIer), uart::kIerNormal);
}

// The handler sends a run up to the ring's end, then from its start: texts that end short of
// it, at it and past it leave whole and in order, the ring empty behind them.
TEST_F(UartTest, TextsAcrossTheOutputRingsEndLeaveWholeOnEveryModel) {
  using platform::pc::UartModel;
  for (const UartModel model :
       {UartModel::k8250B, UartModel::k16450, UartModel::k16550, UartModel::k16550A}) {
    SCOPED_TRACE(static_cast<int>(model));
    auto caller = Attach(0, model);
    auto port = OpenStarted(1024, 16);
    ASSERT_NE(port, nullptr);
    std::string expected;
    // Positions in the 16-byte ring, if they run on from text to text: 5, then 11 more reach the
    // end exactly; 16 fill the whole ring from its start; 1 and 15 reach the end again; 9 stop
    // short; the next 16 go out as 7 up to the end and 9 from the start.
    for (const std::size_t len : {5, 11, 16, 1, 15, 9, 16, 3}) {
      std::string text;
      for (std::size_t i = 0; i < len; ++i) {
        // The alphabet runs on from one text to the next, so a byte that is repeated, lost or out
        // of place changes what the caller has received.
        text += static_cast<char>('a' + (expected.size() + i) % 26);
      }
      port->PutString(text);
      expected += text;
      // The ring has to be empty before the next text, since one of 16 bytes needs all of it.
      ASSERT_TRUE(WaitUntil([&] { return caller->Sent() == expected; }))
          << "after " << len << ": " << caller->Sent();
      EXPECT_EQ(port->OutUsed(), 0);
    }
    EXPECT_FALSE(Locked([&] { return port->record()->txIntEnabled; }));
    CloseAllPorts();
    TheMachine().Reset();
    ResetPortTables();
  }
}

TEST_F(UartTest, AFullInputBufferDropsAndReportsOnceAfterALineError) {
  auto caller = Attach();
  auto port = OpenStarted(10, 100);
  caller->Feed("0123456789ABCDE");
  // Of the 15 bytes fed, 10 fill the ring and 5 are counted as dropped. The overrun is injected
  // only after that, so both troubles are pending when the first GetChar runs.
  ASSERT_TRUE(WaitUntil([&] {
    return caller->Unsent() == 0 && Locked([&] { return port->record()->inOverflow; }) == 5;
  }));
  Hooks().InjectOverrun();
  ASSERT_TRUE(WaitUntil([&] {
    return (Locked([&] { return port->record()->lineStatus; }) & uart::kLsrOverrun) != 0;
  }));

  std::uint8_t c = 0;
  port->GetChar(c);
  EXPECT_EQ(c, '0');
  EXPECT_EQ(PortStatus, 12901) << "the line error goes first";
  port->GetChar(c);
  EXPECT_EQ(c, '1');
  EXPECT_EQ(PortStatus, 12921) << "then the dropped bytes, once";
  port->GetChar(c);
  EXPECT_EQ(PortStatus, 0);
  EXPECT_EQ(Drain(*port), "3456789");
}

TEST_F(UartTest, LineErrorsAreCheckedOnceEach) {
  Attach();
  auto port = OpenStarted();
  struct {
    void (platform::pc::UartTestHooks::*inject)();
    std::uint16_t status;
  } const cases[] = {{&platform::pc::UartTestHooks::InjectOverrun, 12901},
                     {&platform::pc::UartTestHooks::InjectParityError, 12902},
                     {&platform::pc::UartTestHooks::InjectFramingError, 12903}};
  // The second check must give 0: reading an error clears it, and the next kind starts from a
  // clean status.
  for (const auto& c : cases) {
    (Hooks().*c.inject)();
    EXPECT_EQ(port->CheckLineError(), c.status);
    EXPECT_EQ(PortStatus, c.status);
    EXPECT_EQ(port->CheckLineError(), 0);
  }
  // TransmitterEmpty reads the same gathered status and clears the errors with it.
  Hooks().InjectParityError();
  EXPECT_TRUE(port->TransmitterEmpty());
  EXPECT_EQ(port->CheckLineError(), 0);
}

// A byte the line received damaged: the driver gathers its line status and the byte's own
// GetChar reports it; a break arrives as a 00h byte with a framing error and is noted.
TEST_F(UartTest, DamagedBytesFromTheLineAreReportedWithTheByte) {
  struct Row {
    platform::pc::UartModel model;
    std::uint8_t byte;
    std::uint8_t damage;
    std::uint16_t status;
    bool brk;
  };
  // A break gives the same 12903 as a framing error, so only breakReceived separates the last two
  // rows. The intact bytes on either side show that the damaged one is stored in its place and not
  // dropped.
  for (const Row& row :
       {Row{platform::pc::UartModel::k16450, 'x', platform::kRxParityError, 12902, false},
        Row{platform::pc::UartModel::k16550A, 'y', platform::kRxFramingError, 12903, false},
        Row{platform::pc::UartModel::k16450, 0x00, platform::kRxBreak, 12903, true}}) {
    SCOPED_TRACE(row.status);
    TheMachine().Reset();
    ResetPortTables();
    auto caller = Attach(0, row.model);
    auto port = OpenStarted();
    ASSERT_NE(port, nullptr);
    caller->Feed("a");
    caller->FeedDamaged(row.byte, row.damage);
    caller->Feed("b");
    ASSERT_TRUE(WaitUntil([&] { return port->InUsed() == 3; }));
    EXPECT_EQ(Locked([&] { return port->record()->breakReceived; }), row.brk);
    std::uint8_t c = 0;
    port->GetChar(c);
    EXPECT_EQ(c, 'a');
    // The handler has the status of all three already: the first GetChar reports it.
    EXPECT_EQ(PortStatus, row.status);
    port->GetChar(c);
    EXPECT_EQ(c, row.byte);
    port->GetChar(c);
    EXPECT_EQ(c, 'b');
    EXPECT_EQ(PortStatus, 0) << "reported once";
    EXPECT_EQ(port->CheckLineError(), 0);
    port.reset();
    CloseAllPorts();
  }
}

TEST_F(UartTest, CarrierFollowsTheModemStatusInterrupt) {
  Attach();
  auto port = OpenStarted();
  EXPECT_TRUE(port->CarrierDetect());
  Hooks().SetCarrier(false);
  ASSERT_TRUE(WaitUntil([&] { return !port->CarrierDetect(); }));
  // The argument is a mask of the bits to keep for the next call. FFh leaves the change bit set;
  // the second call still returns it but clears it afterwards, so the third finds it gone.
  EXPECT_NE(port->ModemStatus(0xFF) & uart::kMsrDeltaDcd, 0) << "the change is kept";
  EXPECT_NE(port->ModemStatus(static_cast<std::uint8_t>(~uart::kMsrDeltaDcd)) & uart::kMsrDeltaDcd,
            0);
  EXPECT_EQ(port->ModemStatus(0xFF) & uart::kMsrDeltaDcd, 0) << "until cleared";
}

// Between two display lines the door looks for a key, a line error and the carrier; a look
// that finds nothing changed since the one before answers without disabling interrupts, so
// each change must still show at the next look: what the handler gathers, and what the
// driver itself reads back from the UART.
TEST_F(UartTest, RepeatedLooksSeeWhatChangedSinceTheLastOne) {
  auto caller = Attach();
  auto port = OpenStarted();
  ASSERT_NE(port, nullptr);
  struct Row {
    const char* change;
    std::function<void()> make;
    std::function<bool()> seen;
  };
  const Row rows[] = {
      {"a byte received", [&] { caller->Feed("k"); }, [&] { return port->CharReady(); }},
      {"an overrun", [&] { Hooks().InjectOverrun(); },
       [&] { return port->CheckLineError() == 12901; }},
      {"the carrier lost", [&] { Hooks().SetCarrier(false); },
       [&] { return !port->CarrierDetect(); }},
      // With the line-status interrupt off the error waits in the UART until the driver
      // reads LSR itself, as a change of the line settings does.
      {"an error read back by SetLine",
       [&] {
         // 09h sets bits 0 and 3 of IER, received data and modem status; bit 2, line status, stays
         // off, so the handler is not called for the parity error.
         Locked([&] { platform::pc::Out(PortBase[0] + uart::kIer, 0x09); });
         Hooks().InjectParityError();
         port->SetLine(38400, 0, 8, 1);
       },
       [&] { return port->CheckLineError() == 12902; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    // Looking twice matters: the second look finds nothing new since the first and takes the short
    // way that the change below must break through.
    for (int i = 0; i < 2; ++i) {
      EXPECT_FALSE(port->CharReady());
      EXPECT_EQ(port->CheckLineError(), 0);
    }
    // Compares two looks instead of expecting a carrier, because the row that drops it leaves it
    // off for the row after.
    const bool carrier = port->CarrierDetect();
    EXPECT_EQ(carrier, port->CarrierDetect());
    row.make();
    EXPECT_TRUE(WaitUntil(row.seen));
    // Takes the received byte away so that the next row starts with CharReady false. Line errors
    // need no such step, as the look that sees one clears it.
    Drain(*port);
  }
}

// --- Output held by CTS ----------------------------------------------------------------------

class HeldOutput : public UartTest {
 protected:
  void SetUp() override {
    UartTest::SetUp();
    caller = Attach();
    // CTS drops before the port opens. Together with the wait for state 2, output held, this keeps
    // the first characters from leaving before the ring is full.
    caller->SetLine(platform::ModemLine::kCts, false);
    port = OpenStarted(100, 10);
    ASSERT_NE(port, nullptr);
    port->SetHardwareFlow(50, 20, kFlowTxCts);
    ASSERT_EQ(PortStatus, 0);
    ASSERT_TRUE(WaitUntil([&] { return port->HardwareFlowState() == 2; }));
    for (char c : std::string("0123456789"))
      port->PutChar(static_cast<std::uint8_t>(c));
    ASSERT_EQ(PortStatus, 0);
    ASSERT_EQ(port->OutUsed(), 10);
  }
  void TearDown() override {
    // As a member the port would otherwise live on until after the base class has torn down its
    // side.
    port.reset();
    UartTest::TearDown();
  }

  std::shared_ptr<FakeCaller> caller;
  std::unique_ptr<ComPort> port;
};

TEST_F(HeldOutput, AFullOutputBufferRefusesWith12921) {
  EXPECT_FALSE(port->TransmitReady());
  port->PutChar('X');
  EXPECT_EQ(PortStatus, 12921);
  port->PutString("ab");
  EXPECT_EQ(PortStatus, 12921);
  // Starts at 9 so that a refused call which left the count untouched would show.
  std::uint16_t written = 9;
  port->PutBlockDirect(reinterpret_cast<const std::uint8_t*>("ab"), 2, written);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(PortStatus, 12921);
  EXPECT_EQ(caller->Sent(), "");
}

TEST_F(HeldOutput, CtsComingBackReleasesTheQueue) {
  caller->SetLine(platform::ModemLine::kCts, true);
  ASSERT_TRUE(WaitUntil([&] { return caller->Sent() == "0123456789"; }));
  EXPECT_EQ(port->HardwareFlowState(), 1);
}

TEST_F(HeldOutput, TimedWritesGiveUpAfterTheirTicks) {
  platform::FakeClock clock;
  platform::ScopedClock use(clock);
  // The fake clock moves on only as the driver waits, so ten seconds of BIOS ticks cost no real
  // time, and the elapsed ticks prove the full wait took place.
  const auto start = platform::BiosTicks();

  port->PutCharTimed('X', kTenSeconds);
  EXPECT_EQ(PortStatus, 12923);
  EXPECT_GE(platform::BiosTicks() - start, kTenSeconds);

  // Room for 4 of 6 characters after a purge; with the door's options they are queued.
  port->PurgeOutput();
  // Six characters in a ring of 10 leave room for 4, so "abcd" is queued, "ef" is not, and the
  // ring is full again.
  for (char c : std::string("012345"))
    port->PutChar(static_cast<std::uint8_t>(c));
  port->PutStringTimed("abcdef", kTenSeconds);
  EXPECT_EQ(PortStatus, 12923);
  EXPECT_EQ(port->OutUsed(), 10);
  // The check after a send replaces the time-out.
  EXPECT_EQ(port->CheckLineError(), 0);
  EXPECT_EQ(PortStatus, 0);

  // Without partial writes nothing is queued.
  port->PurgeOutput();
  for (char c : std::string("012345"))
    port->PutChar(static_cast<std::uint8_t>(c));
  Locked([&] { port->record()->options &= static_cast<std::uint16_t>(~kOptPartialWrite); });
  port->PutStringTimed("abcdef", kTenSeconds);
  EXPECT_EQ(PortStatus, 12923);
  EXPECT_EQ(port->OutUsed(), 6);

  // CTS is still off, so the six queued characters cannot leave and the drain runs into its time
  // limit.
  port->DrainOutput(kTenSeconds);
  EXPECT_EQ(PortStatus, 12923);
}

TEST_F(UartTest, TimedReadsWaitForTheirTicks) {
  Attach();
  auto port = OpenStarted();
  platform::FakeClock clock;
  platform::ScopedClock use(clock);
  // A timed read that gives up leaves the character as it was, unlike GetChar, which gives FFh on
  // an empty buffer. GetStringTimed below does clear its string.
  std::uint8_t c = 'q';
  port->GetCharTimed(c, 36);
  EXPECT_EQ(PortStatus, 12923);
  EXPECT_EQ(c, 'q');
  port->PeekCharTimed(c, 1, 36);
  EXPECT_EQ(PortStatus, 12923);
  std::string s = "old";
  CharSet cr;
  cr.set('\r');
  port->GetStringTimed(s, 10, cr, 36);
  EXPECT_EQ(PortStatus, 12923);
  EXPECT_EQ(s, "");
}

TEST_F(UartTest, AbortStopsATimedWait) {
  Attach();
  auto port = OpenStarted();
  // The hook is asked during the wait, and true ends it with a status of its own, 12926, instead
  // of the time-out's 12923.
  port->record()->abort = [](UartRecord&) { return true; };
  std::uint8_t c = 0;
  port->GetCharTimed(c, kTenSeconds);
  EXPECT_EQ(PortStatus, 12926);
}

TEST_F(UartTest, PeekLooksWithoutTaking) {
  auto caller = Attach();
  auto port = OpenStarted(10, 10);
  caller->Feed("ab");
  ASSERT_TRUE(WaitUntil([&] { return port->InUsed() == 2; }));
  std::uint8_t c = 0;
  // The index counts from 1, so 2 is the second byte. 3 lies past the buffered bytes but within
  // the ring's 10, and therefore counts as empty, not as a bad request.
  port->PeekChar(c, 2);
  EXPECT_EQ(c, 'b');
  port->PeekChar(c, 3);
  EXPECT_EQ(c, 0xFF);
  EXPECT_EQ(PortStatus, kStatusBufferEmpty);
  // Past the buffer size or 0: never satisfiable, so a bad request rather than "empty".
  for (std::uint16_t index : {11, 0}) {
    port->PeekChar(c, index);
    EXPECT_EQ(PortStatus, 18904) << index;
    EXPECT_EQ(c, 0xFF);
  }
  EXPECT_EQ(port->InUsed(), 2);
}

// --- Delimited reading -----------------------------------------------------------------------

enum class Reader { kString, kBlock, kBlockDirect };

// One buffered text and what a read must make of it. `left` counts the bytes still in the ring:
// from "AB\rCD" with CR as terminator 2 remain, since the CR is taken even when it is dropped from
// the result.
struct ReadCase {
  const char* what;
  std::uint16_t options;
  std::string buffered;
  std::uint16_t max_len;
  std::string terms;
  std::string result;
  std::uint16_t status;
  std::uint16_t left;
};

void Read(ComPort& port, Reader reader, const ReadCase& c, std::string& out) {
  CharSet terms;
  for (char t : c.terms)
    terms.set(static_cast<std::uint8_t>(t));
  if (reader == Reader::kString) {
    port.GetString(out, static_cast<std::uint8_t>(c.max_len), terms);
    return;
  }
  // Larger than the longest request in the tables, 400, because the block readers get only a bare
  // pointer and a length.
  std::uint8_t buf[600] = {};
  std::uint16_t count = 0;
  if (reader == Reader::kBlock) {
    port.GetBlock(buf, c.max_len, count, terms);
  } else {
    port.GetBlockDirect(buf, c.max_len, count, terms);
  }
  out.assign(reinterpret_cast<const char*>(buf), count);
}

TEST_F(UartTest, DelimitedReadingTakesItemsAsTheOptionsSay) {
  auto caller = Attach();
  auto port = OpenStarted(600, 10);
  // A max_len of 0 sets no length here, so the terminator or the 255-character limit ends the
  // item: of 300 bytes 255 are taken and 45 stay. With no terminator either, the request is
  // refused. A read that finds no complete item takes nothing.
  const ReadCase string_cases[] = {
      {"terminator dropped", 0, "AB\rCD", 0, "\r", "AB", 0, 2},
      {"terminator kept", kOptKeepTerminator, "AB\rCD", 0, "\r", "AB\r", 0, 2},
      {"no item buffered", 0, "ABCD", 0, "\r", "", 12922, 4},
      {"take what is there", kOptTakeWhatIsThere, "ABCD", 0, "\r", "ABCD", 12924, 0},
      {"length reached", 0, "ABCD", 3, "", "ABC", 0, 1},
      {"empty request", 0, "ABCD", 0, "", "", 18904, 4},
      {"either case", kOptEitherCase, "abXcd", 0, "x", "ab", 0, 2},
      {"one case only", 0, "abXcd", 0, "x", "", 12922, 5},
      {"255 at most", kOptTakeWhatIsThere, std::string(300, 'z'), 0, "\r", std::string(255, 'z'),
       12925, 45},
  };
  // For blocks a length is required, and 0 is refused even with a terminator given. Whichever
  // comes first ends the block: length 2 stops before the CR, which stays in the ring with C and
  // D, so 3 are left.
  const ReadCase block_cases[] = {
      {"terminator dropped", 0, "AB\rCD", 10, "\r", "AB", 0, 2},
      {"short of the length", 0, "ABCD", 6, "", "", 12922, 4},
      {"take what is there", kOptTakeWhatIsThere, "ABCD", 6, "", "ABCD", 12920, 0},
      {"length reached", kOptKeepTerminator, "AB\rCD", 2, "\r", "AB", 0, 3},
      {"no length", 0, "AB\rCD", 0, "\r", "", 18904, 5},
      {"past 255", kOptTakeWhatIsThere, std::string(300, 'z'), 400, "", std::string(300, 'z'),
       12920, 0},
  };
  auto run = [&](Reader reader, const ReadCase& c) {
    // Cases that refuse or stop early leave bytes behind, which would otherwise lead the next
    // case's text.
    port->PurgeInput();
    caller->Feed(c.buffered);
    // The whole text must be in before the read, or a case could see a shorter item than its row
    // describes.
    ASSERT_TRUE(WaitUntil([&] { return port->InUsed() == c.buffered.size(); })) << c.what;
    Locked([&] { port->record()->options = c.options; });
    // Old contents show whether a read without a result really empties the string.
    std::string out = "junk";
    Read(*port, reader, c, out);
    EXPECT_EQ(out, c.result) << c.what;
    EXPECT_EQ(PortStatus, c.status) << c.what;
    EXPECT_EQ(port->InUsed(), c.left) << c.what;
  };
  for (const ReadCase& c : string_cases)
    run(Reader::kString, c);
  for (Reader reader : {Reader::kBlock, Reader::kBlockDirect}) {
    for (const ReadCase& c : block_cases)
      run(reader, c);
  }
}

}  // namespace
}  // namespace polldor::comm::testing
