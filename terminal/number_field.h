#pragma once
// A framed pop-up with one number field, as the screen unit's entry field gave it: Enter
// stores the number, Escape leaves it; the screen under the pop-up comes back afterwards.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/screen/screen.h"

namespace polldor::terminal {

class NumberField {
 public:
  // `next_key` blocks until the next key word of the local keyboard.
  NumberField(platform::Screen& screen, std::function<std::uint16_t()> next_key);

  // Pops up a window centred on the screen with `prompt` and a field of `width`
  // characters. True when the sysop stored a number in range (then in `value`).
  bool Edit(std::string_view prompt, int width, std::int64_t min, std::int64_t max,
            std::int32_t& value);

 private:
  void DrawFrame(int left, int top, int right, int bottom);
  void DrawField(int col, int row, int width, const std::string& text);

  platform::Screen& screen_;
  std::function<std::uint16_t()> next_key_;
};

}  // namespace polldor::terminal
