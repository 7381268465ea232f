/*
 * Turns an address and port into a listening socket, then trades that socket for one connected
 * line. BindSpec parses text and hands the parts to Bind, which resolves the host and tries its
 * addresses in turn. Accept waits in short poll slices, so a hang-up or the sysop can end the
 * wait, and closes the listener once a caller is taken. From then on fd_ is -1, which makes a
 * second Accept fail and leaves the destructor nothing to close.
 */
#include "platform/line/tcp_listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/base/signals.h"

namespace polldor::platform {
namespace {

// The wait looks at the hang-up flag at least this often, for a door whose signal
// handlers (and so the hang-up descriptor) are not installed.
constexpr int kAcceptSliceMs = 500;

// Asks the system which port was really bound, which matters when Bind was given port 0. Gives 0
// if the socket can't be queried or is neither IPv4 nor IPv6.
std::uint16_t LocalPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
  }
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
  }
  return 0;
}

}  // namespace

std::unique_ptr<TcpListener> TcpListener::BindSpec(std::string_view spec, std::string* error) {
  std::string_view address;
  std::string_view port_text = spec;
  // The last colon splits the spec, since an IPv6 address has colons of its own: "[::1]:23" gives
  // "[::1]" and "23", and the brackets then come off. With no colon the whole text is the port and
  // the address stays empty.
  const std::size_t colon = spec.rfind(':');
  if (colon != std::string_view::npos) {
    address = spec.substr(0, colon);
    port_text = spec.substr(colon + 1);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
      address = address.substr(1, address.size() - 2);
    }
  }
  unsigned port = 0;
  const auto [end, ec] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The number must use up the whole text, so "23x" is refused. The range check comes before the
  // narrowing cast, which would turn 70000 into 4464.
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() ||
      port > 65535) {
    if (error) *error = "bad port \"" + std::string(port_text) + "\"";
    return nullptr;
  }
  return Bind(address, static_cast<std::uint16_t>(port), error);
}

std::unique_ptr<TcpListener> TcpListener::Bind(std::string_view address, std::uint16_t port,
                                               std::string* error) {
  const std::string host = address.empty() ? std::string("127.0.0.1") : std::string(address);
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    if (error) *error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
    return nullptr;
  }
  // A host name can resolve to several addresses; the first that both binds and listens wins. If
  // none does, the message carries the error of the last one tried.
  int last_errno = 0;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    const int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
      last_errno = errno;
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 1) == 0) {
      ::freeaddrinfo(found);
      return std::unique_ptr<TcpListener>(new TcpListener(fd, host, LocalPort(fd)));
    }
    // Saved before close, which may change errno.
    last_errno = errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (error) *error = "cannot listen on " + host + ":" + service + ": " + std::strerror(last_errno);
  return nullptr;
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<SocketBackend> TcpListener::Accept(std::optional<bool> telnet, std::string* error,
                                                   const CallerWait* wait) {
  if (fd_ < 0) {
    if (error) *error = "the listener has already taken its caller";
    return nullptr;
  }
  for (;;) {
    if (HangupSignalled()) {
      if (error) *error = "hang-up signal while waiting for a caller";
      return nullptr;
    }
    // poll skips an entry whose descriptor is negative, so a missing hang-up descriptor needs no
    // special case.
    pollfd fds[2] = {{fd_, POLLIN, 0}, {HangupFd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, kAcceptSliceMs);
    if (ready < 0 && errno != EINTR) {
      if (error) *error = std::string("poll: ") + std::strerror(errno);
      return nullptr;
    }
    if (wait && wait->SysopGaveUp()) {
      if (error) *error = "the sysop stopped waiting for a caller";
      return nullptr;
    }
    // Covers a timeout, an interrupted poll and a wake-up by the hang-up descriptor alone. The
    // last is acted on at the top of the loop.
    if (ready <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    // The listener is non-blocking, so this returns EAGAIN instead of hanging if the caller left
    // after poll reported it.
    const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      // The caller may have gone again before we took it; keep waiting for the next.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      if (error) *error = std::string("accept: ") + std::strerror(errno);
      return nullptr;
    }
    ::close(fd_);  // one caller only
    fd_ = -1;
    // Keys and their echoes are small; the line gathers its own batches.
    const int one = 1;
    ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::unique_ptr<SocketBackend> line = SocketBackend::Adopt(conn, telnet.value_or(true), error);
    if (line && line->Telnet()) line->RequestCharacterMode();
    return line;
  }
}

}  // namespace polldor::platform
