#pragma once
// Control-character macros of text lines and display files: single control characters
// stand for fields of the caller's record or switch the page-pause behaviour.

#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/door_info.h"
#include "comm/tick_timer.h"

namespace polldor::terminal {

// Expands the macros of `line` (at most 255 characters come out); the minutes left come from
// the call's timer. The page-pause macros change `terminal_flags` and `line_count` at once,
// so they act from the line they are in.
std::string ExpandControlCodes(std::string_view line, const bbs::DoorInfo& info,
                               const comm::TickTimer& call_timer, std::uint16_t& terminal_flags,
                               std::uint8_t& line_count);
// Whether `line` holds a macro at all: most display lines do not, and go out as they are.
bool HasControlCodes(std::string_view line);
// The same into `out`, whose storage is reused from line to line.
void ExpandControlCodes(std::string_view line, const bbs::DoorInfo& info,
                        const comm::TickTimer& call_timer, std::uint16_t& terminal_flags,
                        std::uint8_t& line_count, std::string& out);

}  // namespace polldor::terminal
