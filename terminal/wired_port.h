#pragma once
// A COM port of the emulated PC with the caller's endpoint behind it and the machine
// running: what the door's opening takes over. The start-up builds it from the settings;
// destroying it takes the machine down, so the door's line lets go of it only once the port
// has been closed.

#include <cstdint>

namespace polldor::terminal {

class WiredPort {
 public:
  virtual ~WiredPort() = default;

  // The port the door opens (0 = COM1).
  virtual std::uint8_t Port() const = 0;
  // The endpoint has modem wires (a serial device). A socket, a pseudo-terminal or standard
  // input and output has none: the caller is held back by the line itself.
  virtual bool HasModemWires() const = 0;

  // Hands gathered output to the endpoint now.
  virtual void Flush() = 0;
  // Readable after a received byte or a change on the line, or -1.
  virtual int WaitFd() const = 0;
  // Clears what made WaitFd readable.
  virtual void ClearWake() = 0;
};

}  // namespace polldor::terminal
