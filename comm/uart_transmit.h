#pragma once
// Sending one byte: what the interrupt handler does for every byte it sends, and queueing
// when the transmitter is idle. Inline, so the handler's loop has no call in it but the
// port accesses.

#include <cstdint>

#include "comm/uart_record.h"
#include "comm/uart_registers.h"
#include "comm/uart_wait.h"
#include "platform/pc/pc.h"

namespace polldor::comm {

// Waits for the transmit holding register and writes the byte.
[[gnu::always_inline]] inline void WriteThrLocked(UartRecord& rec, std::uint8_t byte) {
  if (rec.txIntEnabled) rec.txIdle = false;
  (void)WaitForLsr(rec.base, uart::kLsrThre);
  platform::pc::Out(static_cast<std::uint16_t>(rec.base + uart::kThr), byte);
}

// Sends the byte at the output tail unless flow control holds it.
[[gnu::always_inline]] inline void TransmitNextLocked(UartRecord& rec) {
  if (rec.outCount == 0) return;
  if (((rec.modemStatus ^ rec.txLevelMask) & rec.txWatchMask) != 0) {
    rec.holdReason = kHoldHardware;
    return;
  }
  if (rec.swFlow) {
    rec.holdReason = kHoldSoftware;
    if (rec.xoffReceived) return;
  }
  rec.ier = uart::kIerWithTx;
  platform::pc::Out(static_cast<std::uint16_t>(rec.base + uart::kIer), rec.ier);
  rec.txIntEnabled = true;
  WriteThrLocked(rec, rec.out[rec.outTail]);
  rec.holdReason = kHoldNone;
  --rec.outCount;
  if (++rec.outTail == rec.out.size()) rec.outTail = 0;
}

}  // namespace polldor::comm
