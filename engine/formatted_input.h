#pragma once
// Questions answered key by key: yes/no, a number, and a phone number or birth date typed
// into a picture. Each logs its answer to the capture file.

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/door_terminal.h"

namespace polldor::engine {

enum class PictureMode { kPhone, kDate };

// `answer` comes in as the default (true: Yes) and goes out as the answer.
void AskYesNo(terminal::DoorTerminal& t, std::string_view question, bool& answer);

// At most `max_digits` digits; `value` comes in as the current value. Enter alone keeps it,
// shows it and logs nothing. Afterwards LastKey is the character 48 + value (mod 256).
void AskNumber(terminal::DoorTerminal& t, std::uint8_t max_digits, std::int32_t& value);

// `text` comes in as the starting value and goes out as the answer with its dashes
// (555-123-4567, 12-31-99). ESC or Ctrl-C give back the starting text instead.
void AskPhoneOrDate(terminal::DoorTerminal& t, PictureMode mode, std::string& text);

}  // namespace polldor::engine
