// OpenLineBackend: from a setting text to a back end.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/base/ascii.h"
#include "platform/base/signals.h"
#include "platform/line/line_backend.h"
#include "platform/line/null_backend.h"
#include "platform/line/pty_backend.h"
#include "platform/line/socket_backend.h"
#include "platform/line/stdio_backend.h"
#include "platform/line/tcp_listener.h"
#include "platform/line/tty_backend.h"

namespace polldor::platform {
namespace {

// The whole text has to be one number: "12x" stops short of the end, "-1" parses but is negative,
// one too large for an int sets ec, and the empty text after a bare "fd:" is refused too.
std::optional<int> ParseFd(std::string_view text) {
  int fd = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || fd < 0) {
    return std::nullopt;
  }
  return fd;
}

// A connection handed over with telnet asked for has no board in front of it (inetd,
// socket activation): the door asks for character mode as its own listener does, so a
// plain telnet client sends each key at once.
template <typename Line>
std::unique_ptr<Line> OfferCharacterMode(std::unique_ptr<Line> line, std::optional<bool> telnet) {
  if (line && telnet == true) line->RequestCharacterMode();
  return line;
}

std::unique_ptr<LineBackend> OpenFd(int fd, std::optional<bool> telnet, std::string* error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    if (error) *error = "descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
    return nullptr;
  }
  if (S_ISSOCK(st.st_mode))
    return OfferCharacterMode(SocketBackend::Adopt(fd, telnet, error), telnet);
  if (::isatty(fd)) {
    return OfferCharacterMode(TtyBackend::Adopt(fd, telnet.value_or(false), error), telnet);
  }
  if (error) *error = "descriptor " + std::to_string(fd) + " is neither a socket nor a terminal";
  return nullptr;
}

// Until whoever was told the slave's name opens it. Nothing tells of that but the master,
// so the line is looked at a few times a second; a hang-up signal ends the wait at once.
bool WaitForSlave(PtyBackend& line, const CallerWait& wait, std::string* error) {
  constexpr int kLookMs = 100;
  for (;;) {
    if (HangupSignalled()) {
      if (error) *error = "hang-up signal while waiting for a caller";
      return false;
    }
    // Asking for the carrier is what moves the line on: Get looks at the master afresh and goes
    // from waiting to connected once a slave has opened.
    if (line.Get(ModemLine::kDcd).value_or(false)) return true;
    // This is both the pause and the wake-up: poll sleeps up to 100 ms, or returns early on a
    // hang-up. Its result isn't needed, since the top of the loop asks HangupSignalled again.
    pollfd hangup{HangupFd(), POLLIN, 0};
    ::poll(&hangup, 1, kLookMs);
    if (wait.SysopGaveUp()) {
      if (error) *error = "the sysop stopped waiting for a caller";
      return false;
    }
  }
}

}  // namespace

std::unique_ptr<LineBackend> OpenLineBackend(std::string_view spec, std::optional<bool> telnet,
                                             std::string* error, const CallerWait& waiting) {
  while (!spec.empty() && (spec.front() == ' ' || spec.front() == '\t'))
    spec.remove_prefix(1);
  while (!spec.empty() && (spec.back() == ' ' || spec.back() == '\t'))
    spec.remove_suffix(1);

  if (EqualsIgnoringAsciiCase(spec, "none")) return std::make_unique<NullBackend>();
  if (EqualsIgnoringAsciiCase(spec, "stdio")) {
    return OfferCharacterMode(StdioBackend::Open(telnet, error), telnet);
  }
  if (EqualsIgnoringAsciiCase(spec, "pty")) {
    std::unique_ptr<PtyBackend> line = PtyBackend::Open(telnet.value_or(false), error);
    if (!line || !waiting) return line;
    waiting.tell(line->SlaveName());
    if (!WaitForSlave(*line, waiting, error)) return nullptr;
    return line;
  }
  if (StartsWithIgnoringAsciiCase(spec, "listen:")) {
    std::unique_ptr<TcpListener> listener = TcpListener::BindSpec(spec.substr(7), error);
    if (!listener) return nullptr;
    if (waiting) {
      const std::string address = listener->Address();
      const bool v6 = address.find(':') != std::string::npos;
      waiting.tell((v6 ? "[" + address + "]" : address) + ":" + std::to_string(listener->Port()));
    }
    return listener->Accept(telnet, error, waiting ? &waiting : nullptr);
  }
  // "fd:N", and a bare number as the /H option passes it.
  std::string_view number = StartsWithIgnoringAsciiCase(spec, "fd:") ? spec.substr(3) : spec;
  if (std::optional<int> fd = ParseFd(number)) return OpenFd(*fd, telnet, error);
  if (StartsWithIgnoringAsciiCase(spec, "fd:")) {
    if (error) *error = "bad descriptor number \"" + std::string(number) + "\"";
    return nullptr;
  }
  if (!spec.empty() && spec.front() == '/') {
    return TtyBackend::Open(std::string(spec), telnet.value_or(false), error);
  }
  if (error) *error = "unknown line \"" + std::string(spec) + "\"";
  return nullptr;
}

}  // namespace polldor::platform
