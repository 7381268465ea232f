#include "comm/uart_driver.h"
#include "comm/uart_registers.h"
#include "platform/pc/pc.h"

namespace polldor::comm {

using platform::pc::In;
using platform::pc::Out;
using namespace uart;

namespace {

// Sets each receive-pacing line to its not-asserted level.
void StopReceptionLocked(UartRecord& rec) {
  const std::uint8_t not_asserted =
      static_cast<std::uint8_t>(~rec.rxAssertedBits & rec.rxControlBits);
  rec.mcr = static_cast<std::uint8_t>((rec.mcr & ~rec.rxControlBits) | not_asserted);
  rec.rxStopped = true;
  Out(rec.base + kMcr, rec.mcr);
}

// Received data: every byte the UART holds, the FIFO emptied in one go.
void ReceiveLocked(UartRecord& rec, std::uint8_t iir) {
  for (;;) {
    const std::uint8_t byte = In(rec.base + kRbr);
    rec.lastReceived = byte;
    bool store = true;
    if (rec.swFlow) {
      // Peers on 7-bit lines send the flow characters with the parity bit set.
      const std::uint8_t low = byte & 0x7F;
      if (low == rec.xoffChar) {
        rec.xoffReceived = true;
        store = false;
      } else if (low == rec.xonChar) {
        rec.xoffReceived = false;
        if (rec.outCount > 0) TransmitNextLocked(rec);
        store = false;
      } else if (rec.inCount >= rec.swStopAt && !rec.xoffSent) {
        rec.xoffSent = true;
        WriteThrLocked(rec, rec.xoffChar);
      }
    }
    if (store) {
      if (rec.rxControlBits != 0 && rec.inCount >= rec.hwStopAt) StopReceptionLocked(rec);
      if (rec.inCount >= rec.inSize) {
        // Leave the rest in the FIFO: it raises another interrupt.
        ++rec.inOverflow;
        return;
      }
      rec.in[rec.inHead] = byte;
      ++rec.inCount;
      if (++rec.inHead == rec.in.size()) rec.inHead = 0;
    }
    if ((iir & kIirFifoBits) == 0) return;
    const std::uint8_t lsr = In(rec.base + kLsr);
    rec.lineStatus |= lsr;
    if ((lsr & kLsrDataReady) == 0) return;
  }
}

}  // namespace

void ServiceInterruptLocked(UartRecord& rec) {
  std::uint8_t iir = In(rec.base + kIir);
  while ((iir & kIirNonePending) == 0) {
    switch (iir & kIirCauseMask) {
      case kIirLineStatus: {
        const std::uint8_t lsr = In(rec.base + kLsr);
        rec.lineStatus |= lsr;
        if (lsr & kLsrBreak) rec.breakReceived = true;
        break;
      }
      case kIirRxData:
        ReceiveLocked(rec, iir);
        break;
      case kIirThre:
        rec.txIdle = true;
        rec.lineStatus |= In(rec.base + kLsr);
        if (rec.outCount > 0 && rec.holdReason == kHoldNone) {
          TransmitNextLocked(rec);
        } else {
          rec.ier = kIerNormal;
          Out(rec.base + kIer, rec.ier);
          rec.txIntEnabled = false;
        }
        break;
      default:  // modem status
        rec.modemStatus =
            static_cast<std::uint8_t>(In(rec.base + kMsr) | (rec.modemStatus & kMsrDeltas));
        if (rec.outCount > 0) TransmitNextLocked(rec);
        break;
    }
    iir = In(rec.base + kIir);
  }
  if (rec.options & kOptSecondPic) Out(kPic2Command, kEndOfInterrupt);
  Out(kPic1Command, kEndOfInterrupt);
  if (!rec.is8250B) {
    // A cause that is still pending raises a new edge.
    const std::uint8_t ier = In(rec.base + kIer);
    Out(rec.base + kIer, 0);
    Out(rec.base + kIer, ier);
  }
}

}  // namespace polldor::comm
