#pragma once
// One 8250-family UART: the registers a driver programs, the interrupt identification
// recomputed from the pending causes after every change, and the far side on a line back end.
// Transmitted bytes leave at once, so THRE and TEMT read set, unless the back end has more
// waiting for its peer than it should hold: then the transmitter stalls after one byte, as
// on a line held by flow control, until the peer takes enough. The receiver holds one byte,
// or 16 in the 16550A's working FIFO.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/line/line_backend.h"
#include "platform/pc/byte_ring.h"
#include "platform/pc/pc.h"
#include "platform/pc/port_bus.h"
#include "platform/pc/port_device.h"
#include "platform/pc/rx_sink.h"

namespace polldor::platform::pc {

// Register offsets from the base address.
constexpr std::uint16_t kUartData = 0;  // RBR / THR; divisor latch low with DLAB
constexpr std::uint16_t kUartIer = 1;   // divisor latch high with DLAB
constexpr std::uint16_t kUartIir = 2;   // FCR on writing
constexpr std::uint16_t kUartLcr = 3;
constexpr std::uint16_t kUartMcr = 4;
constexpr std::uint16_t kUartLsr = 5;
constexpr std::uint16_t kUartMsr = 6;
constexpr std::uint16_t kUartScratch = 7;
constexpr std::uint16_t kUartPortCount = 8;

constexpr std::uint8_t kIerReceived = 0x01;     // received data available (and FIFO time-out)
constexpr std::uint8_t kIerThrEmpty = 0x02;     // transmit holding register empty
constexpr std::uint8_t kIerLineStatus = 0x04;   // receiver line status
constexpr std::uint8_t kIerModemStatus = 0x08;  // modem status change

constexpr std::uint8_t kIirNone = 0x01;  // no interrupt pending
constexpr std::uint8_t kIirModemStatus = 0x00;
constexpr std::uint8_t kIirThrEmpty = 0x02;
constexpr std::uint8_t kIirReceived = 0x04;
constexpr std::uint8_t kIirLineStatus = 0x06;
constexpr std::uint8_t kIirTimeout = 0x0C;      // 16550A: characters waiting below trigger
constexpr std::uint8_t kIirFifoBroken = 0x80;   // 16550: FIFO enabled, but it does not work
constexpr std::uint8_t kIirFifoWorking = 0xC0;  // 16550A: FIFO enabled

constexpr std::uint8_t kFcrEnable = 0x01;
constexpr std::uint8_t kFcrClearReceive = 0x02;

constexpr std::uint8_t kLcrBreak = 0x40;
constexpr std::uint8_t kLcrDlab = 0x80;  // divisor latch access

constexpr std::uint8_t kMcrDtr = 0x01;
constexpr std::uint8_t kMcrRts = 0x02;
constexpr std::uint8_t kMcrOut1 = 0x04;
constexpr std::uint8_t kMcrOut2 = 0x08;  // gates the interrupt line onto the bus
constexpr std::uint8_t kMcrLoop = 0x10;

constexpr std::uint8_t kLsrDataReady = 0x01;
constexpr std::uint8_t kLsrOverrun = 0x02;
constexpr std::uint8_t kLsrParity = 0x04;
constexpr std::uint8_t kLsrFraming = 0x08;
constexpr std::uint8_t kLsrBreak = 0x10;
constexpr std::uint8_t kLsrThrEmpty = 0x20;
constexpr std::uint8_t kLsrTxEmpty = 0x40;
constexpr std::uint8_t kLsrFifoError = 0x80;  // a parity, framing or break error in the FIFO
constexpr std::uint8_t kLsrErrors = kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak;

constexpr std::uint8_t kMsrDeltaCts = 0x01;
constexpr std::uint8_t kMsrDeltaDsr = 0x02;
constexpr std::uint8_t kMsrTrailingRi = 0x04;  // RI went from on to off
constexpr std::uint8_t kMsrDeltaDcd = 0x08;
constexpr std::uint8_t kMsrCts = 0x10;
constexpr std::uint8_t kMsrDsr = 0x20;
constexpr std::uint8_t kMsrRi = 0x40;
constexpr std::uint8_t kMsrDcd = 0x80;
constexpr std::uint8_t kMsrDeltas = 0x0F;

constexpr std::uint32_t kUartClockBaud = 115200;  // baud at divisor 1

namespace detail {

// The interrupt causes, a bit each, in the datasheet's priority order (highest first).
inline constexpr unsigned kUartCauseLineStatus = 0x01;
inline constexpr unsigned kUartCauseTimeout = 0x02;
inline constexpr unsigned kUartCauseReceived = 0x04;
inline constexpr unsigned kUartCauseThrEmpty = 0x08;
inline constexpr unsigned kUartCauseModemStatus = 0x10;

// The identification of the highest-priority cause in each set of causes.
inline constexpr std::array<std::uint8_t, 32> kUartIdentification = [] {
  std::array<std::uint8_t, 32> ids{};
  for (unsigned c = 0; c < ids.size(); ++c) {
    ids[c] = (c & kUartCauseLineStatus)    ? kIirLineStatus
             : (c & kUartCauseTimeout)     ? kIirTimeout
             : (c & kUartCauseReceived)    ? kIirReceived
             : (c & kUartCauseThrEmpty)    ? kIirThrEmpty
             : (c & kUartCauseModemStatus) ? kIirModemStatus
                                           : kIirNone;
  }
  return ids;
}();

// The causes that each IER value lets interrupt.
inline constexpr std::array<std::uint8_t, 16> kUartEnabledCauses = [] {
  std::array<std::uint8_t, 16> causes{};
  for (unsigned ier = 0; ier < causes.size(); ++ier) {
    causes[ier] = static_cast<std::uint8_t>(
        ((ier & kIerLineStatus) ? kUartCauseLineStatus : 0) |
        ((ier & kIerReceived) ? kUartCauseTimeout | kUartCauseReceived : 0) |
        ((ier & kIerThrEmpty) ? kUartCauseThrEmpty : 0) |
        ((ier & kIerModemStatus) ? kUartCauseModemStatus : 0));
  }
  return causes;
}();

}  // namespace detail

// What the UART's pins are wired to.
class UartWiring {
 public:
  virtual ~UartWiring() = default;
  virtual void SetIrqLine(bool level) = 0;
  // A byte went to the back end's gathered output.
  virtual void OutputWritten() = 0;
  // The receiver has room again.
  virtual void ReceiverRoom() = 0;
  // RTS went up: a far side that held its data back for it may send again.
  virtual void RtsRaised() = 0;
};

class EmulatedUartPorts;

class Uart final : public PortDevice, public RxSink {
 public:
  using Clock = std::chrono::steady_clock;

  // `line` may be null: nothing is attached, the modem lines read low.
  Uart(UartModel model, std::shared_ptr<LineBackend> line, UartWiring& wiring);

  std::uint8_t Read(std::uint16_t offset) override;
  void Write(std::uint16_t offset, std::uint8_t value) override;
  // The register at `offset` (0..7) as the bus reaches it: straight to its own function.
  PortRegister BusRegister(std::uint16_t offset);

  // The UART answering at `base` on `bus` with its own register functions, or null. While
  // the caller holds the bus, the four registers below then reach it as In and Out would.
  static Uart* At(const PortBus& bus, std::uint16_t base);
  // THR, IER, IIR and LSR, the registers every byte sent goes through, inline.
  void OutThr(std::uint8_t value);
  void OutIer(std::uint8_t value);
  std::uint8_t InIir() { return ReadIir(); }
  std::uint8_t InIer() const { return (lcr_ & kLcrDlab) ? dlm_ : ier_; }
  std::uint8_t InLsr() { return ReadLsr(); }

  // What was written to the transmitter since the last call goes to the back end in one
  // piece; the machine calls it when a handler returns and when interrupts are enabled.
  // A back end that has too much waiting for its peer stalls the transmitter.
  void HandOverOutput();
  // The transmitter stalls for a slow peer (the driver's output waits in its own ring).
  bool TransmitterHeld() const { return tx_held_; }
  // Lets a stalled transmitter go once the back end has room: THR is empty again, with its
  // interrupt. True when it went.
  bool ReleaseTransmitter();

  std::size_t RxRoom() const override;
  void Receive(std::uint8_t byte) override;
  // The byte goes into the receiver with its parity, framing or break bits in the LSR.
  void ReceiveDamaged(std::uint8_t byte, std::uint8_t status) override;
  void LineGone() override;

  // Re-reads the modem lines from the back end; true when a level changed.
  bool RefreshModemLines();
  // Whether the back end has real modem lines worth watching.
  bool HasModemLines() const { return has_modem_lines_; }
  // Status lines beyond the carrier: a serial line whose wires change by themselves.
  bool HasModemWires() const { return has_modem_wires_; }
  // The 16550A's character time-out: when it falls due, and raising it.
  std::optional<Clock::time_point> TimeoutDeadline() const;
  bool CheckTimeout(Clock::time_point now);
  // The far side has nothing more to send now and cannot pace what it sends: the time-out
  // is raised at once for what waits below the trigger level, as it would be on a wire
  // after four silent character times.
  void InputPaused();

  // Test faults: error bits as the receiver would set them; carrier held at a level.
  void InjectLineStatus(std::uint8_t bits);
  void SetCarrierOverride(std::optional<bool> on);

  UartModel model() const { return model_; }
  bool irq_line() const { return irq_line_; }
  // The machine samples the interrupt output (irq_line and TakeRise) when it looks, instead
  // of being told of every change through the wiring: sending a byte moves it twice.
  void SampleIrqOutput(bool sampled) {
    sampled_ = sampled;
    irq_rose_ = false;
  }
  // Whether the output rose since the last call.
  bool TakeRise() {
    const bool rose = irq_rose_;
    irq_rose_ = false;
    return rose;
  }
  const std::shared_ptr<LineBackend>& backend() const { return backend_; }

 private:
  friend class EmulatedUartPorts;

  // Nothing a byte sent goes through needs more than THR, IER, IIR and LSR: no divisor latch
  // over them, no loopback, a back end, the output sampled, no line error to report.
  bool PlainTransmitter() const {
    return !(lcr_ & kLcrDlab) && !(mcr_ & kMcrLoop) && backend_ && sampled_ && lsr_errors_ == 0 &&
           !tx_held_;
  }
  bool FifoWorking() const { return model_ == UartModel::k16550A && (fcr_ & kFcrEnable); }
  std::size_t ReceiverSize() const { return FifoWorking() ? 16 : 1; }
  std::size_t TriggerLevel() const;
  std::uint16_t Divisor() const { return static_cast<std::uint16_t>(dll_ | (dlm_ << 8)); }
  LineControl ParamsFromRegisters() const;
  Clock::duration FourCharacterTimes() const;

  std::uint8_t ReadRbr();
  std::uint8_t ReadIir();
  std::uint8_t ReadLsr();
  std::uint8_t ReadMsr();
  void WriteThr(std::uint8_t value);
  void WriteIer(std::uint8_t value);
  void WriteFcr(std::uint8_t value);
  void WriteLcr(std::uint8_t value);
  void WriteMcr(std::uint8_t value);
  void StoreReceived(std::uint8_t byte);
  void ApplyLineGone();
  std::uint8_t ModemLineLevels();

  // The one place that derives state from the registers and the receiver: the pending
  // causes, and from them the interrupt line; the bus's cells.
  void UpdateIrq();
  // The same when only the THRE interrupt changed (once or twice per byte sent).
  void SetThrInterrupt(bool pending);
  void UpdateLine();
  void SetLine(bool level);
  // IIR's value: the highest-priority cause that IER lets through.
  std::uint8_t Identification() const;
  template <std::uint16_t kOffset>
  static std::uint8_t BusRead(void* device, std::uint16_t offset);
  template <std::uint16_t kOffset>
  static void BusWrite(void* device, std::uint16_t offset, std::uint8_t value);
  template <std::uint16_t... kOffsets>
  static constexpr auto RegisterTable(std::integer_sequence<std::uint16_t, kOffsets...>);
  // The bus's cells (PortRegister): LSR's value while reading it changes nothing, IER's while
  // the port is IER; else PortRegister::kCall.
  std::uint16_t LsrCell() const;
  std::uint16_t IerCell() const;
  // Reading LSR with an error in it: the error bits are reported once.
  std::uint8_t ReadLsrWithErrors(std::uint8_t value);

  UartModel model_;
  std::shared_ptr<LineBackend> backend_;
  UartWiring& wiring_;

  std::size_t tx_count_ = 0;  // bytes in tx_gathered_

  ByteRing rx_{16};
  std::uint8_t last_rbr_ = 0;
  std::uint8_t ier_ = 0;
  std::uint8_t fcr_ = 0;
  std::uint8_t lcr_ = 0x03;  // 8N1
  std::uint8_t mcr_ = kMcrDtr | kMcrRts;
  std::uint8_t lsr_errors_ = 0;
  std::uint8_t msr_ = 0;
  std::uint8_t scratch_ = 0;
  std::uint8_t dll_ = 1;
  std::uint8_t dlm_ = 0;
  // The pending causes as UpdateIrq found them, a bit each; THRE's apart, as it comes and
  // goes twice with every byte sent (cleared by reading IIR or writing THR).
  unsigned causes_ = 0;
  unsigned thr_cause_ = 0;
  unsigned enabled_causes_ = 0;                   // those IER lets interrupt
  std::uint8_t iir_fifo_ = 0;                     // IIR bits 7..6: the FIFO's state as FCR set it
  std::uint16_t lsr_cell_ = PortRegister::kCall;  // LsrCell as UpdateIrq last found it
  std::uint16_t ier_cell_ = PortRegister::kCall;  // IerCell, kept with IER and LCR
  bool irq_gate_ = false;                         // MCR lets the interrupt output onto the bus
  bool timeout_pending_ = false;
  std::optional<Clock::time_point> timeout_deadline_;
  bool irq_line_ = false;
  bool irq_rose_ = false;
  bool sampled_ = false;

  // What the back end was last told, so only changes reach it.
  LineControl line_control_;
  bool dtr_out_ = true;
  bool rts_out_ = true;
  bool break_out_ = false;

  bool has_modem_lines_ = false;
  bool has_modem_wires_ = false;
  bool gone_ = false;
  // Stalled for the back end's peer: THR takes one byte and then stays full, and raises no
  // interrupt until ReleaseTransmitter.
  bool tx_held_ = false;
  bool gone_pending_ = false;  // the line is gone, characters still wait in the receiver
  std::optional<bool> carrier_override_;

  // Transmitted bytes not yet handed to the back end; a long run of writes with interrupts
  // disabled is handed over in pieces of this size. Last, so that a byte stored at the start
  // does not share its address's low 12 bits with the fields read next (the processor would
  // take the load for one that depends on the store).
  static constexpr std::size_t kGatherLimit = 4096;
  std::array<std::uint8_t, kGatherLimit> tx_gathered_;
};

// --- The registers of a byte sent, inline for the bus's functions and a driver that holds it.

inline std::uint8_t Uart::Identification() const {
  return detail::kUartIdentification[(causes_ | thr_cause_) & enabled_causes_] | iir_fifo_;
}

inline void Uart::UpdateLine() {
  const bool level = irq_gate_ && ((causes_ | thr_cause_) & enabled_causes_) != 0;
  if (level != irq_line_) SetLine(level);
}

inline void Uart::SetLine(bool level) {
  irq_line_ = level;
  if (sampled_) {
    irq_rose_ = irq_rose_ || level;
  } else {
    wiring_.SetIrqLine(level);
  }
}

inline void Uart::SetThrInterrupt(bool pending) {
  // Nothing else changed: the other causes stand as UpdateIrq last found them, so the line
  // can only rise with this cause, or fall with it gone.
  if (pending) {
    thr_cause_ = detail::kUartCauseThrEmpty;
    if (!irq_line_ && irq_gate_ && (enabled_causes_ & detail::kUartCauseThrEmpty)) SetLine(true);
  } else {
    thr_cause_ = 0;
    if (irq_line_ && (causes_ & enabled_causes_) == 0) SetLine(false);
  }
}

inline std::uint8_t Uart::ReadIir() {
  const std::uint8_t value = Identification();
  if ((value & 0x0F) == kIirThrEmpty) {
    // Reading the identification of a THRE interrupt clears it.
    SetThrInterrupt(false);
  }
  return value;
}

inline std::uint8_t Uart::ReadLsr() {
  const bool thr_full = tx_held_ && tx_count_ != 0;
  std::uint8_t value = (thr_full ? 0 : kLsrThrEmpty | kLsrTxEmpty) | lsr_errors_;
  if (!rx_.empty()) value |= kLsrDataReady;
  if (lsr_errors_ == 0) return value;  // reading it changes nothing then
  return ReadLsrWithErrors(value);
}

inline std::uint16_t Uart::IerCell() const {
  // With DLAB set the port is the divisor latch's high byte: every write goes through.
  return (lcr_ & kLcrDlab) ? PortRegister::kCall : ier_;
}

inline std::uint16_t Uart::LsrCell() const {
  // What ReadLsr answers while reading it changes nothing; a stalled transmitter's THRE
  // changes with every byte written.
  if (lsr_errors_ != 0 || tx_held_) return PortRegister::kCall;
  return static_cast<std::uint16_t>(kLsrThrEmpty | kLsrTxEmpty | (rx_.empty() ? 0 : kLsrDataReady));
}

inline void Uart::WriteThr(std::uint8_t value) {
  if (mcr_ & kMcrLoop) {
    StoreReceived(value);
  } else if (backend_) {
    // Counted in a local: the byte's store could alias the count and force a reload.
    const std::size_t count = tx_count_;
    tx_gathered_[count] = value;
    tx_count_ = count + 1;
    if (count + 1 == kGatherLimit) HandOverOutput();
  }
  // The byte leaves at once: the holding register empties again, a fresh THRE edge. A
  // stalled transmitter keeps it.
  if (thr_cause_ != 0) SetThrInterrupt(false);
  if (!tx_held_) SetThrInterrupt(true);
}

inline void Uart::WriteIer(std::uint8_t value) {
  std::uint8_t old = ier_;
  if ((value & 0x0F) == old) return;  // rewriting the same value changes nothing
  ier_ = value & 0x0F;
  // Enabling the THRE interrupt while the register is empty raises it at once.
  if ((ier_ & kIerThrEmpty) && !(old & kIerThrEmpty) && !(tx_held_ && tx_count_ != 0)) {
    thr_cause_ = detail::kUartCauseThrEmpty;
  }
  // The causes are what they were; only which of them may interrupt changed.
  enabled_causes_ = detail::kUartEnabledCauses[ier_];
  ier_cell_ = IerCell();
  UpdateLine();
}

inline void Uart::OutThr(std::uint8_t value) {
  if (lcr_ & kLcrDlab) {
    dll_ = value;
  } else {
    WriteThr(value);
  }
}

inline void Uart::OutIer(std::uint8_t value) {
  if (lcr_ & kLcrDlab) {
    dlm_ = value;
  } else {
    WriteIer(value);
  }
}

}  // namespace polldor::platform::pc
