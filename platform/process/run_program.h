#pragma once
// Finding and running external programs for EXEC: a DOS-style search along PATH and a
// child started from an argument vector (posix_spawn), never through a shell string.

#include <string>
#include <string_view>
#include <vector>

namespace polldor::platform {

// The full host path of a program: the name as given, then with .EXE, .COM and .BAT added,
// each looked up in the current directory and then in every PATH directory (names found
// case-insensitively). A name without extension counts only when it is executable. A name
// with a directory in it is looked up there only. Empty when nothing is found.
std::string FindProgram(std::string_view name);

// The blank-separated words of a parameter text.
std::vector<std::string> SplitParameters(std::string_view params);

struct ProgramStatus {
  int error = 0;     // 0: the program ran; else the DOS error number of starting it
  int exitCode = 0;  // its exit code; 128 + the signal number when a signal ended it
};

// The standard streams a program is started with.
enum class ProgramStreams {
  kDoors,       // the door's own: the sysop's terminal, or the headless console's output
  kConsoleLog,  // no input (/dev/null); output and errors to the door's standard error
};

// Runs argv[0] with the arguments, in the current directory and environment, and waits.
[[nodiscard]] ProgramStatus SpawnAndWait(const std::vector<std::string>& argv,
                                         ProgramStreams streams = ProgramStreams::kDoors);

}  // namespace polldor::platform
