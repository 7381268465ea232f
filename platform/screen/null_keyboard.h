#pragma once
// A console without local keys.

#include "platform/screen/keyboard.h"

namespace polldor::platform {

class NullKeyboard final : public Keyboard {
 public:
  std::optional<std::uint16_t> ReadKeyWord() override { return std::nullopt; }
  int WaitFd() const override { return -1; }
  bool AtEnd() const override { return true; }
};

}  // namespace polldor::platform
