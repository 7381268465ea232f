#pragma once
// The emulated PC of a remote call, built in one place from the line settings: the caller's
// endpoint opened for the door's COM port (the give-up keys of the sysop while a listener or
// a pseudo-terminal waits), the character-set stage in front of it, the UART model or the
// FOSSIL stand-in that presents it, and the machine thread started. The door terminal takes
// over the port it hands back; destroying that takes the machine down again.

#include <cstdint>
#include <memory>

#include "app/lib/port_wiring.h"
#include "platform/screen/keyboard.h"
#include "terminal/wired_port.h"

namespace polldor::app {

struct WiringRequest {
  std::uint8_t portIndex = 0;  // the door file's port, 0 = COM1
  bool useFossil = false;      // the door asks for the FOSSIL driver
  bool xonXoff = false;        // the caller's flow control is XON/XOFF
  // While a listener or a pseudo-terminal waits for its caller, the sysop may give up with
  // one of these keys; nullptr: no keys.
  platform::Keyboard* sysopKeys = nullptr;
};

// The wired port, or nullptr when the door file names a port beyond COM8 and no connection
// was handed over (the reason is on the console). A back end that cannot be opened is
// reported on the console and leaves the port without a device: opening it then fails.
std::unique_ptr<terminal::WiredPort> WireMachine(const PortWiring& wiring,
                                                 const WiringRequest& request);

}  // namespace polldor::app
