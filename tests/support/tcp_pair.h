#pragma once
// Both ends of a loopback TCP connection, for a test that needs a real TCP socket (telnet on
// a handed-over connection, a board's pass-through socket).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace polldor::test {

// The door's end in ends[0], the client's in ends[1]; false when either could not be made.
inline bool TcpPair(int ends[2]) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ends[1] = ok ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  ok = ok && ::connect(ends[1], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ends[0] = ok ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  ::close(listener);
  return ok && ends[0] >= 0;
}

}  // namespace polldor::test
