#pragma once
// The screen unit's one-field number editor: a prompt and a field of signed 32-bit digits.
// Digits, a leading minus and Backspace edit; the first digit or minus typed replaces the
// number shown; Enter stores a number within the range (anything else beeps); Escape
// leaves the value.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"

namespace polldor::platform {

struct NumberField {
  int col = 1, row = 1;  // the prompt's first cell, absolute
  std::string prompt;
  int width = 11;  // cells of the field after the prompt
  std::int32_t min = -2147483647;
  std::int32_t max = 2147483647;
  std::uint8_t promptAttr = 0x1F;
  std::uint8_t fieldAttr = 0x70;
};

class NumberEditor {
 public:
  // Runs while the editor waits: before every wait, after every key and at least once a
  // second. The door keeps its clock and screen going there; false gives the edit up.
  using Idle = std::function<bool()>;

  NumberEditor(Screen& screen, Keyboard& keyboard, Idle idle = {});

  // The number entered, or nullopt when Escape left the value (as also a hang-up signal,
  // the idle routine's false, or a keyboard that has no more keys).
  [[nodiscard]] std::optional<std::int32_t> Edit(const NumberField& field, std::int32_t value);

 private:
  enum class Outcome { kGoOn, kStore, kLeave };
  Outcome HandleKey(std::uint16_t key, const NumberField& field);
  void Draw(const NumberField& field) const;
  void Beep();
  void WaitForKey();

  Screen& screen_;
  Keyboard& keyboard_;
  Idle idle_;
  std::string text_;
  bool replace_ = true;
  std::int32_t result_ = 0;
};

}  // namespace polldor::platform
