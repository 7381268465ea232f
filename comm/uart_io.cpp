/*
 * Moves bytes between callers and the input and output rings of a UartRecord, which the interrupt
 * handler fills and drains at the other end. Ring positions and counts change only with interrupts
 * disabled, so the handler never meets a half-made update. Taking input may also let a paused
 * sender go on, and queueing output starts an idle transmitter. Results are left in PortStatus,
 * with failures passed through ReportError.
 */
#include <algorithm>

#include "comm/port_status.h"
#include "comm/uart_driver.h"
#include "comm/uart_registers.h"
#include "platform/base/hot.h"
#include "platform/pc/pc.h"

namespace polldor::comm {

using platform::pc::InterruptsOff;
using platform::pc::Out;
using namespace uart;

namespace {

void Advance(std::size_t& pos, std::size_t size) {
  if (++pos == size) pos = 0;
}

// The status a taken byte leaves: a pending line error first, else dropped input.
std::uint16_t TakeStatusLocked(UartRecord& rec) {
  std::uint16_t code = 0;
  // The order sets which error is named when several are pending: overrun, then parity, then
  // framing.
  if (rec.lineStatus & kLsrOverrun) {
    code = kStatusOverrun;
  } else if (rec.lineStatus & kLsrParity) {
    code = kStatusParity;
  } else if (rec.lineStatus & kLsrFraming) {
    code = kStatusFraming;
  }
  if (code != 0) {
    // Clears the error bits together, so one report stands for them all. An overflow count pending
    // beside them waits for a later take.
    rec.lineStatus &= static_cast<std::uint8_t>(~kLsrErrors);
  } else if (rec.inOverflow != 0) {
    code = kStatusBufferFull;
    rec.inOverflow = 0;
  }
  return code;
}

}  // namespace

std::uint8_t TakeInputLocked(UartRecord& rec) {
  const std::uint8_t c = rec.in[rec.inTail];
  Advance(rec.inTail, rec.in.size());
  --rec.inCount;
  return c;
}

void ReleaseReceiveFlowLocked(UartRecord& rec) {
  if (rec.rxControlBits != 0 && rec.rxStopped && rec.inCount < rec.hwResumeBelow) {
    // Puts only the pacing lines back at their asserted level: with control and asserted bits 02h,
    // an mcr of 09h becomes 0Bh.
    rec.mcr = static_cast<std::uint8_t>((rec.mcr & ~rec.rxControlBits) |
                                        (rec.rxAssertedBits & rec.rxControlBits));
    Out(rec.base + kMcr, rec.mcr);
    rec.rxStopped = false;
  }
  if (rec.swFlow && rec.xoffSent && rec.inCount < rec.swResumeBelow) {
    // Straight to the UART: the output ring may itself be held.
    WriteThrLocked(rec, rec.xonChar);
    rec.xoffSent = false;
  }
}

POLLDOR_HOT void GetChar(UartRecord& rec, std::uint8_t& c) {
  PortStatus = kStatusOk;
  std::uint16_t code = 0;
  // A look that is still current and found no input answers without disabling interrupts, which
  // keeps polling cheap.
  if (LookCurrent(rec) && rec.look.inputEmpty) {
    c = 0xFF;
    PortStatus = kStatusBufferEmpty;
    return;
  }
  {
    InterruptsOff off;
    if (rec.inCount == 0) {
      NoteLookLocked(rec);
      c = 0xFF;
      PortStatus = kStatusBufferEmpty;
      return;
    }
    c = TakeInputLocked(rec);
    code = TakeStatusLocked(rec);
    ReleaseReceiveFlowLocked(rec);
  }
  // Reported after the section has ended, so the error handler does not run inside it. The byte in
  // c was taken and stays valid beside the error.
  if (code != 0) ReportError(rec, code + kReported);
}

void PeekChar(UartRecord& rec, std::uint8_t& c, std::uint16_t index) {
  PortStatus = kStatusOk;
  // Tested before the count: such an index can never be satisfied, so it is a bad request
  // rather than an empty buffer; index 0 would read the byte before the tail.
  if (index == 0 || index > rec.inSize) {
    c = 0xFF;
    ReportError(rec, kStatusBadRequest + kReported);
    return;
  }
  bool enough = false;
  {
    InterruptsOff off;
    enough = rec.inCount >= index;
    if (enough) {
      // Index 1 is the byte at the tail. With a ring of 10 and the tail at 8, index 4 gives 11,
      // which wraps to 1.
      std::size_t pos = rec.inTail + index - 1;
      if (pos >= rec.in.size()) pos -= rec.in.size();
      c = rec.in[pos];
    }
  }
  if (!enough) {
    c = 0xFF;
    ReportError(rec, kStatusBufferEmpty + kReported);
    // The error handler was given the code with kReported added; the caller gets the bare code, as
    // from GetChar.
    PortStatus = kStatusBufferEmpty;
  }
}

void PutChar(UartRecord& rec, std::uint8_t c) {
  PortStatus = kStatusOk;
  bool queued = false;
  {
    InterruptsOff off;
    if (rec.outCount < rec.outSize) {
      rec.out[rec.outHead] = c;
      ++rec.outCount;
      Advance(rec.outHead, rec.out.size());
      // The handler turns the transmit interrupt off when the ring runs empty, so an idle
      // transmitter has to be started here or the byte would wait.
      if (rec.txIdle) TransmitNextLocked(rec);
      queued = true;
    }
  }
  if (!queued) ReportError(rec, kStatusBufferFull + kReported);
}

namespace {

std::size_t QueueOutputLocked(UartRecord& rec, const std::uint8_t* data, std::size_t len) {
  const std::size_t n = std::min<std::size_t>(len, rec.outSize - rec.outCount);
  // Two copies at most: up to the end of the buffer, then from its start.
  const std::size_t first = std::min(n, rec.out.size() - rec.outHead);
  // With a ring of 10, the head at 8 and n at 5, two bytes go to the end and three to the start,
  // and the head moves from 13 to 3.
  std::copy_n(data, first, rec.out.begin() + static_cast<std::ptrdiff_t>(rec.outHead));
  std::copy_n(data + first, n - first, rec.out.begin());
  rec.outHead += n;
  if (rec.outHead >= rec.out.size()) rec.outHead -= rec.out.size();
  rec.outCount = static_cast<std::uint16_t>(rec.outCount + n);
  // The handler moves the rest as the UART asks for it, once interrupts are enabled again.
  if (n > 0 && rec.txIdle) TransmitNextLocked(rec);
  return n;
}

}  // namespace

std::size_t QueueOutput(UartRecord& rec, const std::uint8_t* data, std::size_t len) {
  InterruptsOff off;
  return QueueOutputLocked(rec, data, len);
}

bool QueueWhole(UartRecord& rec, const std::uint8_t* data, std::size_t len) {
  InterruptsOff off;
  // Tested in the same section as the copy, so the room found cannot be taken by another writer in
  // between.
  if (static_cast<std::size_t>(rec.outSize - rec.outCount) < len) return false;
  (void)QueueOutputLocked(rec, data, len);
  return true;
}

void StartTransmitter(UartRecord& rec) {
  InterruptsOff off;
  // An empty ring leaves nothing to send, and a busy transmitter fetches the next byte through its
  // interrupt.
  if (rec.txIdle && rec.outCount > 0) TransmitNextLocked(rec);
}

bool CharReady(UartRecord& rec) {
  if (LookCurrent(rec) && rec.look.inputEmpty) return false;
  InterruptsOff off;
  NoteLookLocked(rec);
  return rec.inCount > 0;
}

bool TransmitReady(UartRecord& rec) {
  InterruptsOff off;
  return rec.outCount < rec.outSize;
}

void ReportError(UartRecord& rec, std::uint16_t code) {
  PortStatus = code;
  // Called after PortStatus is set, so the handler can read or replace it; stripClass then works
  // on whatever value it left, turning 12921 into 2921.
  if (rec.errorHandler != nullptr) rec.errorHandler(rec.errorRef, code);
  if (rec.stripClass) PortStatus = static_cast<std::uint16_t>(PortStatus % kReported);
}

}  // namespace polldor::comm
