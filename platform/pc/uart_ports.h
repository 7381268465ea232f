#pragma once
// The registers a driver's run of bytes sent goes through (THR, IER, IIR, LSR), for a thread
// that holds the bus: reached straight on the emulated UART's inline functions when it is the
// device that answers at the base, else through the bus's ports, looked up once.

#include <cstdint>

#include "platform/pc/port_bus.h"
#include "platform/pc/uart.h"

namespace polldor::platform::pc {

// The emulated UART in its plain transmitting state (Uart::PlainTransmitter), for one run:
// what THR, IER, IIR and LSR read and change is held here, where the compiler keeps it in
// registers, and goes back to the UART when the run ends. Nothing else reaches the UART
// meanwhile: the caller holds the bus, and the state stays plain, as only these registers
// are used. Each function does what the UART's own does in that state.
class EmulatedUartPorts {
 public:
  static bool Fits(const Uart& uart) { return uart.PlainTransmitter(); }

  explicit EmulatedUartPorts(Uart& uart)
      : uart_(uart),
        count_(uart.tx_count_),
        ier_(uart.ier_),
        lsr_(static_cast<std::uint8_t>(kLsrThrEmpty | kLsrTxEmpty |
                                       (uart.rx_.empty() ? 0 : kLsrDataReady))),
        flags_((uart.thr_cause_ != 0 ? kThr : 0u) | (uart.irq_line_ ? kLine : 0u) |
               (uart.irq_rose_ ? kRose : 0u)) {
    Derive();
  }
  ~EmulatedUartPorts() { Store(uart_, count_, ier_, flags_); }
  EmulatedUartPorts(const EmulatedUartPorts&) = delete;
  EmulatedUartPorts& operator=(const EmulatedUartPorts&) = delete;

  std::uint8_t Lsr() const { return lsr_; }

  std::uint8_t Iir() {
    if (!(flags_ & kThr)) return iir_idle_;
    // Reading the identification of a THRE interrupt clears it.
    flags_ &= thr_read_;
    return iir_thr_;
  }

  void Ier(std::uint8_t v) {
    const std::uint8_t ier = v & 0x0F;
    if (ier == ier_) return;
    if ((ier & kIerThrEmpty) && !(ier_ & kIerThrEmpty)) flags_ |= kThr;
    ier_ = ier;
    Derive();
    const unsigned enabled = detail::kUartEnabledCauses[ier];
    const bool level =
        uart_.irq_gate_ &&
        ((uart_.causes_ | ((flags_ & kThr) ? detail::kUartCauseThrEmpty : 0u)) & enabled) != 0;
    if (level) {
      flags_ |= (flags_ & kLine) ? kLine : kLine | kRose;
    } else {
      flags_ &= ~kLine;
    }
  }

  void Thr(std::uint8_t v) {
    uart_.tx_gathered_[count_] = v;
    if (++count_ == Uart::kGatherLimit) count_ = HandOver(uart_, count_, ier_, flags_);
    // The byte leaves at once: a fresh THRE edge, the output raised unless it stays high.
    if (flags_ & kThr) flags_ &= thr_gone_;
    flags_ |= kThr | (thr_raises_ & ~((flags_ & kLine) << 1));
  }

 private:
  // THRE pending, the interrupt output, and whether it rose.
  static constexpr unsigned kThr = 1;
  static constexpr unsigned kLine = 2;
  static constexpr unsigned kRose = 4;
  static_assert(kLine << 1 == kRose);

  // What follows from IER while the other causes stand.
  void Derive() {
    const unsigned enabled = detail::kUartEnabledCauses[ier_];
    const unsigned causes = uart_.causes_;
    // THRE gone: the output falls with it unless another cause holds it.
    thr_gone_ = (causes & enabled) != 0 ? ~kThr : ~(kThr | kLine);
    thr_raises_ =
        uart_.irq_gate_ && (enabled & detail::kUartCauseThrEmpty) != 0 ? kLine | kRose : 0u;
    iir_thr_ = static_cast<std::uint8_t>(
        detail::kUartIdentification[(causes | detail::kUartCauseThrEmpty) & enabled] |
        uart_.iir_fifo_);
    iir_idle_ =
        static_cast<std::uint8_t>(detail::kUartIdentification[causes & enabled] | uart_.iir_fifo_);
    thr_read_ = (iir_thr_ & 0x0F) == kIirThrEmpty ? thr_gone_ : ~0u;
  }
  static void Store(Uart& uart, std::size_t count, std::uint8_t ier, unsigned flags) {
    uart.tx_count_ = count;
    uart.thr_cause_ = (flags & kThr) ? detail::kUartCauseThrEmpty : 0u;
    uart.enabled_causes_ = detail::kUartEnabledCauses[ier];
    uart.ier_ = ier;
    uart.ier_cell_ = ier;
    uart.irq_line_ = (flags & kLine) != 0;
    uart.irq_rose_ = (flags & kRose) != 0;
  }
  // Out of line: the run's state stays in registers.
  [[gnu::noinline]] static std::size_t HandOver(Uart& uart, std::size_t count, std::uint8_t ier,
                                                unsigned flags) {
    Store(uart, count, ier, flags);
    uart.HandOverOutput();
    return uart.tx_count_;
  }

  Uart& uart_;
  std::size_t count_;
  std::uint8_t ier_;
  const std::uint8_t lsr_;  // unchanged by the four registers in the plain state
  unsigned flags_;
  unsigned thr_gone_ = 0;
  unsigned thr_raises_ = 0;
  unsigned thr_read_ = 0;      // what reading IIR with THRE pending keeps of the flags
  std::uint8_t iir_thr_ = 0;   // IIR with THRE pending
  std::uint8_t iir_idle_ = 0;  // and without
};

class BusUartPorts {
 public:
  BusUartPorts(const PortBus& bus, std::uint16_t base)
      : ier_(bus.Resolve(static_cast<std::uint16_t>(base + kUartIer))),
        lsr_(bus.Resolve(static_cast<std::uint16_t>(base + kUartLsr))),
        thr_(bus.Resolve(static_cast<std::uint16_t>(base + kUartData))),
        iir_(bus.Resolve(static_cast<std::uint16_t>(base + kUartIir))) {}
  std::uint8_t Lsr() const { return PortBus::In(lsr_); }
  std::uint8_t Iir() const { return PortBus::In(iir_); }
  void Ier(std::uint8_t v) const { PortBus::Out(ier_, v); }
  void Thr(std::uint8_t v) const { PortBus::Out(thr_, v); }

 private:
  PortBus::Port ier_, lsr_, thr_, iir_;
};

namespace detail {

// Out of line, so that a run's loop has the registers to itself.
template <class Ports, class Run, class... Args>
[[gnu::noinline]] decltype(auto) RunOnPorts(Run& run, Args&... args) {
  Ports ports(args...);
  return run(ports);
}

}  // namespace detail

// Calls `run` with the UART's registers at `base` the fastest way that reaches them as In
// and Out would; the caller holds the bus.
template <class Run>
decltype(auto) WithUartPorts(const PortBus& bus, std::uint16_t base, Run&& run) {
  if (Uart* uart = Uart::At(bus, base); uart && EmulatedUartPorts::Fits(*uart)) {
    return detail::RunOnPorts<EmulatedUartPorts>(run, *uart);
  }
  return detail::RunOnPorts<BusUartPorts>(run, bus, base);
}

}  // namespace polldor::platform::pc
