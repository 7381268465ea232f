#pragma once
// A COM port of the emulated PC with the caller's endpoint behind it and the machine
// running: what the door's opening takes over. The start-up builds it from the settings;
// destroying it takes the machine down, so the door's line lets go of it only once the port
// has been closed.

#include <cstddef>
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
  // A wait that reads the caller's line itself (so a key wakes the door once): the line's
  // descriptors to wait on beside WaitFd, at most `max`, or -1 when something has come
  // already; then, after the wait, the descriptors it found ready. True when a received
  // byte or a change of the line was taken.
  virtual int ClaimLines(int* fds, std::size_t max) {
    (void)fds;
    (void)max;
    return 0;
  }
  virtual bool ServeLines(const int* ready, std::size_t count) {
    (void)ready;
    (void)count;
    return false;
  }
};

}  // namespace polldor::terminal
