#pragma once
// Which Linux endpoint stands behind each COM port, and how the emulated PC presents it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/line/charset_backend.h"
#include "platform/pc/pc.h"

namespace polldor::app {

struct PortEndpoint {
  // Back-end setting text, as OpenLineBackend reads it ("/dev/ttyS0", "fd:3", "stdio",
  // "listen:2323", "pty", "none").
  std::string backend;
  platform::pc::UartModel uart = platform::pc::UartModel::k16550A;
};

struct PortWiring {
  PortWiring() {
    for (std::size_t i = 0; i < ports.size(); ++i) {
      ports[i].backend = "/dev/ttyS" + std::to_string(i);
    }
  }

  std::array<PortEndpoint, 8> ports;  // COM1..COM8
  bool fossilResident = true;         // the FOSSIL stand-in answers interrupt 14h
  std::optional<bool> telnet;         // nullopt: on for a TCP socket, off otherwise
  // The character set of the caller's terminal; the door itself speaks code page 437.
  platform::LineCharset charset = platform::LineCharset::kCp437;
  // A connection the BBS handed over on the command line, as a back-end setting text; it is
  // the caller's line for the door's port whatever `ports` says. Empty: none.
  std::string handover;

  // The back-end setting text for a port (0 = COM1).
  const std::string& BackendFor(std::uint8_t port) const {
    return handover.empty() ? ports[port % ports.size()].backend : handover;
  }
};

}  // namespace polldor::app
