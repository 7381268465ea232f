/*
 * Programs and reads back an open UART's line format, speed and modem control lines, and sends a
 * break. The setters write the chip and the record together, while GetLine can refresh the record
 * from the registers. Divisor access runs with interrupts disabled, because DLAB changes what
 * offsets 0 and 1 mean to the handler.
 */
#include "comm/port_status.h"
#include "comm/uart_driver.h"
#include "comm/uart_registers.h"
#include "comm/uart_wait.h"
#include "platform/pc/pc.h"

namespace polldor::comm {

using platform::pc::In;
using platform::pc::InterruptsOff;
using platform::pc::Out;
using namespace uart;

namespace {

constexpr std::uint8_t kParityCodes[] = {0x00, 0x08, 0x18, 0x28, 0x38};  // none odd even mark space

// Even parity (2), 8 data bits and 1 stop bit give 18h | 03h | 00h = 1Bh. An unknown parity code
// counts as none.
std::uint8_t LineControlValue(std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits) {
  const std::uint8_t p = parity < 5 ? kParityCodes[parity] : 0x00;
  const std::uint8_t d = static_cast<std::uint8_t>((data_bits - 5) & kLcrWordBits);
  const std::uint8_t s = stop_bits == 2 ? kLcrTwoStops : 0x00;
  return static_cast<std::uint8_t>(p | d | s);
}

// For 1Bh the three bits are 3, so the answer is 2. With the enable bit set they always form an
// odd number, so the default is not reached.
std::uint8_t ParityFromLcr(std::uint8_t lcr) {
  if ((lcr & kLcrParityOn) == 0) return 0;
  switch ((lcr >> 3) & 0x07) {
    case 1:
      return 1;  // odd
    case 3:
      return 2;  // even
    case 5:
      return 3;  // mark
    case 7:
      return 4;  // space
    default:
      return 0;
  }
}

}  // namespace

// A baud of 0 keeps the divisor and the gathered status bytes and changes just the frame format. A
// rate out of range returns before this function writes a register.
void SetLine(UartRecord& rec, std::int32_t baud, std::uint8_t parity, std::uint8_t data_bits,
             std::uint8_t stop_bits) {
  PortStatus = kStatusOk;
  if (baud != 0 && (baud < kMinBaud || baud > kMaxBaud)) {
    ReportError(rec, kStatusBadBaud + kReported);
    return;
  }
  InterruptsOff off;
  if (baud != 0) {
    // The handler must never see DLAB set: it would read the divisor for the data.
    const std::uint16_t divisor = static_cast<std::uint16_t>(kMaxBaud / baud);
    Out(rec.base + kLcr, kLcrDlab);
    Out(rec.base + kDll, static_cast<std::uint8_t>(divisor & 0xFF));
    Out(rec.base + kDlm, static_cast<std::uint8_t>(divisor >> 8));
    // The old format clears DLAB, so offsets 0 and 1 are data and interrupt enable again before
    // the new format goes in.
    Out(rec.base + kLcr, rec.lcr);
    rec.baud = baud;
  }
  rec.lcr = LineControlValue(parity, data_bits, stop_bits);
  Out(rec.base + kLcr, rec.lcr);
  rec.parity = parity;
  rec.dataBits = data_bits;
  rec.stopBits = stop_bits;
  if (baud != 0) {
    // Status gathered at the old speed is replaced, and the reads below discard a stale byte and
    // its pending interrupt.
    rec.lineStatus = In(rec.base + kLsr);
    rec.modemStatus = In(rec.base + kMsr);
    NoteStatusChangedLocked(rec);
    (void)In(rec.base + kRbr);
    (void)In(rec.base + kIir);
  }
}

void GetLine(UartRecord& rec, std::int32_t& baud, std::uint8_t& parity, std::uint8_t& data_bits,
             std::uint8_t& stop_bits, bool from_hardware) {
  PortStatus = kStatusOk;
  if (from_hardware) {
    std::uint8_t lcr = 0;
    std::uint16_t divisor = 0;
    {
      InterruptsOff off;
      (void)WaitForLsr(rec.base, kLsrTemt);
      lcr = In(rec.base + kLcr);
      Out(rec.base + kLcr, kLcrDlab);
      divisor = static_cast<std::uint16_t>(In(rec.base + kDll) | (In(rec.base + kDlm) << 8));
      Out(rec.base + kLcr, lcr);
    }
    // A divisor of 0 must not reach the division. The quotient is truncated, so the rate read back
    // can differ from the one set.
    rec.baud = divisor == 0 ? kMaxBaud : kMaxBaud / divisor;
    rec.dataBits = static_cast<std::uint8_t>((lcr & kLcrWordBits) + 5);
    rec.stopBits = (lcr & kLcrTwoStops) ? 2 : 1;
    rec.parity = ParityFromLcr(lcr);
  }
  baud = rec.baud;
  parity = rec.parity;
  data_bits = rec.dataBits;
  stop_bits = rec.stopBits;
}

void SetModemControl(UartRecord& rec, bool dtr, bool rts) {
  PortStatus = kStatusOk;
  InterruptsOff off;
  // OUT2 is in every value written here; without it the port's interrupts would not reach the bus.
  rec.mcr = static_cast<std::uint8_t>(kMcrOut2 | (dtr ? kMcrDtr : 0) | (rts ? kMcrRts : 0));
  Out(rec.base + kMcr, rec.mcr);
}

void GetModemControl(UartRecord& rec, bool& dtr, bool& rts) {
  PortStatus = kStatusOk;
  const std::uint8_t mcr = In(rec.base + kMcr);
  dtr = (mcr & kMcrDtr) != 0;
  rts = (mcr & kMcrRts) != 0;
  InterruptsOff off;
  rec.mcr |= static_cast<std::uint8_t>(mcr & (kMcrDtr | kMcrRts));
}

void SendBreak(UartRecord& rec) {
  PortStatus = kStatusOk;
  InterruptsOff off;
  const std::uint8_t lcr = In(rec.base + kLcr);
  (void)WaitForLsr(rec.base, kLsrThre);
  Out(rec.base + kThr, 0x00);
  (void)WaitForLsr(rec.base, kLsrThre);
  // The break lasts while the 00h byte shifts out.
  Out(rec.base + kLcr, static_cast<std::uint8_t>(lcr | kLcrBreak));
  (void)WaitForLsr(rec.base, kLsrTemt);
  Out(rec.base + kLcr, lcr);
}

}  // namespace polldor::comm
