/*
 * Turns a connected socket into a caller's line and ends the call when DTR drops. Adopt checks the
 * descriptor, lets IsTcpSocket and SocketTelnetRole settle how much telnet is spoken, and builds
 * the text that Describe returns. Reading, writing and the lost-carrier flag live in
 * StreamBackend, so Get and SetDtr work on that shared state.
 */
#include "platform/line/socket_backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace polldor::platform {

bool IsTcpSocket(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
  if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) return false;
  int type = 0;
  socklen_t type_len = sizeof type;
  // A UDP socket has the same address families, so the type must match as well.
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_len) == 0 && type == SOCK_STREAM;
}

std::string PeerName(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  char host[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return {};
}

TelnetRole SocketTelnetRole(std::optional<bool> telnet, bool tcp) {
  // An unset `telnet` equals neither true nor false: on TCP it ends as kQuiet, while false gives
  // kFilter. True wins even on a socket that is not TCP.
  if (telnet == true) return TelnetRole::kFull;
  // A TCP peer may be a telnet client whatever the board says: its commands are never keys.
  if (!tcp) return TelnetRole::kNone;
  return telnet == false ? TelnetRole::kFilter : TelnetRole::kQuiet;
}

std::unique_ptr<SocketBackend> SocketBackend::Adopt(int fd, std::optional<bool> telnet,
                                                    std::string* error) {
  struct stat st {};
  // On this failure the descriptor stays open and remains the caller's to close.
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
    if (error) *error = "descriptor " + std::to_string(fd) + " is not a socket";
    return nullptr;
  }
  const bool tcp = IsTcpSocket(fd);
  const TelnetRole role = SocketTelnetRole(telnet, tcp);
  const bool speaks = role == TelnetRole::kFull || role == TelnetRole::kQuiet;
  std::string description = speaks ? "telnet" : "socket";
  const std::string peer = tcp ? PeerName(fd) : std::string();
  description += peer.empty() ? " fd " + std::to_string(fd) : " " + peer;
  return std::unique_ptr<SocketBackend>(new SocketBackend(fd, role, std::move(description)));
}

SocketBackend::SocketBackend(int fd, TelnetRole role, std::string description)
    : StreamBackend(Descriptors{.in = fd, .out = fd, .socket = true}, role),
      description_(std::move(description)) {}

std::optional<bool> SocketBackend::Get(ModemLine line) {
  if (line == ModemLine::kDcd) return Connected();
  return std::nullopt;
}

void SocketBackend::SetDtr(bool on) {
  // The descriptor itself stays open until destruction, so a poller holding its number
  // never sees it reused; the shutdown already ends the call and wakes the poller.
  if (on) return;
  DrainFor(kLastOutputMs);  // what the door sent before the hang-up goes first
  // MarkLost discards pending output and shuts the socket down, so it has to follow the drain.
  MarkLost();
}

}  // namespace polldor::platform
