#pragma once
// EXEC: runs an external program or batch file from a script and gives back its exit code.

#include <cstdint>
#include <string_view>

#include "terminal/door_terminal.h"

namespace polldor::engine {

// `command_text` is the EXEC line's text ("EXEC PROCESS.BAT 1 19200"). The program runs in
// its own directory, which is left again afterwards; a .BAT file runs through /bin/sh.
// Messages go to the local console only. The program shares the door's standard streams,
// unless they are the caller's line: then it reads nothing and writes to the console's log.
// The result is the exit code; 2 when the program is not found; the DOS error number when
// it cannot be started.
std::uint8_t RunProgram(terminal::DoorTerminal& terminal, std::string_view command_text, bool swap);

// The program an EXEC text names, and the parameters after it (with their leading blank).
std::string_view ProgramName(std::string_view command_text);
std::string_view ProgramParameters(std::string_view command_text);

// Makes the directory of `program_path` current and says so ("CD " + directory); nothing
// happens when it cannot be entered.
void ChangeToProgramDir(std::string_view program_path);

}  // namespace polldor::engine
