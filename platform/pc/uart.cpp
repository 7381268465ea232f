#include "platform/pc/uart.h"

#include <algorithm>
#include <array>
#include <utility>

namespace polldor::platform::pc {
namespace {

constexpr std::uint8_t kNoScratchRead = 0xFF;  // an absent register floats high

// A line tells of damaged bytes in the LSR's own bits.
static_assert(kRxParityError == kLsrParity && kRxFramingError == kLsrFraming &&
              kRxBreak == kLsrBreak);

bool HasFcr(UartModel m) {
  return m == UartModel::k16550 || m == UartModel::k16550A;
}

// A line that cannot tell its speed starts at the fastest rate: a socket is not paced.
constexpr std::uint16_t kDefaultDivisor = 1;

std::uint8_t LcrFor(const LineControl& p) {
  static constexpr std::uint8_t kParity[] = {0x00, 0x08, 0x18, 0x28, 0x38};
  std::uint8_t lcr = p.parity < 5 ? kParity[p.parity] : 0;
  if (p.dataBits >= 5 && p.dataBits <= 8) lcr |= static_cast<std::uint8_t>(p.dataBits - 5);
  if (p.stopBits == 2) lcr |= 0x04;
  return lcr;
}

bool SameParams(const LineControl& a, const LineControl& b) {
  return a.baud == b.baud && a.parity == b.parity && a.dataBits == b.dataBits &&
         a.stopBits == b.stopBits;
}

}  // namespace

Uart::Uart(UartModel model, std::shared_ptr<LineBackend> line, UartWiring& wiring)
    : model_(model), backend_(std::move(line)), wiring_(wiring) {
  // Start as the BBS left the line: its speed and format, DTR and RTS up.
  std::optional<LineControl> params = backend_ ? backend_->GetParams() : std::nullopt;
  if (params) {
    lcr_ = LcrFor(*params);
    std::uint16_t divisor =
        params->baud > 0 && params->baud <= static_cast<std::int32_t>(kUartClockBaud)
            ? static_cast<std::uint16_t>(kUartClockBaud / static_cast<std::uint32_t>(params->baud))
            : kDefaultDivisor;
    dll_ = static_cast<std::uint8_t>(divisor & 0xFF);
    dlm_ = static_cast<std::uint8_t>(divisor >> 8);
  }
  line_control_ = ParamsFromRegisters();
  msr_ = ModemLineLevels();
  UpdateIrq();
}

std::uint8_t Uart::Read(std::uint16_t offset) {
  switch (offset) {
    case kUartData:
      return (lcr_ & kLcrDlab) ? dll_ : ReadRbr();
    case kUartIer:
      return (lcr_ & kLcrDlab) ? dlm_ : ier_;
    case kUartIir:
      return ReadIir();
    case kUartLcr:
      return lcr_;
    case kUartMcr:
      return mcr_;
    case kUartLsr:
      return ReadLsr();
    case kUartMsr:
      return ReadMsr();
    case kUartScratch:
      return model_ == UartModel::k8250B ? kNoScratchRead : scratch_;
    default:
      return 0xFF;
  }
}

// The registers a byte sent goes through (IIR, LSR, IER, THR) are reached without the switch
// on the offset, their functions inlined; the others go through Read and Write.
template <std::uint16_t kOffset>
std::uint8_t Uart::BusRead(void* device, std::uint16_t) {
  Uart& u = *static_cast<Uart*>(device);
  if constexpr (kOffset == kUartIir) {
    return u.ReadIir();
  } else if constexpr (kOffset == kUartLsr) {
    return u.ReadLsr();
  } else {
    return u.Read(kOffset);
  }
}

template <std::uint16_t kOffset>
void Uart::BusWrite(void* device, std::uint16_t, std::uint8_t value) {
  Uart& u = *static_cast<Uart*>(device);
  if constexpr (kOffset == kUartData) {
    u.OutThr(value);
  } else if constexpr (kOffset == kUartIer) {
    u.OutIer(value);
  } else {
    u.Write(kOffset, value);
  }
}

namespace {

struct RegisterFunctions {
  PortRegister::ReadFn read;
  PortRegister::WriteFn write;
};

}  // namespace

template <std::uint16_t... kOffsets>
constexpr auto Uart::RegisterTable(std::integer_sequence<std::uint16_t, kOffsets...>) {
  return std::array<RegisterFunctions, sizeof...(kOffsets)>{
      RegisterFunctions{BusRead<kOffsets>, BusWrite<kOffsets>}...};
}

PortRegister Uart::BusRegister(std::uint16_t offset) {
  static constexpr auto kRegisters =
      RegisterTable(std::make_integer_sequence<std::uint16_t, kUartPortCount>());
  const RegisterFunctions& f = kRegisters[offset % kUartPortCount];
  // Every byte sent reads LSR twice and writes IER with the value it has.
  PortRegister reg{this, f.read, f.write, offset};
  if (offset == kUartLsr) reg.cell = &lsr_cell_;
  if (offset == kUartIer) reg.same = &ier_cell_;
  return reg;
}

Uart* Uart::At(const PortBus& bus, std::uint16_t base) {
  // Each of the four ports must reach this UART's own function for its register, so that
  // calling it directly is what the bus would have done.
  Uart* uart = nullptr;
  const auto same = [&](std::uint16_t offset, PortRegister::ReadFn read,
                        PortRegister::WriteFn write) {
    const PortBus::Port port = bus.Resolve(static_cast<std::uint16_t>(base + offset));
    if (port.reader->read != read || port.writer->write != write) return false;
    if (port.reader->device != port.writer->device) return false;
    Uart* u = static_cast<Uart*>(port.reader->device);
    if (uart != nullptr && u != uart) return false;
    uart = u;
    return true;
  };
  if (!same(kUartData, BusRead<kUartData>, BusWrite<kUartData>) ||
      !same(kUartIer, BusRead<kUartIer>, BusWrite<kUartIer>) ||
      !same(kUartIir, BusRead<kUartIir>, BusWrite<kUartIir>) ||
      !same(kUartLsr, BusRead<kUartLsr>, BusWrite<kUartLsr>)) {
    return nullptr;
  }
  return uart;
}

void Uart::Write(std::uint16_t offset, std::uint8_t value) {
  switch (offset) {
    case kUartData:
      OutThr(value);
      return;
    case kUartIer:
      OutIer(value);
      return;
    case kUartIir:
      WriteFcr(value);
      return;
    case kUartLcr:
      WriteLcr(value);
      return;
    case kUartMcr:
      WriteMcr(value);
      return;
    case kUartScratch:
      scratch_ = value;
      return;
    default:
      return;  // LSR and MSR are read-only
  }
}

std::uint8_t Uart::ReadRbr() {
  if (rx_.empty()) return last_rbr_;
  bool was_full = rx_.size() >= ReceiverSize();
  last_rbr_ = rx_.Pop();
  if (rx_.empty() && gone_pending_) ApplyLineGone();
  timeout_pending_ = false;
  if (FifoWorking() && !rx_.empty()) {
    timeout_deadline_ = Clock::now() + FourCharacterTimes();
  } else {
    timeout_deadline_.reset();
  }
  UpdateIrq();
  if (was_full) wiring_.ReceiverRoom();
  return last_rbr_;
}

std::uint8_t Uart::ReadLsrWithErrors(std::uint8_t value) {
  if (FifoWorking() && (lsr_errors_ & (kLsrParity | kLsrFraming | kLsrBreak))) {
    value |= kLsrFifoError;
  }
  lsr_errors_ = 0;
  UpdateIrq();
  return value;
}

std::uint8_t Uart::ReadMsr() {
  RefreshModemLines();
  std::uint8_t value = msr_;
  msr_ &= static_cast<std::uint8_t>(~kMsrDeltas);
  UpdateIrq();
  return value;
}

void Uart::WriteFcr(std::uint8_t value) {
  if (!HasFcr(model_)) return;
  if (model_ == UartModel::k16550) {
    // The early 16550's FIFO is unreliable: it shows as enabled but the receiver keeps one byte.
    fcr_ = value & kFcrEnable;
    iir_fifo_ = (fcr_ & kFcrEnable) ? kIirFifoBroken : 0;
    UpdateIrq();
    return;
  }
  bool was_on = (fcr_ & kFcrEnable) != 0;
  bool on = (value & kFcrEnable) != 0;
  if (was_on != on || (on && (value & kFcrClearReceive))) {
    // Switching the FIFO on or off empties it, as on the chip.
    rx_.Clear();
    if (gone_pending_) ApplyLineGone();
    timeout_pending_ = false;
    timeout_deadline_.reset();
  }
  fcr_ = on ? static_cast<std::uint8_t>(value & 0xC1) : 0;
  iir_fifo_ = on ? kIirFifoWorking : 0;
  UpdateIrq();
  wiring_.ReceiverRoom();
}

void Uart::WriteLcr(std::uint8_t value) {
  lcr_ = value;
  ier_cell_ = IerCell();
  bool brk = (value & kLcrBreak) != 0;
  if (backend_ && brk != break_out_ && !(mcr_ & kMcrLoop)) {
    backend_->SetBreak(brk);
    break_out_ = brk;
  }
  // Only a complete setting reaches the line: not the transient values while DLAB is set.
  if (!(value & kLcrDlab)) {
    LineControl p = ParamsFromRegisters();
    if (backend_ && !SameParams(p, line_control_)) {
      (void)backend_->SetParams(p);
      line_control_ = p;
    }
  }
}

void Uart::WriteMcr(std::uint8_t value) {
  mcr_ = value & 0x1F;
  bool loop = (mcr_ & kMcrLoop) != 0;
  // In loop mode the modem-control outputs go inactive.
  bool dtr = !loop && (mcr_ & kMcrDtr);
  bool rts = !loop && (mcr_ & kMcrRts);
  if (backend_ && dtr != dtr_out_) {
    backend_->SetDtr(dtr);
    dtr_out_ = dtr;
  }
  if (backend_ && rts != rts_out_) {
    backend_->SetRts(rts);
    rts_out_ = rts;
    if (rts) wiring_.RtsRaised();
  }
  RefreshModemLines();
  UpdateIrq();
}

void Uart::HandOverOutput() {
  if (tx_count_ == 0) return;
  backend_->Write(tx_gathered_.data(), tx_count_);
  tx_count_ = 0;
  if (!tx_held_ && backend_->OutputBacklogged()) {
    // The driver's next byte waits in THR, the rest in its ring: a slow reader is sent
    // everything at its own pace, and the driver's timed waits decide for one who reads
    // nothing.
    tx_held_ = true;
    lsr_cell_ = LsrCell();
    SetThrInterrupt(false);
  }
  wiring_.OutputWritten();
}

bool Uart::ReleaseTransmitter() {
  if (!tx_held_ || (backend_ && backend_->OutputBacklogged())) return false;
  HandOverOutput();  // the byte THR held; still stalled here, so it cannot stall again
  tx_held_ = false;
  lsr_cell_ = LsrCell();
  SetThrInterrupt(true);
  return true;
}

std::size_t Uart::RxRoom() const {
  return ReceiverSize() - std::min(rx_.size(), ReceiverSize());
}

void Uart::Receive(std::uint8_t byte) {
  if (mcr_ & kMcrLoop) return;  // the receiver listens to the transmitter only
  StoreReceived(byte);
}

void Uart::ReceiveDamaged(std::uint8_t byte, std::uint8_t status) {
  if (mcr_ & kMcrLoop) return;
  std::uint8_t bits = status & (kLsrParity | kLsrFraming | kLsrBreak);
  // A break holds the line at space through the stop bit: the chip flags a framing error
  // with it.
  if (bits & kLsrBreak) bits |= kLsrFraming;
  lsr_errors_ |= bits;
  StoreReceived(byte);
}

void Uart::StoreReceived(std::uint8_t byte) {
  if (rx_.size() >= ReceiverSize()) {
    lsr_errors_ |= kLsrOverrun;
    // Without a FIFO the new character overwrites the holding register; an overrun of the
    // FIFO keeps its contents and loses the new character.
    if (!FifoWorking()) {
      rx_.Clear();
      rx_.Push(byte);
    }
  } else {
    rx_.Push(byte);
  }
  if (FifoWorking()) timeout_deadline_ = Clock::now() + FourCharacterTimes();
  UpdateIrq();
}

void Uart::LineGone() {
  // The carrier drops behind the last character, as a modem's carrier-loss delay has it:
  // a driver that sees DCD fall has already been interrupted for what came before.
  if (rx_.empty()) {
    ApplyLineGone();
  } else {
    gone_pending_ = true;
  }
}

void Uart::ApplyLineGone() {
  gone_pending_ = false;
  gone_ = true;
  RefreshModemLines();
}

std::uint8_t Uart::ModemLineLevels() {
  if (mcr_ & kMcrLoop) {
    std::uint8_t m = 0;
    if (mcr_ & kMcrRts) m |= kMsrCts;
    if (mcr_ & kMcrDtr) m |= kMsrDsr;
    if (mcr_ & kMcrOut1) m |= kMsrRi;
    if (mcr_ & kMcrOut2) m |= kMsrDcd;
    return m;
  }
  if (!backend_) return 0;
  std::optional<bool> cts = backend_->Get(ModemLine::kCts);
  std::optional<bool> dsr = backend_->Get(ModemLine::kDsr);
  std::optional<bool> ri = backend_->Get(ModemLine::kRi);
  std::optional<bool> dcd = backend_->Get(ModemLine::kDcd);
  has_modem_wires_ = cts || dsr || ri;
  has_modem_lines_ = has_modem_wires_ || (dcd && !backend_->CarrierFollowsReads());
  // A line the endpoint does not have is held where a connected modem would hold it.
  bool carrier = dcd ? *dcd : backend_->Connected();
  // A carrier that falls when a read finds the line gone falls behind the data read before
  // it, when the machine reports the loss (LineGone): the back end knows of it sooner, while
  // that data still waits for the receiver.
  if (backend_->CarrierFollowsReads()) carrier = true;
  if (gone_) carrier = false;
  if (carrier_override_) carrier = *carrier_override_;
  std::uint8_t m = 0;
  if (cts.value_or(true)) m |= kMsrCts;
  if (dsr.value_or(true)) m |= kMsrDsr;
  if (ri.value_or(false)) m |= kMsrRi;
  if (carrier) m |= kMsrDcd;
  return m;
}

bool Uart::RefreshModemLines() {
  std::uint8_t now = ModemLineLevels();
  std::uint8_t before = msr_ & 0xF0;
  std::uint8_t changed = now ^ before;
  if (!changed) return false;
  std::uint8_t deltas = 0;
  if (changed & kMsrCts) deltas |= kMsrDeltaCts;
  if (changed & kMsrDsr) deltas |= kMsrDeltaDsr;
  if ((before & kMsrRi) && !(now & kMsrRi)) deltas |= kMsrTrailingRi;
  if (changed & kMsrDcd) deltas |= kMsrDeltaDcd;
  msr_ = static_cast<std::uint8_t>((msr_ & kMsrDeltas) | deltas | now);
  UpdateIrq();
  return true;
}

std::optional<Uart::Clock::time_point> Uart::TimeoutDeadline() const {
  if (!FifoWorking() || rx_.empty() || timeout_pending_) return std::nullopt;
  return timeout_deadline_;
}

void Uart::InputPaused() {
  if (!FifoWorking() || rx_.empty() || timeout_pending_) return;
  timeout_pending_ = true;
  timeout_deadline_.reset();
  UpdateIrq();
}

bool Uart::CheckTimeout(Clock::time_point now) {
  std::optional<Clock::time_point> due = TimeoutDeadline();
  if (!due || now < *due) return false;
  timeout_pending_ = true;
  timeout_deadline_.reset();
  UpdateIrq();
  return true;
}

void Uart::InjectLineStatus(std::uint8_t bits) {
  lsr_errors_ |= bits & kLsrErrors;
  UpdateIrq();
}

void Uart::SetCarrierOverride(std::optional<bool> on) {
  carrier_override_ = on;
  RefreshModemLines();
}

std::size_t Uart::TriggerLevel() const {
  static constexpr std::size_t kLevels[] = {1, 4, 8, 14};
  return kLevels[fcr_ >> 6];
}

LineControl Uart::ParamsFromRegisters() const {
  LineControl p;
  std::uint16_t divisor = Divisor();
  p.baud = divisor ? static_cast<std::int32_t>(kUartClockBaud / divisor) : 0;
  if (lcr_ & 0x08) {
    static constexpr std::uint8_t kParity[] = {1, 2, 3, 4};  // odd, even, mark, space
    p.parity = kParity[(lcr_ >> 4) & 0x03];
  } else {
    p.parity = 0;
  }
  p.dataBits = static_cast<std::uint8_t>((lcr_ & 0x03) + 5);
  p.stopBits = (lcr_ & 0x04) ? 2 : 1;
  return p;
}

Uart::Clock::duration Uart::FourCharacterTimes() const {
  LineControl p = ParamsFromRegisters();
  std::int64_t baud = p.baud > 0 ? p.baud : kUartClockBaud;
  std::int64_t bits = 1 + p.dataBits + (p.parity ? 1 : 0) + p.stopBits;
  return std::chrono::microseconds(4 * bits * 1'000'000 / baud);
}

void Uart::UpdateIrq() {
  const std::size_t held = rx_.size();
  const std::size_t trigger = FifoWorking() ? TriggerLevel() : 1;
  using namespace detail;
  causes_ = (lsr_errors_ != 0 ? kUartCauseLineStatus : 0u) |
            (timeout_pending_ && held != 0 ? kUartCauseTimeout : 0u) |
            (held >= trigger ? kUartCauseReceived : 0u) |
            ((msr_ & kMsrDeltas) != 0 ? kUartCauseModemStatus : 0u);
  enabled_causes_ = detail::kUartEnabledCauses[ier_ & 0x0F];
  // OUT2 gates the line onto the bus; in loop mode the chip's outputs are disconnected.
  irq_gate_ = (mcr_ & (kMcrOut2 | kMcrLoop)) == kMcrOut2;
  lsr_cell_ = LsrCell();
  ier_cell_ = IerCell();
  UpdateLine();
}

}  // namespace polldor::platform::pc
