#pragma once
// Loads the door record from the BBS's door file (SFMAIN.DAT or SFDOORS.DAT): 28, 32 or 33
// lines; for a 28-line file three texts come from the caller's record in SFUSERS.DAT in
// the door file's directory.

#include <string_view>

#include "bbs/door_info.h"

namespace polldor::bbs {

// Writes "\376 Loading " and the full path on the console, clears the record and reads it.
// Returns 0, or the first error: the DOS error of an open, 106 for a malformed number,
// 100 for a user record that is not there. On success savedCrc holds the record's CRC.
[[nodiscard]] int DoorFileReader(DoorInfo& info, std::string_view path);

}  // namespace polldor::bbs
