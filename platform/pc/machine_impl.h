#pragma once
// The emulated PC behind the free functions of pc.h: the bus with its devices, the interrupt
// controllers, the vectors, the CPU flag, the BIOS identity, the FOSSIL stand-in, and the
// machine thread that feeds the lines' input in and delivers its interrupts.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>

#include "platform/base/hot.h"
#include "platform/pc/cpu_flag.h"
#include "platform/pc/fossil_port.h"
#include "platform/pc/interrupt_controllers.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart.h"
#include "platform/pc/vector_table.h"

namespace polldor::platform::pc {

class MachineImpl final : public Machine {
 public:
  static MachineImpl& Get() {
    static MachineImpl machine;
    return machine;
  }

  MachineImpl();
  ~MachineImpl() override;
  MachineImpl(const MachineImpl&) = delete;
  MachineImpl& operator=(const MachineImpl&) = delete;

  void AttachUart(std::uint16_t base, std::uint8_t irq, UartModel model,
                  std::shared_ptr<LineBackend> line) override;
  void AttachFossil(std::uint8_t port, std::shared_ptr<LineBackend> line) override;
  void SetFossilResident(bool resident) override;
  void PassFlowCharacters(std::uint16_t base, bool on) override;
  void Start() override;
  void Stop() override;
  void Reset() override;
  POLLDOR_HOT int WakeFd() const override { return wake_fd_; }
  void ClearWake() override;
  UartTestHooks* UartHooks(std::uint16_t base) override;
  void SetBios(const BiosIdentity& bios) override;
  void FlushOutput() override;
  int ClaimLines(int* fds, std::size_t max) override;
  bool ServeLines(const int* ready, std::size_t count) override;

  // The port accesses of a thread that cannot reach the bus directly (see pc.h).
  std::uint8_t SlowIn(std::uint16_t port);
  void SlowOut(std::uint16_t port, std::uint8_t value);
  void DisableInterrupts();
  void EnableInterrupts();
  void SetIntVec(std::uint8_t vector, InterruptHandler handler) { vectors_.Set(vector, handler); }
  InterruptHandler GetIntVec(std::uint8_t vector) const { return vectors_.Get(vector); }
  BiosIdentity Bios();
  void Int14(Registers& regs);

 private:
  using SteadyClock = std::chrono::steady_clock;
  struct Endpoint;

  // One UART on the bus with what its pins are wired to.
  class UartSlot final : public UartWiring, public UartTestHooks {
   public:
    UartSlot(MachineImpl& machine, std::uint16_t base, std::uint8_t irq, UartModel model,
             std::shared_ptr<LineBackend> line);
    void SetIrqLine(bool level) override;
    void OutputWritten() override;
    void ReceiverRoom() override;
    void RtsRaised() override;
    void InjectOverrun() override;
    void InjectParityError() override;
    void InjectFramingError() override;
    void InjectBreak() override;
    void SetCarrier(bool on) override;

    // Brings the controller's request line up to date with the UART's (see SyncIrqs).
    void Sync() {
      if (shared) return;
      if (uart->TakeRise()) {
        // It may have fallen and risen again since: the controller sees the edge.
        if (level) machine.IrqSourceChanged(irq, false);
        machine.IrqSourceChanged(irq, true);
        level = true;
      }
      if (uart->irq_line() != level) {
        level = !level;
        machine.IrqSourceChanged(irq, level);
      }
    }

    MachineImpl& machine;
    std::uint16_t base;
    std::uint8_t irq;
    bool level = false;   // the UART's interrupt output as the controller was told of it
    bool shared = false;  // another UART drives the same IRQ: every change goes through at once
    Endpoint* endpoint = nullptr;
    std::unique_ptr<Uart> uart;
  };

  // A line back end and what has been read from it but not yet taken by its receiver.
  struct Endpoint {
    // What one read takes from the line.
    static constexpr std::size_t kReadSize = 4096;
    // What a line holding its data back reads ahead at first, and at most: a paste far
    // beyond the driver's buffer waits here whole. A line held back is read on all the same,
    // so the flow characters and the hang-up behind a flood are seen; what a caller sends
    // beyond the bound, against the door's flow control, is dropped as an overrun would drop it.
    static constexpr std::size_t kHeldLimit = 64 * 1024;
    static constexpr std::size_t kHeldMost = 1024 * 1024;

    explicit Endpoint(std::shared_ptr<LineBackend> l)
        : line(std::move(l)), staged(kHeldLimit), line_fd(line->PollFd()) {}
    bool HasStaged() const { return staged_pos < staged_len; }
    bool RoomToRead() const { return staged_len - staged_pos + kReadSize <= staged.size(); }
    // More room for a held line's read-ahead, up to kHeldMost; false at the bound.
    bool GrowStaged();
    // The line is gone with no descriptor left to tell so (a write, or the discarding of what
    // was typed before the door opened it, found the peer gone): a read does, once.
    bool LostUnread() const {
      return !gone && !lost_probed && line->PollFd() < 0 && (line_fd >= 0 || !line->Connected());
    }
    // The FOSSIL port takes the line while it is active; otherwise the UART does.
    RxSink* Sink() const;

    std::shared_ptr<LineBackend> line;
    std::vector<std::uint8_t> staged;
    std::size_t staged_pos = 0;
    std::size_t staged_len = 0;
    bool readable = false;     // poll said so
    bool hangup_seen = false;  // poll reported HUP or an error
    bool maybe_more = false;   // the last read filled something: the back end may hold more
    bool gone = false;
    bool gone_reported = false;
    SteadyClock::time_point gone_at{};
    // A read found the line gone: nothing more comes from it.
    void MarkGone(SteadyClock::time_point now) {
      gone = true;
      gone_at = now;
      maybe_more = false;
    }
    // The damaged bytes among the staged ones, by their place in `staged`, in order.
    std::vector<RxError> damaged;
    bool pass_flow = false;     // XON and XOFF pass a hold
    std::size_t flow_scan = 0;  // staged bytes before it hold no flow character
    SteadyClock::time_point backoff_until{};
    int line_fd = -1;  // the descriptor the line had when it was attached
    bool lost_probed = false;
    // A flow character read past a full read-ahead while no receiver had room for it; only the
    // last one counts.
    std::optional<std::uint8_t> late_flow;
    std::uint64_t dropped = 0;  // data bytes read past the bound and dropped
    Uart* uart = nullptr;
    FossilPort* fossil = nullptr;
    // The foreground reads the line (ClaimLines); the machine thread leaves it alone while
    // the foreground waits.
    bool claimed = false;
  };

  // The bus for the calling thread. A thread that holds the CPU flag takes it at its first
  // bus cycle and keeps it until it releases the flag, so a section with interrupts disabled
  // or a handler takes it once, not once per port access. Others hold it for a scope.
  class BusLock;
  void LockBus() {
    cpu_.TakeBus();
    // With the flag as well, the thread's port accesses go straight to the devices.
    if (CpuFlag::HeldHere()) detail::direct_bus = bus_.get();
  }
  void UnlockBus();
  // Gives up the CPU flag, and the bus with it.
  void ReleaseFlag();
  // The same right after RunPending, which left nothing deliverable behind.
  void ReleaseFlagAfterRun() {
    detail::direct_bus = nullptr;
    cpu_.ReleaseBoth();
  }

  // The caller holds the bus for all of these.
  void BuildBus();
  // The controllers' ports on the bus: a mask or an end of interrupt may let a waiting
  // request through; a UART reports through its interrupt line instead.
  static std::uint8_t ReadController(void* machine, std::uint16_t port);
  static void WriteController(void* machine, std::uint16_t port, std::uint8_t value);
  // Every UART's gathered output to its back end.
  void HandOverOutput();
  Endpoint* EndpointFor(const std::shared_ptr<LineBackend>& line);
  void DropUnusedEndpoints();
  void NoteDeliverable() {
    SyncIrqs();
    if (!deliverable_.load(std::memory_order_relaxed) && pics_->HasDeliverable()) {
      deliverable_.store(true);
    }
  }
  // A UART's interrupt output may change twice per byte it sends; the controllers are told
  // before anyone looks at them (an acknowledge, their ports, a check for a deliverable
  // interrupt), with what they would have latched: a rise since they were last told is an
  // edge, whatever the line did after it.
  void SyncIrqs() {
    for (auto& slot : uarts_)
      slot->Sync();
  }
  // Output was handed to `line` (null: a FOSSIL port's, which it drains itself).
  void NoteOutput(LineBackend* line = nullptr);
  void NoteRoom(const Endpoint* ep);
  void NoteLineReleased(Endpoint* ep);
  // Whether a pump would move or read something now: the machine must not sleep then.
  static bool PumpWouldProgress(const Endpoint& ep);
  // A UART's interrupt output as the controller sees it changed. Two UARTs on one IRQ (COM1
  // and COM3) drive it together: the request line is high while any of them is.
  void IrqSourceChanged(std::uint8_t irq, bool level) {
    std::uint8_t& high = irq_sources_[irq & 0x0F];
    const bool before = high != 0;
    high = static_cast<std::uint8_t>(level ? high + 1 : high - 1);
    if ((high != 0) != before) pics_->SetIrq(irq, !before);
  }
  // After a UART came or went: which IRQs are shared, and the request line of `irq`
  // recounted from its UARTs.
  void RewireIrqs(std::uint8_t irq);
  bool Pump(Endpoint& ep, SteadyClock::time_point now);
  // Pumps the endpoints the foreground claimed, or those it did not, and raises the FIFO
  // time-outs that fell due; true when something moved. The caller holds the bus.
  bool PumpEndpoints(bool claimed, SteadyClock::time_point now);
  // Appends what the line has to the staged bytes; the back end's count.
  long ReadLine(Endpoint& ep, SteadyClock::time_point now);
  // While the line holds its data: hands its flow characters on; true when one went.
  static bool PassHeldFlowCharacters(Endpoint& ep, RxSink& sink);
  // A held line whose read-ahead is full: reads on, keeping the flow characters and the
  // hang-up and dropping the data; the back end's count.
  static long ReadPastHold(Endpoint& ep, RxSink& sink, SteadyClock::time_point now, bool& passed);

  // Takes pending interrupts if the calling thread may (its flag is clear and nobody holds it);
  // true when a handler ran.
  bool ServePending();
  // With the flag held: what STI does, every pending interrupt taken and the UARTs' output
  // handed over; true when a handler ran.
  bool RunPending();
  // With the flag held: every deliverable interrupt, through its vector; true when one ran.
  bool DeliverPending();
  void InjectLineStatus(UartSlot& slot, std::uint8_t bits);
  void SetCarrier(UartSlot& slot, bool on);

  // What the machine thread waits on, as the devices stood when it last looked.
  struct LineScan {
    std::vector<pollfd> fds;  // the kick first, then one per polled endpoint
    std::vector<Endpoint*> polled;
    std::vector<std::shared_ptr<LineBackend>> lines;  // every endpoint's, for flushing
    // Lines whose output waits for the peer to take it: polled for room after the others.
    std::vector<std::shared_ptr<LineBackend>> blocked;
    std::uint64_t generation = 0;                     // endpoints_generation_ then
    std::optional<SteadyClock::time_point> deadline;  // when a device needs the thread
    SteadyClock::time_point next_modem_poll{};
    bool watch_modem = false;
    bool fossil_output = false;
  };
  void ScanLocked(LineScan& scan, SteadyClock::time_point now,
                  SteadyClock::time_point last_modem_poll);
  // Whether a line has output waiting for a flush.
  bool OutputPending(const LineScan& scan);

  void Run();
  void FlushAll();
  // Reads the claimed lines and feeds their receivers; the caller holds the flag and the bus.
  bool PumpClaimed(SteadyClock::time_point now);
  // Wakes the machine thread to look at every device again.
  void Kick();
  // Wakes it for the lines' gathered output only.
  void KickForOutput();
  void SignalWake();

  // The CPU flag, and the bus: the device state (port table, controllers, UARTs, FOSSIL ports,
  // endpoints) and what else this class keeps beside it.
  CpuFlag cpu_;
  std::condition_variable_any input_cv_;  // FOSSIL function 02h waits on it, with the bus
  std::atomic<bool> deliverable_{false};
  VectorTable vectors_;

  std::unique_ptr<InterruptControllers> pics_;
  std::vector<std::unique_ptr<UartSlot>> uarts_;
  std::map<std::uint8_t, std::unique_ptr<FossilPort>> fossils_;
  std::vector<std::unique_ptr<Endpoint>> endpoints_;
  std::unique_ptr<PortBus> bus_ = std::make_unique<PortBus>();
  // How many UARTs hold each IRQ's line high, as the controllers were told.
  std::uint8_t irq_sources_[16] = {};
  BiosIdentity bios_ = kPlainAtBios;
  bool fossil_resident_ = false;
  // The thread was told of output since it last found none waiting.
  std::atomic<bool> output_kicked_{false};
  SteadyClock::time_point last_output_{};
  // Output went to a batch the thread knew of since the clock was last read.
  bool batched_ = false;
  // Room was made in a sink with bytes waiting for it, since the machine thread last pumped.
  bool room_made_ = false;
  // The foreground has something new to look at beyond what a handler delivered: a FOSSIL
  // port's input, a line gone.
  bool wake_due_ = false;
  bool running_ = false;
  // The foreground waits on the lines it claimed (changed with the bus held); while it does
  // not, the machine thread takes them back at its next look.
  std::atomic<bool> fg_waiting_{false};
  std::atomic<bool> lines_claimed_{false};
  // When the foreground last left a wait (steady clock ticks): it keeps its lines for a
  // moment after, as it mostly waits again at once.
  std::atomic<SteadyClock::rep> fg_left_at_{0};

  int wake_fd_ = -1;
  int kick_fd_ = -1;
  std::atomic<bool> kicked_{false};
  std::atomic<bool> rescan_kicked_{false};  // a kick asked for more than a flush
  // Counts changes of endpoints_, so a scan's raw pointers are known to be stale.
  std::uint64_t endpoints_generation_ = 0;
  std::mutex lifecycle_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace polldor::platform::pc
