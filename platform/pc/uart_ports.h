#pragma once
// The registers a driver's run of bytes sent goes through (THR, IER, IIR, LSR), for a thread
// that holds the bus: reached straight on the emulated UART's inline functions when it is the
// device that answers at the base, else through the bus's ports, looked up once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
  // `thr_writes`: the most bytes the run may write to THR; the gathered bytes must hold them.
  // What is gathered goes to the back end first if the run's bytes would not fit beside it;
  // a back end that stalls the transmitter then leaves the run to the plain registers.
  static bool Fits(Uart& uart, std::size_t thr_writes) {
    if (!uart.PlainTransmitter() || thr_writes > Uart::kGatherLimit) return false;
    if (Uart::kGatherLimit - uart.tx_count_ < thr_writes) uart.HandOverOutput();
    return uart.PlainTransmitter();
  }

  explicit EmulatedUartPorts(Uart& uart)
      : uart_(uart),
        count_(uart.tx_count_),
        ier_(uart.ier_),
        lsr_(static_cast<std::uint8_t>(kLsrThrEmpty | kLsrTxEmpty |
                                       (uart.rx_.empty() ? 0 : kLsrDataReady))),
        thr_(uart.thr_cause_ != 0),
        line_(uart.irq_line_),
        rose_(uart.irq_rose_) {
    Derive();
  }
  ~EmulatedUartPorts() { Store(); }
  EmulatedUartPorts(const EmulatedUartPorts&) = delete;
  EmulatedUartPorts& operator=(const EmulatedUartPorts&) = delete;

  std::uint8_t Lsr() const { return lsr_; }

  std::uint8_t Iir() {
    if (!thr_) return iir_idle_;
    // Reading the identification of a THRE interrupt clears it.
    if (settled_) {
      thr_ = 0;
      return iir_thr_;
    }
    thr_ = thr_kept_;
    line_ &= line_kept_;
    Settle();
    return iir_thr_;
  }

  void Ier(std::uint8_t v) {
    const std::uint8_t ier = v & 0x0F;
    if (ier == ier_) return;
    line_ = Line();
    settled_ = false;
    if ((ier & kIerThrEmpty) && !(ier_ & kIerThrEmpty)) thr_ = 1;
    ier_ = ier;
    Derive();
    const unsigned level = thr_ ? thr_raises_ | others_ : others_;
    rose_ |= level & ~line_;
    line_ = level;
  }

  void Thr(std::uint8_t v) {
    // There is room for every byte the run was allowed (RoomFor): no call in a run's loop,
    // which would cost the loop its registers.
    if (count_ == Uart::kGatherLimit) [[unlikely]]
      std::abort();
    uart_.tx_gathered_[count_++] = v;
    if (settled_) {
      thr_ = 1;
      return;
    }
    // The byte leaves at once: a fresh THRE edge, the output raised unless it stays high.
    if (thr_) line_ &= others_;
    thr_ = 1;
    rose_ |= thr_raises_ & ~line_;
    line_ |= thr_raises_;
  }

  // The handler's round for each byte from `p` to `end`: IER written as it stands, LSR, THR,
  // IIR, LSR. Once settled a round changes nothing but the byte gathered and IIR keeps
  // asking for more, so the bytes go in one copy; unsettled, none goes. Where it stopped.
  const std::uint8_t* SendAlike(const std::uint8_t* p, const std::uint8_t* end) {
    if (!settled_ || thr_ != 0) return p;
    const auto n = static_cast<std::size_t>(end - p);
    if (n > Uart::kGatherLimit - count_) [[unlikely]]
      std::abort();
    std::memcpy(uart_.tx_gathered_.data() + count_, p, n);
    count_ += n;
    return end;
  }

 private:
  // Once a THRE the run raised was identified, every further byte sent and its IIR read
  // change nothing but THRE pending: the output is what the other causes hold, raised while
  // THRE pends, and it rose already if THRE alone raises it. Until IER changes, a byte then
  // costs its THRE flag only.
  void Settle() {
    settled_ = thr_kept_ == 0 && line_ == (others_ | (thr_ & thr_raises_)) &&
               (rose_ != 0 || (thr_raises_ & ~others_) == 0);
  }
  unsigned Line() const { return settled_ ? others_ | (thr_ & thr_raises_) : line_; }

  // What follows from IER while the other causes stand.
  void Derive() {
    const unsigned enabled = detail::kUartEnabledCauses[ier_];
    const unsigned causes = uart_.causes_;
    const unsigned gate = uart_.irq_gate_ ? 1 : 0;
    others_ = gate & ((causes & enabled) != 0 ? 1 : 0);
    thr_raises_ = gate & ((enabled & detail::kUartCauseThrEmpty) != 0 ? 1 : 0);
    iir_thr_ = static_cast<std::uint8_t>(
        detail::kUartIdentification[(causes | detail::kUartCauseThrEmpty) & enabled] |
        uart_.iir_fifo_);
    iir_idle_ =
        static_cast<std::uint8_t>(detail::kUartIdentification[causes & enabled] | uart_.iir_fifo_);
    // Reading IIR clears THRE only when it is what IIR shows; the output falls with it
    // unless another cause holds it.
    const bool identified = (iir_thr_ & 0x0F) == kIirThrEmpty;
    thr_kept_ = identified ? 0 : 1;
    line_kept_ = identified ? others_ : 1;
  }
  void Store() const {
    uart_.tx_count_ = count_;
    uart_.thr_cause_ = thr_ ? detail::kUartCauseThrEmpty : 0u;
    uart_.enabled_causes_ = detail::kUartEnabledCauses[ier_];
    uart_.ier_ = ier_;
    uart_.ier_cell_ = ier_;
    uart_.irq_line_ = Line() != 0;
    uart_.irq_rose_ = rose_ != 0;
  }
  Uart& uart_;
  std::size_t count_;
  std::uint8_t ier_;
  const std::uint8_t lsr_;  // unchanged by the four registers in the plain state
  // THRE pending, the interrupt output and whether it rose, 0 or 1 each: apart, so that
  // what a byte sent does to them is a short chain of instructions.
  unsigned thr_;
  unsigned line_;
  unsigned rose_;
  bool settled_ = false;     // Settle: line_ is not kept up to date then
  unsigned others_ = 0;      // a cause besides THRE holds the output up
  unsigned thr_raises_ = 0;  // THRE pending raises it
  unsigned thr_kept_ = 0;    // what reading IIR with THRE pending keeps of thr_ and line_
  unsigned line_kept_ = 0;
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
// and Out would; the caller holds the bus, and `run` writes at most `thr_writes` bytes to THR.
// `uart`: what Uart::At found at `base` on `bus` while the bus was held.
template <class Run>
decltype(auto) WithUartPorts(Uart* uart, const PortBus& bus, std::uint16_t base,
                             std::size_t thr_writes, Run&& run) {
  if (uart && EmulatedUartPorts::Fits(*uart, thr_writes)) {
    return detail::RunOnPorts<EmulatedUartPorts>(run, *uart);
  }
  return detail::RunOnPorts<BusUartPorts>(run, bus, base);
}

template <class Run>
decltype(auto) WithUartPorts(const PortBus& bus, std::uint16_t base, std::size_t thr_writes,
                             Run&& run) {
  return WithUartPorts(Uart::At(bus, base), bus, base, thr_writes, run);
}

}  // namespace polldor::platform::pc
