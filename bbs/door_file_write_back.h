#pragma once
// Hands the caller data changed during the run back to the BBS: the door file is
// rewritten with the new values in their lines and every other line as it was.

#include "bbs/door_info.h"

namespace polldor::bbs {

// Does nothing for a record that never was loaded (savedCrc 0) or that did not change, nor
// when the door file cannot be opened. Otherwise writes "\376 Saving " and the path on the
// console and replaces the file as a whole: the new text goes to a temporary file beside
// it, reaches the disk, takes the old file's permissions and is renamed over it, so the
// BBS never finds a half-written door file. An I/O error throws platform::FatalIoError.
void DoorFileWriteBack(DoorInfo& info);

}  // namespace polldor::bbs
