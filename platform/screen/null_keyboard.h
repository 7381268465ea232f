/*
 * Answers every read with nothing and reports its end from the start, so a loop that checks AtEnd
 * stops instead of waiting.
 */
#pragma once
// A console without local keys.

#include "platform/base/hot.h"
#include "platform/screen/keyboard.h"

namespace polldor::platform {

class NullKeyboard final : public Keyboard {
 public:
  POLLDOR_HOT std::optional<std::uint16_t> ReadKeyWord() override { return std::nullopt; }
  POLLDOR_HOT int WaitFd() const override { return -1; }
  bool AtEnd() const override { return true; }
};

}  // namespace polldor::platform
