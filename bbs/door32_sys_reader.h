#pragma once
// DOOR32.SYS, the drop file of socket doors: eleven lines, the first two naming the
// caller's connection as a descriptor the door inherited. Boards never read it back.

#include <cstdint>
#include <optional>
#include <string_view>

#include "bbs/door_info.h"
#include "bbs/drop_file_text.h"

namespace polldor::bbs {

// Line 1, the connection type.
enum class Door32Connection : std::uint8_t { kLocal = 0, kSerial = 1, kTelnet = 2 };

struct Door32Line {
  Door32Connection connection = Door32Connection::kLocal;
  int handle = -1;      // the inherited descriptor of a serial or telnet call
  int localHandle = 0;  // what line 2 of a local call names anyway; 0 for nothing
};

// Fills the record's fields from the text (the rest keep what they hold); `now` is the time
// of day in seconds at which the door started. Returns the first problem, if any.
std::optional<DropFileProblem> ReadDoor32Sys(std::string_view bytes, std::int32_t now,
                                             DoorInfo& info, Door32Line& line);

}  // namespace polldor::bbs
