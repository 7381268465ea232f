#include "platform/pc/machine_impl.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>

namespace polldor::platform::pc {
namespace {

using namespace std::chrono_literals;

// Gathered output leaves within this time even if nobody waits for it.
constexpr auto kFlushDelay = 1ms;
// Real modem lines (a tty's CTS, DSR, DCD, RI) are sampled this often; they raise no event.
constexpr auto kModemPollInterval = 20ms;
// A line whose only status is its carrier (a socket, a pty) reports its loss as it reads;
// a slow look is enough for the rest (a pty's client arriving).
constexpr auto kCarrierPollInterval = 250ms;
// A descriptor that reports a hang-up but reads nothing is left alone for this long.
constexpr auto kHangupBackoff = 50ms;
// A line gone while its last data still waits for a receiver with room (a driver that holds
// its caller back and is busy elsewhere) drops the carrier after this at the latest, as a
// modem's carrier-loss delay would: the driver's waits must see the call end.
constexpr auto kCarrierLossDelay = 1s;
// A foreground that left its wait keeps the lines it claimed this long: it mostly waits again
// at once (it echoed a key), and the machine thread taking them back would cost both threads
// a wake-up for the next key.
constexpr auto kClaimLease = 20ms;
// Output that waits for a peer's room is tried again this often at least, so a peer that
// takes nothing is found gone in time.
constexpr auto kBlockedOutputLook = 1s;

bool IsFlowCharacter(std::uint8_t byte) {
  const std::uint8_t low = byte & 0x7F;
  return low == 0x11 || low == 0x13;  // XON, XOFF
}

constexpr std::uint16_t kMasterPicBase = 0x20;
constexpr std::uint16_t kSlavePicBase = 0xA0;

thread_local bool on_machine_thread = false;

void Signal(int fd) {
  std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Drain(int fd) {
  std::uint64_t count;
  while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace

class MachineImpl::BusLock {
 public:
  explicit BusLock(MachineImpl& m) : m_(m), taken_(!CpuFlag::BusHeldHere()) {
    if (taken_) m_.LockBus();
  }
  ~BusLock() {
    if (taken_) m_.UnlockBus();
  }
  BusLock(const BusLock&) = delete;
  BusLock& operator=(const BusLock&) = delete;

 private:
  MachineImpl& m_;
  bool taken_;
};

void MachineImpl::UnlockBus() {
  if (!CpuFlag::BusHeldHere()) return;
  // Whoever looks for an interrupt next finds what the devices raised.
  NoteDeliverable();
  detail::direct_bus = nullptr;
  cpu_.ReleaseBus();
}

void MachineImpl::ReleaseFlag() {
  if (CpuFlag::BusHeldHere()) NoteDeliverable();
  detail::direct_bus = nullptr;
  cpu_.ReleaseBoth();
}

// --- UartSlot --------------------------------------------------------------------------------

MachineImpl::UartSlot::UartSlot(MachineImpl& m, std::uint16_t b, std::uint8_t i, UartModel model,
                                std::shared_ptr<LineBackend> line)
    : machine(m), base(b), irq(i) {
  uart = std::make_unique<Uart>(model, std::move(line), *this);
}

void MachineImpl::UartSlot::SetIrqLine(bool on) {
  // Only a UART that shares its IRQ reports its output: edges of two outputs on one line
  // cannot be put together afterwards. The others are sampled (Sync).
  level = on;
  machine.IrqSourceChanged(irq, on);
  // Only a rising edge latches a request; a falling line lets nothing new through.
  if (on) machine.NoteDeliverable();
}

void MachineImpl::UartSlot::OutputWritten() {
  machine.NoteOutput(uart->backend().get());
  // The write may have found the peer gone (the machine reads the line to make it known),
  // or its output waiting for room (the machine sends it when there is).
  if ((endpoint && endpoint->LostUnread()) || uart->backend()->OutputWaitFd() >= 0) machine.Kick();
}
void MachineImpl::UartSlot::ReceiverRoom() {
  machine.NoteRoom(endpoint);
}
void MachineImpl::UartSlot::RtsRaised() {
  machine.NoteLineReleased(endpoint);
}
void MachineImpl::UartSlot::InjectOverrun() {
  machine.InjectLineStatus(*this, kLsrOverrun);
}
void MachineImpl::UartSlot::InjectParityError() {
  machine.InjectLineStatus(*this, kLsrParity);
}
void MachineImpl::UartSlot::InjectFramingError() {
  machine.InjectLineStatus(*this, kLsrFraming);
}
void MachineImpl::UartSlot::InjectBreak() {
  machine.InjectLineStatus(*this, kLsrBreak);
}
void MachineImpl::UartSlot::SetCarrier(bool on) {
  machine.SetCarrier(*this, on);
}

RxSink* MachineImpl::Endpoint::Sink() const {
  if (fossil && fossil->active()) return fossil;
  return uart;
}

bool MachineImpl::Endpoint::GrowStaged() {
  if (staged.size() >= kHeldMost) return false;
  staged.resize(std::min(kHeldMost, staged.size() * 2));
  return true;
}

// --- Life cycle ------------------------------------------------------------------------------

MachineImpl::MachineImpl() : pics_(std::make_unique<InterruptControllers>()) {
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  kick_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  BuildBus();
}

MachineImpl::~MachineImpl() {
  Stop();
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (kick_fd_ >= 0) ::close(kick_fd_);
}

void MachineImpl::Start() {
  std::lock_guard<std::mutex> life(lifecycle_);
  if (thread_.joinable()) return;
  stop_.store(false);
  {
    BusLock lock(*this);
    running_ = true;
  }
  thread_ = std::thread([this] { Run(); });
}

void MachineImpl::Stop() {
  std::lock_guard<std::mutex> life(lifecycle_);
  if (!thread_.joinable()) return;
  stop_.store(true);
  Kick();
  thread_.join();
  {
    BusLock lock(*this);
    running_ = false;
  }
  input_cv_.notify_all();
}

void MachineImpl::Reset() {
  Stop();
  if (CpuFlag::HeldHere()) ReleaseFlag();
  {
    BusLock lock(*this);
    HandOverOutput();  // what was sent still reaches the lines that outlive the machine
    uarts_.clear();
    fossils_.clear();
    endpoints_.clear();
    pics_ = std::make_unique<InterruptControllers>();
    std::fill(std::begin(irq_sources_), std::end(irq_sources_), 0);
    BuildBus();
    bios_ = kPlainAtBios;
    fossil_resident_ = false;
    output_kicked_.store(false);
    ++endpoints_generation_;
    lines_claimed_.store(false);
    fg_waiting_.store(false);
  }
  vectors_.Clear();
  deliverable_.store(false);
  kicked_.store(false);
  Drain(kick_fd_);
  ClearWake();
}

void MachineImpl::ClearWake() {
  Drain(wake_fd_);
}
void MachineImpl::SignalWake() {
  Signal(wake_fd_);
}

void MachineImpl::Kick() {
  rescan_kicked_.store(true);
  KickForOutput();
}

void MachineImpl::KickForOutput() {
  if (!kicked_.exchange(true)) Signal(kick_fd_);
}

// --- Devices ---------------------------------------------------------------------------------

void MachineImpl::BuildBus() {
  bus_->Clear();
  auto add = [&](std::uint16_t base, std::uint16_t count, auto&& register_at) {
    // Where two devices overlap, the first one answers.
    for (std::size_t port = base; port < std::size_t{base} + count && port < PortBus::kPortSpace;
         ++port) {
      const auto address = static_cast<std::uint16_t>(port);
      if (!bus_->Mapped(address)) bus_->Map(address, register_at(address));
    }
  };
  auto controller = [this](std::uint16_t port) {
    return PortRegister{this, ReadController, WriteController, port};
  };
  add(kMasterPicBase, 2, controller);
  add(kSlavePicBase, 2, controller);
  for (auto& slot : uarts_) {
    add(slot->base, kUartPortCount, [&](std::uint16_t port) {
      return slot->uart->BusRegister(static_cast<std::uint16_t>(port - slot->base));
    });
  }
}

std::uint8_t MachineImpl::ReadController(void* machine, std::uint16_t port) {
  auto& m = *static_cast<MachineImpl*>(machine);
  m.SyncIrqs();
  PortDevice& chip = port >= kSlavePicBase ? m.pics_->slave_ports() : m.pics_->master_ports();
  return chip.Read(port & 1);
}

void MachineImpl::WriteController(void* machine, std::uint16_t port, std::uint8_t value) {
  auto& m = *static_cast<MachineImpl*>(machine);
  // Only an initialisation (ICW1) clears what the chip latched, so only it must come after
  // the edges that came before it; an EOI, a mask or a register select is the same either way,
  // and whoever looks at the chips next brings them up to date.
  if ((port & 1) == 0 && (value & 0x10) != 0) m.SyncIrqs();
  // What a mask or an end of interrupt lets through is found by whoever looks next: the
  // flag's holder when it enables interrupts or returns from its handler, or UnlockBus.
  m.pics_->Write(port >= kSlavePicBase, port & 1, value);
}

void MachineImpl::HandOverOutput() {
  for (auto& slot : uarts_)
    slot->uart->HandOverOutput();
}

MachineImpl::Endpoint* MachineImpl::EndpointFor(const std::shared_ptr<LineBackend>& line) {
  if (!line) return nullptr;
  for (auto& ep : endpoints_) {
    if (ep->line == line) return ep.get();
  }
  endpoints_.push_back(std::make_unique<Endpoint>(line));
  ++endpoints_generation_;
  return endpoints_.back().get();
}

void MachineImpl::DropUnusedEndpoints() {
  const auto dropped = std::erase_if(endpoints_, [](const std::unique_ptr<Endpoint>& ep) {
    return ep->uart == nullptr && ep->fossil == nullptr;
  });
  if (dropped != 0) ++endpoints_generation_;
}

void MachineImpl::AttachUart(std::uint16_t base, std::uint8_t irq, UartModel model,
                             std::shared_ptr<LineBackend> line) {
  {
    BusLock lock(*this);
    SyncIrqs();
    for (auto it = uarts_.begin(); it != uarts_.end(); ++it) {
      if ((*it)->base != base) continue;
      if ((*it)->endpoint) (*it)->endpoint->uart = nullptr;
      (*it)->uart->HandOverOutput();
      std::uint8_t old_irq = (*it)->irq;
      uarts_.erase(it);
      RewireIrqs(old_irq);
      break;
    }
    if (model != UartModel::kNone) {
      auto slot = std::make_unique<UartSlot>(*this, base, irq, model, line);
      slot->endpoint = EndpointFor(line);
      if (slot->endpoint) slot->endpoint->uart = slot->uart.get();
      uarts_.push_back(std::move(slot));
      RewireIrqs(irq);
    }
    DropUnusedEndpoints();
    BuildBus();
  }
  Kick();
}

void MachineImpl::AttachFossil(std::uint8_t port, std::shared_ptr<LineBackend> line) {
  {
    BusLock lock(*this);
    auto old = fossils_.find(port);
    if (old != fossils_.end()) {
      for (auto& ep : endpoints_) {
        if (ep->fossil == old->second.get()) ep->fossil = nullptr;
      }
      fossils_.erase(old);
    }
    if (line) {
      auto fossil = std::make_unique<FossilPort>(line, [this] { NoteOutput(); });
      EndpointFor(line)->fossil = fossil.get();
      fossils_[port] = std::move(fossil);
    }
    DropUnusedEndpoints();
  }
  Kick();
}

void MachineImpl::SetFossilResident(bool resident) {
  BusLock lock(*this);
  fossil_resident_ = resident;
}

void MachineImpl::PassFlowCharacters(std::uint16_t base, bool on) {
  {
    BusLock lock(*this);
    for (auto& slot : uarts_) {
      if (slot->base == base && slot->endpoint) slot->endpoint->pass_flow = on;
    }
  }
  Kick();
}

UartTestHooks* MachineImpl::UartHooks(std::uint16_t base) {
  BusLock lock(*this);
  for (auto& slot : uarts_) {
    if (slot->base == base) return slot.get();
  }
  return nullptr;
}

void MachineImpl::SetBios(const BiosIdentity& bios) {
  BusLock lock(*this);
  bios_ = bios;
}

BiosIdentity MachineImpl::Bios() {
  BusLock lock(*this);
  return bios_;
}

void MachineImpl::RewireIrqs(std::uint8_t irq) {
  SyncIrqs();  // every slot's level is then the controller's
  std::uint8_t high = 0;
  for (auto& slot : uarts_) {
    slot->shared = std::count_if(uarts_.begin(), uarts_.end(),
                                 [&](const auto& other) { return other->irq == slot->irq; }) > 1;
    slot->uart->SampleIrqOutput(!slot->shared);
    if (slot->irq == irq && slot->level) ++high;
  }
  irq_sources_[irq & 0x0F] = high;
  pics_->SetIrq(irq, high != 0);
  if (high != 0) NoteDeliverable();
}

void MachineImpl::NoteOutput(LineBackend* line) {
  // The machine thread looks at pending output itself before it sleeps.
  if (on_machine_thread) return;
  if (!line) {
    last_output_ = SteadyClock::now();
    Kick();
    return;
  }
  // The thread knows of a batch and flushes it when it is due: neither a clock read nor a
  // kick per text. (The back end marks its output with a sequentially consistent store, and
  // the thread clears the kick before it looks for output again.) A stopped thread flushes
  // nothing: a quiet spell is then measured as before.
  if (running_ && output_kicked_.load()) {
    batched_ = true;
    return;
  }
  // What is written after a quiet spell (the echo of a key) goes out at once: nothing is
  // coming to share its batch, and the machine thread need not be woken to send it. Bytes
  // given to a batch since the last look may be as recent as now.
  const SteadyClock::time_point now = SteadyClock::now();
  const bool quiet = !batched_ && now - last_output_ >= kFlushDelay;
  batched_ = false;
  last_output_ = now;
  if (quiet) {
    line->Flush();
    return;
  }
  // Only the lines need the thread's eye: it flushes them when their batch is due.
  if (!output_kicked_.exchange(true)) KickForOutput();
}

void MachineImpl::NoteRoom(const Endpoint* ep) {
  if (!ep || !(ep->HasStaged() || ep->maybe_more)) return;
  // Recorded whichever thread made it (a handler on the machine thread too), so the feed goes
  // on; another thread also wakes the machine, which may be asleep with the bytes staged.
  room_made_ = true;
  // The foreground serves a line it claimed at its next wait, and loops while it makes room.
  if (!on_machine_thread && !ep->claimed) Kick();
}

void MachineImpl::NoteLineReleased(Endpoint* ep) {
  if (!ep) return;
  // Data may have come in while the line held it: look again.
  ep->maybe_more = true;
  room_made_ = true;
  if (!on_machine_thread) Kick();
}

bool MachineImpl::PumpWouldProgress(const Endpoint& ep) {
  const RxSink* sink = ep.Sink();
  if (!sink) return false;
  if (ep.LostUnread()) return true;
  if (ep.line->InputHeld()) {
    return (ep.late_flow || (ep.pass_flow && ep.flow_scan < ep.staged_len)) && sink->RxRoom();
  }
  if (ep.HasStaged()) return sink->RxRoom() > 0;
  if (ep.gone) return !ep.gone_reported;
  return ep.maybe_more;
}

// --- Bus and CPU -----------------------------------------------------------------------------

std::uint8_t MachineImpl::SlowIn(std::uint16_t port) {
  if (CpuFlag::HeldHere()) {
    LockBus();  // kept until the flag is given up
    return bus_->In(port);
  }
  std::uint8_t value = 0;
  {
    BusLock lock(*this);
    value = bus_->In(port);
  }
  ServePending();
  return value;
}

void MachineImpl::SlowOut(std::uint16_t port, std::uint8_t value) {
  if (CpuFlag::HeldHere()) {
    LockBus();
    bus_->Out(port, value);
    return;
  }
  {
    BusLock lock(*this);
    bus_->Out(port, value);
    HandOverOutput();
  }
  // With interrupts enabled the CPU takes an interrupt right after the instruction.
  ServePending();
}

void MachineImpl::DisableInterrupts() {
  cpu_.Take();
}

void MachineImpl::EnableInterrupts() {
  if (CpuFlag::HeldHere()) {
    RunPending();
    ReleaseFlagAfterRun();
  }
  ServePending();
}

bool MachineImpl::RunPending() {
  if (!CpuFlag::BusHeldHere()) {
    // The section reached no device: only a request another thread raised can be waiting.
    if (!deliverable_.load()) return false;
    LockBus();
  }
  // With the bus the controllers are asked directly, the note for other threads aside.
  const bool ran = DeliverPending();
  // After a handler the output went over as it returned; else the section's own may wait.
  if (!ran) HandOverOutput();
  // Nothing is deliverable now; a note another thread left before is served.
  if (deliverable_.load(std::memory_order_relaxed)) {
    deliverable_.store(false, std::memory_order_relaxed);
  }
  return ran;
}

bool MachineImpl::ServePending() {
  // Whoever releases the flag looks again, so a request raised while another thread held
  // it is never left waiting.
  bool ran = false;
  while (deliverable_.load()) {
    if (!cpu_.TryTake()) break;
    ran = RunPending() || ran;
    ReleaseFlagAfterRun();
  }
  return ran;
}

bool MachineImpl::DeliverPending() {
  bool ran = false;
  LockBus();
  for (;;) {
    SyncIrqs();
    std::optional<AcknowledgedInterrupt> irq = pics_->Acknowledge();
    if (!irq) return ran;
    InterruptHandler handler = vectors_.Get(irq->vector);
    if (!handler) {
      // No handler installed: the BIOS's own stub only acknowledges the controller.
      pics_->EndOfInterrupt(irq->irq);
      continue;
    }
    handler();
    ran = true;
    // A handler that enabled interrupts itself left the flag and the bus; IRET takes them
    // back here.
    if (!CpuFlag::HeldHere()) cpu_.Take();
    if (!CpuFlag::BusHeldHere()) LockBus();
    // What the handler sent goes to the line in one piece.
    HandOverOutput();
  }
}

void MachineImpl::InjectLineStatus(UartSlot& slot, std::uint8_t bits) {
  {
    BusLock lock(*this);
    slot.uart->InjectLineStatus(bits);
    NoteDeliverable();
  }
  ServePending();
  SignalWake();
}

void MachineImpl::SetCarrier(UartSlot& slot, bool on) {
  {
    BusLock lock(*this);
    slot.uart->SetCarrierOverride(on);
    NoteDeliverable();
  }
  ServePending();
  SignalWake();
}

// --- FOSSIL ----------------------------------------------------------------------------------

void MachineImpl::Int14(Registers& regs) {
  // The bus may be ours already (a call with interrupts disabled); the wait below gives it
  // up for its duration either way.
  struct Bus {
    CpuFlag& cpu;
    void lock() { cpu.TakeBus(); }
    void unlock() { cpu.ReleaseBus(); }
  } bus{cpu_};
  const bool had_bus = CpuFlag::BusHeldHere();
  std::unique_lock<Bus> lock(bus);
  struct Restore {
    std::unique_lock<Bus>& lock;
    bool had_bus;
    ~Restore() {
      if (had_bus) (void)lock.release();
    }
  } restore{lock, had_bus};
  if (!fossil_resident_ || regs.dx > 0xFF) return;
  auto it = fossils_.find(static_cast<std::uint8_t>(regs.dx));
  // The information block describes the driver, so it answers for a port it does not serve
  // (a door asks with DX = 0 whatever its own port is).
  if (it == fossils_.end() && regs.ah() == 0x1B) it = fossils_.begin();
  if (it == fossils_.end()) return;
  FossilPort& port = *it->second;
  if (regs.ah() == 0x02 && port.active()) {
    input_cv_.wait(lock, [&] { return port.HasInput() || port.gone() || !running_; });
  }
  bool was_active = port.active();
  port.Call(regs);
  Endpoint* ep = nullptr;
  for (auto& e : endpoints_) {
    if (e->fossil == &port) ep = e.get();
  }
  // A port that starts or stops taking the line, or that made room, needs the thread's eye.
  if (ep && (port.active() != was_active || ep->HasStaged() || ep->maybe_more)) {
    room_made_ = true;
    Kick();
  }
}

// --- The machine thread ----------------------------------------------------------------------

long MachineImpl::ReadLine(Endpoint& ep, SteadyClock::time_point now) {
  // What is still staged (a held line reads on behind it) moves to the front.
  if (ep.staged_pos > 0) {
    std::copy(ep.staged.begin() + static_cast<std::ptrdiff_t>(ep.staged_pos),
              ep.staged.begin() + static_cast<std::ptrdiff_t>(ep.staged_len), ep.staged.begin());
    ep.staged_len -= ep.staged_pos;
    ep.flow_scan -= std::min(ep.flow_scan, ep.staged_pos);
    for (RxError& d : ep.damaged)
      d.index -= ep.staged_pos;
    ep.staged_pos = 0;
  }
  long n = ep.line->Read(ep.staged.data() + ep.staged_len, Endpoint::kReadSize);
  if (n > 0) {
    for (const RxError& d : ep.line->ReadErrors())
      ep.damaged.push_back(RxError{.index = ep.staged_len + d.index, .status = d.status});
    ep.staged_len += static_cast<std::size_t>(n);
    // A short read found the line empty; the poll, level-triggered, tells of what comes next.
    ep.maybe_more = static_cast<std::size_t>(n) == Endpoint::kReadSize;
  } else if (n < 0) {
    ep.MarkGone(now);
  } else {
    ep.maybe_more = false;
    // A hang-up that reads as "nothing yet" (a pty nobody has opened): do not spin on it.
    if (ep.hangup_seen) ep.backoff_until = now + kHangupBackoff;
  }
  ep.readable = false;
  ep.hangup_seen = false;
  return n;
}

bool MachineImpl::PassHeldFlowCharacters(Endpoint& ep, RxSink& sink) {
  if (!ep.pass_flow) {
    ep.flow_scan = ep.staged_len;
    return false;
  }
  bool passed = false;
  std::size_t kept = std::max(ep.flow_scan, ep.staged_pos);
  std::size_t at = kept;
  // The damaged bytes move with the bytes they belong to.
  auto damaged =
      std::lower_bound(ep.damaged.begin(), ep.damaged.end(), at,
                       [](const RxError& d, std::size_t index) { return d.index < index; });
  for (; at < ep.staged_len; ++at) {
    const std::uint8_t byte = ep.staged[at];
    const bool marked = damaged != ep.damaged.end() && damaged->index == at;
    if (IsFlowCharacter(byte)) {
      if (sink.RxRoom() == 0) break;
      if (marked) {
        sink.ReceiveDamaged(byte, damaged->status);
        damaged = ep.damaged.erase(damaged);
      } else {
        sink.Receive(byte);
      }
      passed = true;
      continue;
    }
    if (marked) (damaged++)->index = kept;
    ep.staged[kept++] = byte;
  }
  for (; damaged != ep.damaged.end(); ++damaged)
    damaged->index -= at - kept;
  ep.flow_scan = kept;
  // What could not pass yet stays where it was, behind what has been looked at.
  const std::size_t rest = ep.staged_len - at;
  std::copy(ep.staged.begin() + static_cast<std::ptrdiff_t>(at),
            ep.staged.begin() + static_cast<std::ptrdiff_t>(ep.staged_len),
            ep.staged.begin() + static_cast<std::ptrdiff_t>(kept));
  ep.staged_len = kept + rest;
  // What came past a full read-ahead came after every staged byte.
  if (ep.late_flow && ep.flow_scan == ep.staged_len && sink.RxRoom() > 0) {
    sink.Receive(*ep.late_flow);
    ep.late_flow.reset();
    passed = true;
  }
  return passed;
}

long MachineImpl::ReadPastHold(Endpoint& ep, RxSink& sink, SteadyClock::time_point now,
                               bool& passed) {
  std::uint8_t buffer[Endpoint::kReadSize];
  const long n = ep.line->Read(buffer, sizeof buffer);
  if (n < 0) ep.MarkGone(now);
  ep.maybe_more = n == static_cast<long>(sizeof buffer);
  ep.readable = false;
  ep.hangup_seen = false;
  for (long i = 0; i < n; ++i) {
    const std::uint8_t byte = buffer[i];
    if (!ep.pass_flow || !IsFlowCharacter(byte)) {
      ++ep.dropped;
      continue;
    }
    if (!ep.late_flow && ep.flow_scan == ep.staged_len && sink.RxRoom() > 0) {
      sink.Receive(byte);
      passed = true;
    } else {
      ep.late_flow = byte;
    }
  }
  return n;
}

bool MachineImpl::Pump(Endpoint& ep, SteadyClock::time_point now) {
  bool moved = false;
  RxSink* sink = ep.Sink();
  if (!sink) return false;
  // A write found the peer gone before anything read the line (it hung up before the door
  // opened it): the read tells the rest of the machine.
  if (ep.LostUnread()) {
    std::uint8_t probe[1];
    if (ep.line->Read(probe, 0) < 0) ep.MarkGone(now);
    ep.lost_probed = true;
  }
  for (;;) {
    if (ep.line->InputHeld()) {
      // The data waits, but the line is still read: its flow characters and its hang-up
      // must not wait behind it.
      moved = PassHeldFlowCharacters(ep, *sink) || moved;
      if (ep.gone || !(ep.readable || ep.maybe_more)) break;
      if (!ep.RoomToRead() && !ep.GrowStaged()) {
        bool passed = false;
        if (ReadPastHold(ep, *sink, now, passed) <= 0) break;
        moved = passed || moved;
        continue;
      }
      if (ReadLine(ep, now) <= 0) break;
      continue;
    }
    while (ep.HasStaged() && sink->RxRoom() > 0) {
      if (!ep.damaged.empty() && ep.damaged.front().index == ep.staged_pos) {
        sink->ReceiveDamaged(ep.staged[ep.staged_pos++], ep.damaged.front().status);
        ep.damaged.erase(ep.damaged.begin());
      } else {
        sink->Receive(ep.staged[ep.staged_pos++]);
      }
      moved = true;
    }
    ep.flow_scan = std::max(ep.flow_scan, ep.staged_pos);
    if (ep.HasStaged() || ep.gone || !(ep.readable || ep.maybe_more)) break;
    ReadLine(ep, now);
    if (!ep.HasStaged()) break;
  }
  if (!ep.HasStaged() && !ep.maybe_more && !ep.readable && sink == ep.uart && !ep.line->Paced()) {
    ep.uart->InputPaused();
  }
  // The FOSSIL port has no interrupt: its reader is woken for what reached its buffer.
  if (moved && sink != ep.uart) wake_due_ = true;
  // Carrier drops only after what arrived before the hang-up is in, or its delay is over.
  if (ep.gone && !ep.gone_reported && (!ep.HasStaged() || now >= ep.gone_at + kCarrierLossDelay)) {
    ep.gone_reported = true;
    if (ep.uart) ep.uart->LineGone();
    if (ep.fossil) ep.fossil->LineGone();
    moved = true;
    wake_due_ = true;
  }
  return moved;
}

void MachineImpl::ScanLocked(LineScan& scan, SteadyClock::time_point now,
                             SteadyClock::time_point last_modem_poll) {
  scan.fds.clear();
  scan.polled.clear();
  scan.lines.clear();
  scan.fds.push_back({kick_fd_, POLLIN, 0});
  scan.deadline.reset();
  auto earliest = [&](SteadyClock::time_point t) {
    if (!scan.deadline || t < *scan.deadline) scan.deadline = t;
  };
  scan.generation = endpoints_generation_;
  scan.fossil_output = false;
  bool watch_wires = false;
  bool work_left = false;
  scan.watch_modem = false;
  bool still_claimed = false;
  for (auto& ep : endpoints_) {
    scan.lines.push_back(ep->line);
    if (ep->claimed) {
      // The foreground reads it while it waits, and for a moment after; then it is the
      // thread's again, for what arrives while the foreground is busy elsewhere.
      const auto left = SteadyClock::time_point(SteadyClock::duration(fg_left_at_.load()));
      if (fg_waiting_.load() || now < left + kClaimLease) {
        if (!fg_waiting_.load()) earliest(left + kClaimLease);
        still_claimed = true;
        continue;
      }
      ep->claimed = false;
      ep->maybe_more = true;  // it may have come in while the foreground held the line
    }
    // Staged bytes wake nothing but room in their sink: never sleep on what can move now.
    if (PumpWouldProgress(*ep)) work_left = true;
    if (ep->gone && !ep->gone_reported && ep->HasStaged()) {
      earliest(ep->gone_at + kCarrierLossDelay);
    }
    int fd = ep->line->PollFd();
    if (ep->gone || !ep->Sink() || fd < 0) continue;
    // A held line is read on whatever it has read ahead; else staged bytes wait for room.
    if (ep->HasStaged() && !ep->line->InputHeld()) continue;
    if (now < ep->backoff_until) {
      earliest(ep->backoff_until);
      continue;
    }
    scan.fds.push_back({fd, POLLIN, 0});
    scan.polled.push_back(ep.get());
  }
  for (auto& slot : uarts_) {
    // A transmitter stalled for a slow peer goes on once the peer has taken enough: its
    // THRE interrupt is served at once.
    if (slot->uart->TransmitterHeld() && slot->uart->ReleaseTransmitter()) {
      NoteDeliverable();
      work_left = true;
    }
    if (auto due = slot->uart->TimeoutDeadline()) earliest(*due);
    if (slot->uart->HasModemLines()) scan.watch_modem = true;
    if (slot->uart->HasModemWires()) watch_wires = true;
  }
  for (auto& [port, fossil] : fossils_) {
    if (fossil->OutputReady()) scan.fossil_output = true;
  }
  lines_claimed_.store(still_claimed);
  scan.blocked.clear();
  for (auto& ep : endpoints_) {
    const int out = ep->line->OutputWaitFd();
    if (out < 0) continue;
    scan.blocked.push_back(ep->line);
    earliest(now + kBlockedOutputLook);
  }
  scan.next_modem_poll =
      last_modem_poll + (watch_wires ? kModemPollInterval : kCarrierPollInterval);
  if (scan.watch_modem) earliest(scan.next_modem_poll);
  if (work_left) earliest(now);
}

bool MachineImpl::OutputPending(const LineScan& scan) {
  auto pending = [&] {
    if (scan.fossil_output) return true;
    for (auto& line : scan.lines) {
      if (line->HasPendingOutput()) return true;
    }
    return false;
  };
  if (pending()) return true;
  // While a flush is due the thread wakes for it anyway; a kick per batch written would only
  // bounce the foreground's output off this thread. Cleared before the second look, so
  // output that comes in between either is seen here or kicks again.
  output_kicked_.store(false);
  return pending();
}

void MachineImpl::Run() {
  on_machine_thread = true;
  std::optional<SteadyClock::time_point> flush_due;
  SteadyClock::time_point last_modem_poll = SteadyClock::now();
  LineScan scan;
  bool rescan = true;

  while (!stop_.load()) {
    SteadyClock::time_point now = SteadyClock::now();
    if (rescan) {
      BusLock lock(*this);
      ScanLocked(scan, now, last_modem_poll);
    }
    std::optional<SteadyClock::time_point> deadline = scan.deadline;
    if (OutputPending(scan)) {
      if (!flush_due) flush_due = now + kFlushDelay;
      if (!deadline || *flush_due < *deadline) deadline = flush_due;
    } else {
      flush_due.reset();
    }

    timespec ts{};
    timespec* timeout = nullptr;
    if (deadline) {
      auto wait = std::max(SteadyClock::duration::zero(), *deadline - now);
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
      ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      timeout = &ts;
    }
    // The blocked lines' room, after the kick and the polled lines.
    const std::size_t read_fds = scan.fds.size();
    for (auto& line : scan.blocked)
      scan.fds.push_back({line->OutputWaitFd(), POLLOUT, 0});
    for (pollfd& p : scan.fds)
      p.revents = 0;
    ::ppoll(scan.fds.data(), scan.fds.size(), timeout, nullptr);
    bool room = false;
    bool sent_blocked = false;
    for (std::size_t i = read_fds; i < scan.fds.size(); ++i) {
      if (scan.fds[i].revents != 0 || scan.fds[i].fd < 0) room = true;
    }
    scan.fds.resize(read_fds);
    if (room || (!scan.blocked.empty() && scan.deadline && SteadyClock::now() >= *scan.deadline)) {
      // Sent as far as the peer takes it; a peer that took nothing for long is gone now.
      for (auto& line : scan.blocked)
        line->Flush();
      sent_blocked = true;
    }
    bool full_kick = false;
    if (scan.fds[0].revents) {
      // Drain before re-arming: a kick that lands in between is then seen by the pump below
      // rather than swallowed by the drain.
      Drain(kick_fd_);
      kicked_.store(false);
      full_kick = rescan_kicked_.exchange(false);
    }
    if (stop_.load()) break;
    now = SteadyClock::now();

    bool line_event = false;
    for (std::size_t i = 1; i < scan.fds.size(); ++i) {
      if (scan.fds[i].revents) line_event = true;
    }
    const bool due = scan.deadline && now >= *scan.deadline;
    if (!full_kick && !line_event && !due && !scan.fossil_output) {
      // Only the lines' output to send: the foreground hands every UART's bytes to its line
      // when it enables interrupts, so the lines alone are flushed, and the devices stay the
      // foreground's. (A FOSSIL port's output is drained from the device itself.)
      // Lines the foreground claimed and no longer waits on go back to the scan.
      rescan = sent_blocked || (lines_claimed_.load() && !fg_waiting_.load());
      if (flush_due && now >= *flush_due) {
        for (auto& line : scan.lines) {
          if (!line->HasPendingOutput()) continue;
          line->Flush();
          // A peer found gone by the write: the scan reads the line to make it known; output
          // left waiting for room: the scan polls for it.
          if (line->PollFd() < 0 || line->OutputWaitFd() >= 0) rescan = true;
        }
        flush_due.reset();
      }
      continue;
    }
    rescan = true;

    bool received = false;
    bool changed = false;
    {
      BusLock lock(*this);
      // The endpoints polled are still those of the scan unless one came or went since.
      if (scan.generation == endpoints_generation_) {
        for (std::size_t i = 0; i < scan.polled.size(); ++i) {
          short ev = scan.fds[i + 1].revents;
          if (!ev || scan.polled[i]->claimed) continue;
          scan.polled[i]->readable = true;
          if (ev & (POLLHUP | POLLERR | POLLNVAL)) scan.polled[i]->hangup_seen = true;
        }
      }
      if (scan.watch_modem && now >= scan.next_modem_poll) {
        for (auto& slot : uarts_) {
          if (slot->uart->HasModemLines() && slot->uart->RefreshModemLines()) changed = true;
        }
        NoteDeliverable();
        last_modem_poll = now;
      }
    }
    // Feed the receivers as fast as their handlers empty them: each pump leaves every
    // endpoint either drained or waiting for room, so it goes on while room was made (by a
    // handler on this thread or at the foreground's STI) since the last one.
    for (;;) {
      bool moved = false;
      {
        BusLock lock(*this);
        room_made_ = false;
        moved = PumpEndpoints(false, now) || moved;
        NoteDeliverable();
      }
      // Bytes that only reached a UART's receiver are not the foreground's yet: it is woken
      // when a handler has run (and moved them into its ring), or when an interrupt waits
      // for the foreground to enable interrupts.
      if (ServePending() || deliverable_.load()) received = true;
      if (moved) input_cv_.notify_all();
      BusLock lock(*this);
      if (wake_due_) received = true;
      wake_due_ = false;
      if (!room_made_) break;
    }
    if (flush_due && now >= *flush_due) {
      FlushAll();
      flush_due.reset();
    }
    if (received || changed) SignalWake();
  }
}

void MachineImpl::FlushAll() {
  // The foreground flushes before every wait, and mostly finds nothing to send: then no line
  // is copied out and nothing is allocated. Output reaches a line only with the bus held, so
  // what is pending is known here.
  std::vector<std::shared_ptr<LineBackend>> lines;
  {
    BusLock lock(*this);
    HandOverOutput();
    for (auto& [port, fossil] : fossils_) {
      if (fossil->OutputReady()) fossil->DrainOutput();
    }
    for (auto& ep : endpoints_) {
      if (ep->line->HasPendingOutput()) lines.push_back(ep->line);
    }
  }
  bool look = false;
  for (auto& line : lines) {
    line->Flush();
    if (line->PollFd() < 0 || line->OutputWaitFd() >= 0) look = true;
  }
  if (look) Kick();
}

void MachineImpl::FlushOutput() {
  FlushAll();
}

int MachineImpl::ClaimLines(int* fds, std::size_t max) {
  // Inside a section with interrupts disabled nothing may be taken: the caller waits as before.
  if (on_machine_thread || CpuFlag::HeldHere()) return 0;
  const SteadyClock::time_point now = SteadyClock::now();
  std::size_t n = 0;
  cpu_.Take();
  LockBus();
  if (!running_) {
    ReleaseFlag();
    return 0;
  }
  for (auto& ep : endpoints_) {
    // A FOSSIL port's reader is woken by the machine thread; only a UART's line is claimed.
    if (ep->uart == nullptr || ep->Sink() != ep->uart) continue;
    ep->claimed = true;
    lines_claimed_.store(true);
    const int fd = ep->line->PollFd();
    // As the machine thread polls: staged bytes wait for room, not for the line.
    if (fd < 0 || ep->gone || (ep->HasStaged() && !ep->line->InputHeld())) continue;
    if (now < ep->backoff_until || n >= max) continue;
    fds[n++] = fd;
  }
  fg_waiting_.store(true);
  // What came in since the last wait, before this thread blocks on the lines.
  if (!PumpClaimed(now)) {
    // Bytes below a FIFO's trigger level wait for its time-out, which no descriptor tells
    // of: the machine thread keeps that time (a serial line's; a socket's is raised at once).
    BusLock lock(*this);
    for (auto& slot : uarts_) {
      if (slot->uart->TimeoutDeadline()) {
        Kick();
        break;
      }
    }
    return static_cast<int>(n);
  }
  // Served at once: the caller reads it instead of waiting.
  BusLock lock(*this);
  fg_waiting_.store(false);
  fg_left_at_.store(now.time_since_epoch().count());
  return -1;
}

bool MachineImpl::ServeLines(const int* ready, std::size_t count) {
  if (on_machine_thread || CpuFlag::HeldHere()) return false;
  const SteadyClock::time_point now = SteadyClock::now();
  cpu_.Take();
  LockBus();
  for (auto& ep : endpoints_) {
    if (!ep->claimed) continue;
    const int fd = ep->line->PollFd();
    for (std::size_t i = 0; i < count; ++i) {
      if (fd >= 0 && ready[i] == fd) ep->readable = true;
    }
  }
  fg_waiting_.store(false);
  fg_left_at_.store(now.time_since_epoch().count());
  return PumpClaimed(now);
}

bool MachineImpl::PumpEndpoints(bool claimed, SteadyClock::time_point now) {
  bool moved = false;
  for (auto& ep : endpoints_) {
    if (ep->claimed == claimed) moved = Pump(*ep, now) || moved;
  }
  for (auto& slot : uarts_) {
    if (slot->uart->CheckTimeout(now)) moved = true;
  }
  return moved;
}

bool MachineImpl::PumpClaimed(SteadyClock::time_point now) {
  bool changed = false;
  for (;;) {
    room_made_ = false;
    changed = PumpEndpoints(true, now) || changed;
    NoteDeliverable();
    // STI: the receive interrupt is taken here, on this thread.
    if (RunPending()) changed = true;
    if (!room_made_) break;
  }
  if (wake_due_) changed = true;
  wake_due_ = false;
  ReleaseFlagAfterRun();
  // What another thread raised while this one held the flag.
  if (ServePending()) changed = true;
  if (changed) input_cv_.notify_all();
  return changed;
}

}  // namespace polldor::platform::pc
