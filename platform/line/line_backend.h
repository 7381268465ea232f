#pragma once
// The far side of an emulated UART or of the FOSSIL stand-in: a real Linux endpoint.
// A UART model sees only this small interface; each kind of endpoint lives in its own file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace polldor::platform {

enum class ModemLine { kCts, kDsr, kDcd, kRi };

struct LineControl {
  std::int32_t baud = 0;    // 0: unknown
  std::uint8_t parity = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint8_t dataBits = 8;
  std::uint8_t stopBits = 1;
};

// What was wrong with a received byte, in the bits a UART's line status gives it.
inline constexpr std::uint8_t kRxParityError = 0x04;
inline constexpr std::uint8_t kRxFramingError = 0x08;
inline constexpr std::uint8_t kRxBreak = 0x10;  // the line held at space; the byte is 00h

// A damaged byte among those one Read returned: where it is there, and what was wrong.
struct RxError {
  std::size_t index = 0;
  std::uint8_t status = 0;
};

class LineBackend {
 public:
  virtual ~LineBackend() = default;

  // A descriptor the machine thread polls for received data and hang-ups, or -1.
  virtual int PollFd() const = 0;
  // Received data bytes (protocol commands removed), without blocking: the count read,
  // 0 when nothing is there now, -1 once the line is gone (end of input, hang-up).
  virtual long Read(std::uint8_t* buffer, std::size_t size) = 0;
  // The damaged bytes among those the last Read returned, in order; good until the next
  // Read. Only a line that can tell has any (a serial tty).
  virtual std::span<const RxError> ReadErrors() const { return {}; }
  // Data bytes to send; gathered and handed to the system in batches. Thread-safe.
  virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
  // Hands everything gathered to the system now.
  virtual void Flush() = 0;
  // True while gathered bytes wait for a flush. Ordered with Write by a lock both take or by
  // sequentially consistent atomics: the machine thread clears its note of a batch before it
  // asks, and a writer that still saw the note does not wake it (MachineImpl::NoteOutput).
  virtual bool HasPendingOutput() const = 0;
  // A descriptor to wait on for room while handed-over output waits for the peer to take it
  // (the system's buffers are full), else -1. Writing never blocks: the machine thread
  // flushes again when the descriptor is writable.
  virtual int OutputWaitFd() const { return -1; }
  // More handed-over output waits for the peer than a sender should add to: the UART's
  // transmitter and the FOSSIL's buffer hold what comes next until this clears, so a slow
  // peer is sent everything at its own pace. The machine thread looks again whenever the
  // output waiting for room moves.
  virtual bool OutputBacklogged() const { return false; }

  // Modem status lines; std::nullopt: the endpoint has no such line.
  virtual std::optional<bool> Get(ModemLine line) = 0;
  virtual void SetDtr(bool on) = 0;
  virtual void SetRts(bool on) = 0;
  // The far side holds its data back for now: a line with no RTS wire stands in for a modem
  // that honours the door's RTS. What it has read waits; it is still read (up to a bound),
  // so the flow characters and the hang-up behind the data are seen.
  virtual bool InputHeld() const { return false; }
  virtual void SetBreak(bool on) { (void)on; }
  // Asks a telnet peer for binary mode both ways, so every bit of a byte arrives; nothing on
  // a line without telnet.
  virtual void RequestBinary() {}
  // Speed and data format; false when the endpoint cannot take them.
  virtual bool SetParams(const LineControl& params) = 0;
  virtual std::optional<LineControl> GetParams() = 0;

  // The connection is up (a socket's carrier).
  virtual bool Connected() const = 0;
  // The carrier falls only when a read finds the line gone (a socket, standard input): the
  // poll shows the hang-up, so nobody needs to sample the carrier.
  virtual bool CarrierFollowsReads() const { return false; }
  // Bytes come in character times, as on a serial wire. A socket, a pseudo-terminal or a
  // pipe hands over what it has at once, so nothing more comes within a character time of
  // a read that found nothing.
  virtual bool Paced() const { return true; }
  // For the console: what the line is ("/dev/ttyS0", "pty /dev/pts/5", "telnet 127.0.0.1:4711").
  virtual std::string Describe() const = 0;
};

// Opens a back end from its setting text:
//   "/dev/..."                 a serial tty (or any character device)
//   "fd:N"                     a descriptor handed over by the BBS (socket or tty)
//   "stdio"                    the door's own standard input and output
//   "listen:[ADDR:]PORT"       a TCP listener that waits for one caller (loopback default)
//   "pty"                      a new pseudo-terminal; its name is shown on the console
//   "none"                     nothing attached
// `telnet`: true handles the telnet protocol, and on a connection handed over ("fd:N",
// "stdio") asks the client for character mode at once; unset or false, a TCP socket still
// has the client's commands taken out but the door sends no telnet of its own (unset: FFh
// goes out doubled); a listener speaks telnet unless false. See SocketTelnetRole.
// Returns nullptr with `error` set when it cannot be opened.
//
// A listener waits for its caller; given `waiting`, it first tells it where the caller is to
// come ("127.0.0.1:2323"). A pseudo-terminal given `waiting` does the same ("/dev/pts/4")
// and waits for its slave to be opened; without it, it comes back at once, its carrier down
// until a slave opens. A hang-up signal, or the sysop giving up, ends either wait (nullptr,
// `error` set).
struct CallerWait {
  std::function<void(const std::string& where)> tell = {};
  // Asked a few times a second while the wait lasts; takes the sysop's keys that came and
  // says whether one of them gives up.
  std::function<bool()> gaveUp = {};

  explicit operator bool() const { return static_cast<bool>(tell); }
  bool SysopGaveUp() const { return gaveUp && gaveUp(); }
};
std::unique_ptr<LineBackend> OpenLineBackend(std::string_view spec, std::optional<bool> telnet,
                                             std::string* error, const CallerWait& waiting = {});

}  // namespace polldor::platform
