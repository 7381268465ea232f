/*
 * Runs a terminal as the door's line, whether opened by path or taken over from a descriptor. Both
 * factories save the terminal's settings, apply raw ones and pass both sets to the constructor,
 * which takes its decoding flags from the raw set. The base class then moves the bytes, while this
 * class decodes error marks and drives the modem lines on the same descriptor. The destructor
 * sends the last output before the saved settings return.
 */
#include "platform/line/tty_backend.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/line/tty_modes.h"

namespace polldor::platform {
namespace {

// ttyname_r returns 0 on success. Without a path, descriptor 5 is described as "tty fd 5".
std::string TtyName(int fd) {
  char name[PATH_MAX] = {};
  if (::ttyname_r(fd, name, sizeof name) == 0) return name;
  return "tty fd " + std::to_string(fd);
}

}  // namespace

std::unique_ptr<TtyBackend> TtyBackend::Open(const std::string& path, bool telnet,
                                             std::string* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    if (error) *error = path + " is not a terminal";
    ::close(fd);
    return nullptr;
  }
  termios raw = saved;
  MakeRaw(raw);
  // Marks and telnet cannot share a stream: both use FFh as their lead byte, and the base class
  // decodes telnet before Read sees the bytes.
  if (!telnet) MarkLineErrors(raw);
  raw.c_cflag |= CLOCAL;
  raw.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    if (error) *error = "cannot set up " + path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TtyBackend>(
      new TtyBackend(Descriptors{.in = fd, .out = fd}, telnet, path, saved, raw));
}

std::unique_ptr<TtyBackend> TtyBackend::Adopt(int fd, bool telnet, std::string* error) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    if (error) *error = "descriptor " + std::to_string(fd) + " is not a terminal";
    return nullptr;
  }
  Descriptors fds;
  fds.in = fds.out = OwnNonBlocking(fd, O_RDWR, &fds.restore_in, &fds.in_flags);
  if (fds.in < 0) {
    if (error) *error = "cannot use descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
    return nullptr;
  }
  // Unlike Open, CLOCAL and CRTSCTS are not touched here, so the line keeps the carrier and flow
  // control handling it was handed over with.
  termios raw = saved;
  MakeRaw(raw);
  if (!telnet) MarkLineErrors(raw);
  if (::tcsetattr(fds.in, TCSANOW, &raw) != 0) {
    if (error)
      *error = "cannot set up descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
    // No object exists yet whose destructor would put the flags back and close the descriptor, so
    // both happen here, the flags first.
    if (fds.restore_in >= 0) ::fcntl(fds.restore_in, F_SETFL, fds.in_flags);
    ::close(fds.in);
    return nullptr;
  }
  return std::unique_ptr<TtyBackend>(new TtyBackend(fds, telnet, TtyName(fd), saved, raw));
}

TtyBackend::TtyBackend(Descriptors fds, bool telnet, std::string name, const termios& saved,
                       const termios& set)
    : StreamBackend(fds, telnet),
      name_(std::move(name)),
      saved_(saved),
      marks_((set.c_iflag & PARMRK) != 0),
      parity_((set.c_cflag & PARENB) != 0) {}

// Runs before the base destructor, so the descriptor is still open. Draining comes first because
// restored output translation would alter bytes written after it.
TtyBackend::~TtyBackend() {
  DrainAtEnd();
  // TCSANOW: a line that does not drain must not hold the door's exit.
  ::tcsetattr(InFd(), TCSANOW, &saved_);
}

long TtyBackend::Read(std::uint8_t* buffer, std::size_t size) {
  // ReadErrors covers the latest Read only, even one that fails or brings nothing.
  errors_.clear();
  const long n = StreamBackend::Read(buffer, size);
  if (n <= 0 || !marks_) return n;
  // SetParams may have changed the parity since the last read. Decoding is in place: 41h FFh 00h
  // 42h leaves 41h 42h, with 42h as the damaged byte, and returns 2.
  decoder_.SetParity(parity_.load(std::memory_order_relaxed));
  // A read that held only the start of a mark gives 0 bytes: the rest comes with the next.
  return static_cast<long>(decoder_.Decode(buffer, static_cast<std::size_t>(n), buffer, errors_));
}

std::optional<bool> TtyBackend::Get(ModemLine line) {
  int bits = 0;
  if (::ioctl(InFd(), TIOCMGET, &bits) != 0) {
    if (line == ModemLine::kDcd) return Connected();
    return std::nullopt;
  }
  switch (line) {
    case ModemLine::kCts:
      return (bits & TIOCM_CTS) != 0;
    case ModemLine::kDsr:
      return (bits & TIOCM_DSR) != 0;
    case ModemLine::kDcd:
      // Both are needed: a line already marked lost has no carrier, whatever the driver's bit
      // says.
      return Connected() && (bits & TIOCM_CAR) != 0;
    case ModemLine::kRi:
      return (bits & TIOCM_RNG) != 0;
  }
  return std::nullopt;
}

void TtyBackend::SetModemBit(int bit, bool on) {
  // A terminal without modem lines refuses; there is nothing to drive then.
  [[maybe_unused]] const int rc = ::ioctl(InFd(), on ? TIOCMBIS : TIOCMBIC, &bit);
}

// Dropping DTR may block for up to kLastOutputMs; raising it does not wait.
void TtyBackend::SetDtr(bool on) {
  if (!on) DrainFor(kLastOutputMs);  // what was sent before the hang-up goes out first
  SetModemBit(TIOCM_DTR, on);
}

void TtyBackend::SetRts(bool on) {
  int bit = TIOCM_RTS;
  if (::ioctl(InFd(), on ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
    // No RTS wire to drop (a pseudo-terminal, an adapter without modem control): the line
    // holds the caller back itself, as a socket does.
    HoldInput(!on);
  }
}

void TtyBackend::SetBreak(bool on) {
  [[maybe_unused]] const int rc = ::ioctl(InFd(), on ? TIOCSBRK : TIOCCBRK);
}

// Starts from the terminal's present settings, and saved_ stays untouched for the destructor.
// parity_ changes only once the terminal has accepted the new format, so a failure leaves the
// decoder as it was.
bool TtyBackend::SetParams(const LineControl& params) {
  termios t{};
  if (::tcgetattr(InFd(), &t) != 0) return false;
  if (!ApplyLineControl(t, params)) return false;
  if (::tcsetattr(InFd(), TCSANOW, &t) != 0) return false;
  parity_.store(params.parity != 0, std::memory_order_relaxed);
  return true;
}

std::optional<LineControl> TtyBackend::GetParams() {
  termios t{};
  if (::tcgetattr(InFd(), &t) != 0) return std::nullopt;
  return ReadLineControl(t);
}

}  // namespace polldor::platform
