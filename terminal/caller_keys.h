#pragma once
// The caller's keys out of the bytes the caller's terminal sends. A cursor, editing or
// function key of an ANSI, VT100 or xterm terminal (SyncTERM's too) comes as an ESC [ or
// ESC O sequence: it is one key here, and one that means nothing to a question. Reports a
// terminal sends of its own accord (a cursor position, its attributes) are no key at all.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace polldor::terminal {

// The key word of a caller's terminal key: character 0, so no question takes it, and a
// scan code no local key has, so it is never a sysop's key.
inline constexpr std::uint16_t kCallerTerminalKey = 0xFE00;

class CallerKeys {
 public:
  // Takes one received byte; the keys it completes are then ready in Next.
  void Feed(std::uint8_t b);
  // The line fell silent inside a sequence: a lone ESC is the Escape key, a sequence cut
  // short is dropped.
  void Expire();
  // A sequence has begun and waits for its next byte.
  [[nodiscard]] bool Incomplete() const { return size_ > 0; }
  std::optional<std::uint16_t> Next();
  void Reset();

 private:
  void Emit(std::uint16_t key);
  void Complete(std::uint8_t final_byte);

  // Longer than any key's sequence: what runs on past it is noise and is dropped.
  static constexpr std::size_t kMostSequence = 32;
  std::array<std::uint8_t, kMostSequence> pending_{};
  std::size_t size_ = 0;
  // Feed completes at most two keys (an ESC given up and the byte after it).
  std::array<std::uint16_t, 4> ready_{};
  std::size_t ready_begin_ = 0;
  std::size_t ready_end_ = 0;
};

}  // namespace polldor::terminal
