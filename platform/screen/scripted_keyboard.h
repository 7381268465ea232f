#pragma once
// Keys given by code, for tests: key words, or bytes decoded as a terminal's input.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string_view>

#include "platform/screen/key_decoder.h"
#include "platform/screen/keyboard.h"

namespace polldor::platform {

class ScriptedKeyboard final : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  ScriptedKeyboard(std::initializer_list<std::uint16_t> keys) : keys_(keys) {}

  void Push(std::uint16_t key) { keys_.push_back(key); }
  void PushBytes(std::string_view bytes) {
    for (std::uint16_t k : DecodeKeys(bytes))
      keys_.push_back(k);
  }
  std::size_t Waiting() const { return keys_.size(); }
  // Once closed and read empty the keyboard reports that no key will come again; an open
  // one behaves like a silent terminal.
  void Close() { closed_ = true; }

  std::optional<std::uint16_t> ReadKeyWord() override {
    if (keys_.empty()) return std::nullopt;
    const std::uint16_t k = keys_.front();
    keys_.pop_front();
    return k;
  }
  int WaitFd() const override { return -1; }
  int PendingTimeoutMs() const override { return keys_.empty() ? -1 : 0; }
  bool AtEnd() const override { return closed_ && keys_.empty(); }

 private:
  std::deque<std::uint16_t> keys_;
  bool closed_ = false;
};

}  // namespace polldor::platform
