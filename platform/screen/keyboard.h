#pragma once
// The local keyboard as PC key words: scan code in the high byte, character in the low byte
// (F1 3B00h, Alt-C 2E00h, Enter 1C0Dh or 000Dh, 'a' 0061h ...).

#include <cstdint>
#include <optional>

namespace polldor::platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next key word if one is waiting; never blocks. Ask until it gives nothing before
  // waiting on WaitFd: keys already read from the descriptor wait inside.
  virtual std::optional<std::uint16_t> ReadKeyWord() = 0;
  // A descriptor that becomes readable when keys may be waiting, or -1.
  virtual int WaitFd() const = 0;
  // Milliseconds after which ReadKeyWord should be asked again although WaitFd stayed quiet
  // (a lone Escape waiting to be told apart from a key sequence), or -1.
  virtual int PendingTimeoutMs() const { return -1; }
  // True when no key will ever come again (a key file read to its end, no keyboard at all).
  virtual bool AtEnd() const { return false; }
};

}  // namespace polldor::platform
