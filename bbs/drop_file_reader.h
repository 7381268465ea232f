#pragma once
// Loads the door record from whichever drop file the board wrote: its own door file
// (SFMAIN.DAT, SFDOORS.DAT), DOOR32.SYS or DOOR.SYS.

#include <optional>
#include <string_view>

#include "bbs/door_info.h"
#include "bbs/drop_file_text.h"

namespace polldor::bbs {

// The format a file name stands for (SFMAIN.DAT, SFDOORS.DAT, DOOR32.SYS, DOOR.SYS, in any
// case and in any directory); nothing for another name.
std::optional<DoorFileFormat> FormatFromName(std::string_view path);

// For a name that says nothing: COMn: on line 1 is DOOR.SYS; a connection type (0 to 2) on
// line 1 of a file shorter than the BBS's own 28 lines is DOOR32.SYS; the rest is read as the
// BBS's own door file.
DoorFileFormat FormatFromContent(std::string_view bytes);

struct DropFileResult {
  int error = 0;  // 0, the DOS error of the open, or the read error of the format
  // For DOOR32.SYS and DOOR.SYS: the line at fault and why.
  std::optional<DropFileProblem> problem;
  // DOOR32.SYS: the inherited descriptor that is the caller's line; -1 for none.
  int handle = -1;
  // DOOR32.SYS of a local call that still names a descriptor on line 2 (boards that run the
  // door on the caller's pseudo-terminal write it so); 0 for none.
  int localHandle = 0;
};

// Writes "\376 Loading " and the full path on the console, clears the record and reads it
// by the file's format. On success savedCrc holds the change detector when the board reads
// the file back (never for DOOR32.SYS; for DOOR.SYS over the fields written back).
[[nodiscard]] DropFileResult DropFileReader(DoorInfo& info, std::string_view path);

}  // namespace polldor::bbs
