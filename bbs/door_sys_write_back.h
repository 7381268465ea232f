#pragma once
// What a board reads back from DOOR.SYS after the door: the security level (line 15) and
// the time left, in seconds and in minutes (lines 18 and 19).

#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/door_info.h"

namespace polldor::bbs {

// The change detector of DOOR.SYS: a CRC over the fields the door writes back (the level
// and the time limit), so a run that changed neither leaves the file alone. Never 0.
std::uint32_t DoorSysFieldsCrc(const DoorInfo& info);

// The file's bytes with lines 15, 18 and 19 holding the record's values at `now` (seconds
// after midnight); every other byte, line ends included, as it was.
std::string DoorSysWriteBackText(std::string_view original, const DoorInfo& info, std::int32_t now);

}  // namespace polldor::bbs
