#pragma once
// Terminal settings shared by the tty, pty and standard-input back ends.

#include <termios.h>

#include <cstdint>

#include "platform/line/line_backend.h"

namespace polldor::platform {

// Raw mode for a line the door drives itself: no echo, no line editing, no signals, no
// translation of CR or NL either way, every byte at once. Speed and data format stay as
// they are, as the BBS left them.
void MakeRaw(termios& t);

// On top of raw mode, for a serial line whose parity, framing and break conditions the door
// wants to see: the driver checks the input and marks each damaged byte (PARMRK, decoded by
// MarkedInputDecoder); a break is a marked byte, not a signal, and nothing is dropped.
void MarkLineErrors(termios& t);

// Speed and data format into `t`; false (and `t` unchanged) for a data format a terminal
// cannot have. A speed that is not a standard one becomes the nearest standard one;
// baud 0 keeps the speed.
[[nodiscard]] bool ApplyLineControl(termios& t, const LineControl& params);
LineControl ReadLineControl(const termios& t);

// The standard speed nearest to `baud` (by ratio) and its value in bits per second.
speed_t NearestSpeed(std::int32_t baud);
std::int32_t SpeedValue(speed_t speed);

}  // namespace polldor::platform
