#include "platform/base/console_output.h"
#include "terminal/remote_line.h"

namespace polldor::terminal {

// Stand-in until the communications subsystem provides the real lines.
std::unique_ptr<RemoteLine> OpenRemoteLine(std::uint8_t, bool& use_fossil, bool,
                                           const bbs::DoorInfo&, const LineConfig*,
                                           std::uint16_t&) {
  use_fossil = false;
  platform::ConsoleWriteLine("Error opening port, status = 8906");
  return nullptr;
}

}  // namespace polldor::terminal
