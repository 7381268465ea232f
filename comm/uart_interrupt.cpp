#include <algorithm>
#include <cstddef>

#include "comm/uart_driver.h"
#include "comm/uart_registers.h"
#include "comm/uart_wait.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart_ports.h"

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

// The registers a run of bytes sent goes through, for a thread that does not hold the bus.
class PlainPorts {
 public:
  explicit PlainPorts(std::uint16_t base) : base_(base) {}
  std::uint8_t Lsr() const { return In(base_ + kLsr); }
  std::uint8_t Iir() const { return In(base_ + kIir); }
  void Ier(std::uint8_t v) const { Out(base_ + kIer, v); }
  void Thr(std::uint8_t v) const { Out(base_ + kThr, v); }

 private:
  std::uint16_t base_;
};

// IIR and IER as the handler reaches them around its runs: on the emulated UART's own
// functions when this thread holds the bus and Uart::At finds it there, looked up once for
// the handler; else through In and Out.
class HandlerPorts {
 public:
  explicit HandlerPorts(std::uint16_t base)
      : base_(base),
        bus_(platform::pc::HeldBus()),
        uart_(bus_ ? platform::pc::Uart::At(*bus_, base) : nullptr) {}
  std::uint8_t Iir() const { return uart_ ? uart_->InIir() : In(base_ + kIir); }
  std::uint8_t Ier() const { return uart_ ? uart_->InIer() : In(base_ + kIer); }
  void Ier(std::uint8_t v) const {
    if (uart_) {
      uart_->OutIer(v);
    } else {
      Out(base_ + kIer, v);
    }
  }
  const platform::pc::PortBus* bus() const { return bus_; }
  platform::pc::Uart* uart() const { return uart_; }

 private:
  std::uint16_t base_;
  const platform::pc::PortBus* bus_;
  platform::pc::Uart* uart_;
};

// Sends from the output ring for as long as the UART asks for the next byte; the ring's
// position, count and status stay in registers, as nothing else touches them while the
// handler runs. The bytes go in stretches that end at the ring's end or the last byte queued,
// so that a byte costs no wrap or count of its own. Returns the IIR read that ended the run.
template <class Ports>
[[gnu::always_inline]] inline std::uint8_t SendRunLocked(UartRecord& rec, Ports& ports) {
  const std::uint8_t* const out = rec.out.data();
  const std::size_t size = rec.out.size();
  std::size_t tail = rec.outTail;
  std::size_t count = rec.outCount;
  std::uint8_t status = 0;
  std::uint8_t iir = 0;
  rec.ier = kIerWithTx;
  rec.txIntEnabled = true;
  for (;;) {
    const std::uint8_t* const start = out + tail;
    const std::uint8_t* const end = start + std::min(count, size - tail);
    const std::uint8_t* next = start;
    bool asked = true;
    do {
      ports.Ier(kIerWithTx);
      (void)WaitForLsrBits([&ports] { return ports.Lsr(); }, kLsrThre);
      ports.Thr(*next++);
      iir = ports.Iir();
      if ((iir & (kIirNonePending | kIirCauseMask)) != kIirThre) {
        asked = false;
        break;
      }
      status |= ports.Lsr();
      // The emulated UART takes the rest of the stretch at once when each byte of it would
      // go the way this one did (this loop writes IER with the value it holds now).
      if constexpr (requires { ports.SendAlike(next, end); }) next = ports.SendAlike(next, end);
    } while (next != end);
    const auto sent = static_cast<std::size_t>(next - start);
    count -= sent;
    tail += sent;
    if (tail == size) tail = 0;
    if (!asked) {
      rec.txIdle = false;
      break;
    }
    if (count == 0) {
      rec.ier = kIerNormal;
      ports.Ier(kIerNormal);
      rec.txIntEnabled = false;
      iir = ports.Iir();
      break;
    }
  }
  rec.outTail = tail;
  rec.outCount = static_cast<std::uint16_t>(count);
  rec.lineStatus |= status;
  rec.holdReason = kHoldNone;
  return iir;
}

// The transmitter empty: the next byte, and the run that follows it.
std::uint8_t TransmitRunLocked(UartRecord& rec, const HandlerPorts& handler) {
  rec.txIdle = true;
  rec.lineStatus |= In(rec.base + kLsr);
  const bool allowed = ((rec.modemStatus ^ rec.txLevelMask) & rec.txWatchMask) == 0 &&
                       !(rec.swFlow && rec.xoffReceived);
  if (rec.outCount == 0 || rec.holdReason != kHoldNone || !allowed) {
    if (rec.outCount > 0 && rec.holdReason == kHoldNone) {
      TransmitNextLocked(rec);
    } else {
      rec.ier = kIerNormal;
      Out(rec.base + kIer, rec.ier);
      rec.txIntEnabled = false;
    }
    return handler.Iir();
  }
  if (const platform::pc::PortBus* bus = handler.bus()) {
    // The run sends at most what the ring holds.
    return platform::pc::WithUartPorts(handler.uart(), *bus, rec.base, rec.outCount,
                                       [&rec](auto& ports) { return SendRunLocked(rec, ports); });
  }
  PlainPorts ports(rec.base);
  return SendRunLocked(rec, ports);
}

}  // namespace

void ServiceInterruptLocked(UartRecord& rec) {
  const HandlerPorts handler(rec.base);
  std::uint8_t iir = handler.Iir();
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
        iir = TransmitRunLocked(rec, handler);
        continue;
      default:  // modem status
        rec.modemStatus =
            static_cast<std::uint8_t>(In(rec.base + kMsr) | (rec.modemStatus & kMsrDeltas));
        if (rec.outCount > 0) TransmitNextLocked(rec);
        break;
    }
    iir = handler.Iir();
  }
  if (rec.options & kOptSecondPic) Out(kPic2Command, kEndOfInterrupt);
  Out(kPic1Command, kEndOfInterrupt);
  if (!rec.is8250B) {
    // A cause that is still pending raises a new edge.
    const std::uint8_t ier = handler.Ier();
    handler.Ier(0);
    handler.Ier(ier);
  }
}

}  // namespace polldor::comm
