#pragma once
// Turns the bytes a terminal sends for its keys into PC key words: escape sequences of
// xterm, the Linux console, rxvt and tmux for the extended keys, ESC prefixes and xterm's
// modifier forms for Alt, UTF-8 for the characters of code page 437.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace polldor::platform {

class KeyDecoder {
 public:
  // How long a terminal may take between the bytes of one key's sequence. A lone Escape
  // is told apart from a sequence by this much silence after it.
  static constexpr int kSequenceGapMs = 30;

  void Feed(std::string_view bytes);
  // No byte followed within the gap: what waits is taken as typed (ESC alone is Escape).
  void Expire();
  [[nodiscard]] bool HasIncomplete() const { return !pending_.empty(); }
  [[nodiscard]] bool HasKeys() const { return !keys_.empty(); }
  std::optional<std::uint16_t> Next();
  void Reset();

 private:
  void Scan(bool expired);
  void Emit(std::uint16_t key);

  std::string pending_;
  std::deque<std::uint16_t> keys_;
  bool after_cr_ = false;
};

// Every key in the bytes, as if the terminal fell silent after them.
std::vector<std::uint16_t> DecodeKeys(std::string_view bytes);

}  // namespace polldor::platform
