#pragma once
// Hands the caller data changed during the run back to the BBS: the door file is
// rewritten with the new values in their lines and every other line as it was.

#include "bbs/door_info.h"

namespace polldor::bbs {

// Does nothing for a record that never was loaded (savedCrc 0) or that did not change, nor
// when the door file cannot be opened. Otherwise writes "\376 Saving " and the path on the
// console and replaces the file as a whole (platform::ReplaceFile: renamed into place where
// the directory allows it and the file has one name, else rewritten in place; on the disk
// either way). A door file the door may not write, and every I/O error, throw
// platform::FatalIoError.
void DoorFileWriteBack(DoorInfo& info);

// Removes what a write-back of this door file left behind when the door was killed during
// it. Done at start, once the door file is known.
void RemoveStaleWriteBackFiles(const DoorInfo& info);

}  // namespace polldor::bbs
