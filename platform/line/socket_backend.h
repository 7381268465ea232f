#pragma once
// A connected socket: a caller the BBS hands over, or one the listener accepted. The
// carrier is the connection itself; dropping DTR ends the call. There are no other modem
// lines, and speed and data format mean nothing here.

#include <memory>
#include <optional>
#include <string>

#include "platform/line/stream_backend.h"

namespace polldor::platform {

class SocketBackend final : public StreamBackend {
 public:
  // Takes ownership of a connected stream socket, with the telnet role SocketTelnetRole
  // gives it. Nothing of the door's own is sent here.
  static std::unique_ptr<SocketBackend> Adopt(int fd, std::optional<bool> telnet,
                                              std::string* error);

  std::optional<bool> Get(ModemLine line) override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override { HoldInput(!on); }
  bool CarrierFollowsReads() const override { return true; }
  bool Paced() const override { return false; }
  bool SetParams(const LineControl&) override { return false; }
  std::optional<LineControl> GetParams() override { return std::nullopt; }
  std::string Describe() const override { return description_; }

 private:
  SocketBackend(int fd, TelnetRole role, std::string description);
  std::string description_;
};

// How much telnet a socket line speaks. `telnet` true (TELNET=Yes): all of it. Otherwise a
// TCP socket is decoded, so a client's commands never reach the door, and the door sends
// nothing of its own: unset (Auto) the data goes out telnet-encoded (FFh doubled), false (No)
// as it is, for a board that speaks no telnet to the door. Other sockets: none.
TelnetRole SocketTelnetRole(std::optional<bool> telnet, bool tcp);
// True when `fd` is a TCP socket (IPv4 or IPv6).
bool IsTcpSocket(int fd);
// "127.0.0.1:4711" or "[::1]:4711" for the peer of a TCP socket; empty otherwise.
std::string PeerName(int fd);

}  // namespace polldor::platform
