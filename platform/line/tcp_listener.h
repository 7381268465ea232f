#pragma once
// A TCP port that waits for one caller. It prints nothing: whoever opens it tells the sysop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line/line_backend.h"
#include "platform/line/socket_backend.h"

namespace polldor::platform {

class TcpListener {
 public:
  // Listens on ADDR:PORT (a numeric address or a host name; loopback when empty). Port 0
  // takes any free port (see Port()).
  static std::unique_ptr<TcpListener> Bind(std::string_view address, std::uint16_t port,
                                           std::string* error);
  // Parses "[ADDR:]PORT" ("[::1]:23" for an IPv6 address) and binds it.
  static std::unique_ptr<TcpListener> BindSpec(std::string_view spec, std::string* error);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string Address() const { return address_; }

  // Blocks until a caller connects, then stops listening. Returns nullptr with `error` set
  // when the wait is ended by a hang-up signal (SIGHUP, SIGTERM) or accept fails. The line
  // has asked the client for character mode when telnet is on (`telnet` unset: on).
  std::unique_ptr<SocketBackend> Accept(std::optional<bool> telnet, std::string* error,
                                        const CallerWait* wait = nullptr);

 private:
  TcpListener(int fd, std::string address, std::uint16_t port)
      : fd_(fd), address_(std::move(address)), port_(port) {}
  int fd_;
  std::string address_;
  std::uint16_t port_;
};

}  // namespace polldor::platform
