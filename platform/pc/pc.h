#pragma once
// The emulated PC that the serial driver is written against: the I/O port space with UART
// models at the COM addresses, the two 8259 interrupt controllers, the interrupt vector
// table, the CPU interrupt flag, the BIOS data, and the interrupt-14h FOSSIL service.
//
// The CPU interrupt flag is one lock. Foreground code that disables interrupts holds it;
// the machine thread takes it before it calls a handler. An interrupt that a foreground
// action raises (the transmit register empties at once) is taken when the foreground
// enables interrupts again, on the foreground's own thread, like a CPU at STI.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/line/line_backend.h"
#include "platform/pc/port_bus.h"

namespace polldor::platform::pc {

using InterruptHandler = void (*)();

// --- Port I/O: a port with no device reads FFh. --------------------------------------------
namespace detail {
// The bus as a thread that may reach the devices directly sees it: one inside a section with
// interrupts disabled (or a handler) that has taken the machine's device lock at its first
// port access. Null for every other thread, whose accesses go the slow way.
inline constinit thread_local const PortBus* direct_bus = nullptr;
std::uint8_t SlowIn(std::uint16_t port);
void SlowOut(std::uint16_t port, std::uint8_t value);
}  // namespace detail

inline std::uint8_t In(std::uint16_t port) {
  if (const PortBus* bus = detail::direct_bus) [[likely]]
    return bus->In(port);
  return detail::SlowIn(port);
}
inline void Out(std::uint16_t port, std::uint8_t value) {
  if (const PortBus* bus = detail::direct_bus) [[likely]] {
    bus->Out(port, value);
  } else {
    detail::SlowOut(port, value);
  }
}

// The bus while this thread reaches it directly (a handler, or a section with interrupts
// disabled after its first port access), for a run of accesses to ports looked up once;
// null otherwise. The port table cannot change until the thread gives the flag up.
inline const PortBus* HeldBus() {
  return detail::direct_bus;
}

// --- CPU interrupt flag. ---------------------------------------------------------------------
void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI: pending interrupts are taken now, on this thread
bool InterruptsEnabled();

// PUSHF; CLI ... POPF for one scope.
class InterruptsOff {
 public:
  InterruptsOff();
  ~InterruptsOff();
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  bool was_enabled_;
};

// --- Interrupt vectors (hardware IRQ 0..7 at 08h..0Fh, 8..15 at 70h..77h). -------------------
void SetIntVec(std::uint8_t vector, InterruptHandler handler);
InterruptHandler GetIntVec(std::uint8_t vector);

// --- BIOS. -----------------------------------------------------------------------------------
std::uint8_t BiosModelByte();  // the byte at F000:FFFEh
struct SystemConfiguration {
  std::uint8_t model = 0;
  std::uint8_t submodel = 0;
};
// Interrupt 15h, AH = C0h; nullopt when the BIOS does not support the call.
std::optional<SystemConfiguration> BiosSystemConfiguration();

// What the BIOS says the machine is. The default is a plain AT (FCh, submodel 01h); a PS/2
// with the Micro Channel is FCh with submodel 04h and up.
struct BiosIdentity {
  std::uint8_t model = 0xFC;
  std::uint8_t submodel = 0x01;
  bool configurationCall = true;  // interrupt 15h, AH = C0h is supported
};
inline constexpr BiosIdentity kPlainAtBios{0xFC, 0x01, true};
inline constexpr BiosIdentity kPs2Bios{0xFC, 0x04, true};

// --- Real-mode memory published by the BIOS and the FOSSIL stand-in. ------------------------
// The bytes from segment:offset to the end of the mapped block that holds it (a far pointer
// from an information block, such as the FOSSIL identification text); empty where nothing
// is mapped.
std::span<const std::uint8_t> ReadFarMemory(std::uint16_t segment, std::uint16_t offset);

// --- Software interrupt 14h: the FOSSIL service. --------------------------------------------
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0;
  std::uint16_t flags = 0;
  void* esdi = nullptr;  // ES:DI as a far pointer into the program's memory

  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx & 0xFF); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
};
void Int14(Registers& regs);

// --- The machine. ----------------------------------------------------------------------------
enum class UartModel { kNone, k8250B, k16450, k16550, k16550A };

// What a UART model offers to tests: line faults and modem lines.
class UartTestHooks {
 public:
  virtual ~UartTestHooks() = default;
  virtual void InjectOverrun() = 0;
  virtual void InjectParityError() = 0;
  virtual void InjectFramingError() = 0;
  virtual void InjectBreak() = 0;
  virtual void SetCarrier(bool on) = 0;
};

class Machine {
 public:
  // The one PC of the program.
  static Machine& Instance();
  virtual ~Machine() = default;

  // A UART of the given model at a base address and IRQ, its far side on `line`.
  virtual void AttachUart(std::uint16_t base, std::uint8_t irq, UartModel model,
                          std::shared_ptr<LineBackend> line) = 0;
  // The FOSSIL stand-in for a port (0 = COM1); absent unless `resident`.
  virtual void AttachFossil(std::uint8_t port, std::shared_ptr<LineBackend> line) = 0;
  virtual void SetFossilResident(bool resident) = 0;
  // While the line behind the UART at `base` holds its data back, its XON and XOFF (11h and
  // 13h, bit 7 either way) still reach the UART as they arrive: a caller whom the door holds
  // back can still stop and resume the door's output, as a UART sees those characters
  // whatever its driver's buffer holds.
  virtual void PassFlowCharacters(std::uint16_t base, bool on) = 0;

  // Starts and stops the machine thread that waits on the lines and delivers interrupts.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Removes every device, vector and setting (for tests), stopping the thread first.
  virtual void Reset() = 0;

  // Readable after the machine thread delivered a receive interrupt or a line changed;
  // the foreground waits on it. Reading it clears it.
  virtual int WakeFd() const = 0;
  // The CPU's HLT: blocks until an interrupt from a line was taken (on this thread, from the
  // lines it waits on itself, or by the machine thread) or `timeout_ms` passes (on the
  // program's clock), and clears the wake; true when woken.
  bool WaitForInterrupt(int timeout_ms);
  virtual void ClearWake() = 0;

  // A key wakes the door once: a foreground that waits on the lines itself reads them and
  // takes their receive interrupts on its own thread, with no hop through the machine thread.
  // ClaimLines makes every UART's line the calling thread's to read (the machine thread
  // leaves it alone while the claimer waits, and takes it back once it finds it busy
  // elsewhere), serves what is already there, and puts the descriptors to wait on in `fds`
  // (at most `max`): their count, or -1 when something was served already (do not block).
  virtual int ClaimLines(int* fds, std::size_t max) = 0;
  // After the wait, given the descriptors it found ready: reads the claimed lines and takes
  // their interrupts on this thread; true when a handler ran or a line changed.
  virtual bool ServeLines(const int* ready, std::size_t count) = 0;

  virtual UartTestHooks* UartHooks(std::uint16_t base) = 0;

  // The BIOS identity (kPlainAtBios until changed; Reset puts it back).
  virtual void SetBios(const BiosIdentity& bios) = 0;
  // Hands every line's gathered output to the system now; the foreground calls it before it
  // waits, so nothing sits in a batch while the caller waits for it.
  virtual void FlushOutput() = 0;
};

}  // namespace polldor::platform::pc
