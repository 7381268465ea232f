#pragma once
// Whole-file replacement for files other programs read back (a door file the BBS reads when
// the door ends): the reader finds the old text or the new, never a mixture, wherever the
// directory allows it; otherwise the file is rewritten in place and flushed to the disk.

#include <string_view>

namespace polldor::platform {

enum class ReplaceMethod {
  kRenamed,  // a new file beside the old one took its name
  kInPlace,  // the old file itself was overwritten and cut to the new length
};

// Gives the existing file `name` (a DOS name; a symbolic link is followed) the contents
// `text`, keeping its owner, group and mode. The new text goes to a temporary file in the
// same directory that is renamed over the old one, unless that cannot be done with the old
// file's owner and group (a door run as another user than the file's), the directory
// refuses the new file or the rename (not writable, sticky), the disk has no room for a
// second copy, or the file has other names (hard links) that must keep seeing it: then the
// file is rewritten in place. A file the program may not write is an access error. Every
// failure throws FatalIoError; the text is on the disk when it returns.
ReplaceMethod ReplaceFile(std::string_view name, std::string_view text);

// Removes the temporary files that a replacement of `name` left behind when the program
// was killed in the middle of one; a temporary file another program is still writing is
// left alone.
void RemoveStaleReplacements(std::string_view name);

}  // namespace polldor::platform
