#pragma once
// The door's own standard input and output as the caller's line, as Linux BBSes run a door
// on a pseudo-terminal. A terminal on standard input is put in raw mode while the line is
// open and back as found when it closes or the program exits. A TCP socket on standard
// input (inetd style) is treated as a socket: telnet as on a handed-over socket, and dropping
// DTR ends the call.

#include <memory>
#include <optional>
#include <string>

#include "platform/line/stream_backend.h"

namespace polldor::platform {

class StdioBackend final : public StreamBackend {
 public:
  // One at a time. A socket gets the telnet role SocketTelnetRole gives it; a terminal or
  // pipe speaks telnet only when `telnet` is true.
  static std::unique_ptr<StdioBackend> Open(std::optional<bool> telnet, std::string* error);
  ~StdioBackend() override;

  std::optional<bool> Get(ModemLine line) override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override { HoldInput(!on); }
  bool CarrierFollowsReads() const override { return true; }
  bool Paced() const override { return false; }
  bool SetParams(const LineControl&) override { return false; }
  std::optional<LineControl> GetParams() override { return std::nullopt; }
  std::string Describe() const override { return description_; }

 private:
  StdioBackend(Descriptors fds, TelnetRole role, std::string description);
  std::string description_;
};

// Puts standard input's terminal back as it was before the line set raw mode, if the line
// did. Only async-signal-safe calls, so an emergency restore routine may call it too.
void RestoreStdioTerminal();

}  // namespace polldor::platform
