#pragma once
// DOOR.SYS, the drop file of standard-I/O and serial doors: 52 lines (older boards write
// fewer), read by boards again after the door for the security level and the time left.

#include <cstdint>
#include <optional>
#include <string_view>

#include "bbs/door_info.h"
#include "bbs/drop_file_text.h"

namespace polldor::bbs {

// Lines 1 to 20 must be there; the later lines the door reads keep the record's defaults on
// a shorter file.
inline constexpr int kDoorSysRequiredLines = 20;

// Fills the record's fields from the text; `now` is the time of day in seconds at which the
// door started. Line 14, the caller's password, is never read. Returns the first problem.
std::optional<DropFileProblem> ReadDoorSys(std::string_view bytes, std::int32_t now,
                                           DoorInfo& info);

// The port of line 1: COM0: (a local call) to COM255:, the colon optional; nothing else.
std::optional<std::uint8_t> ParseDoorSysPort(std::string_view text);

}  // namespace polldor::bbs
