#pragma once
// The sysop's command shell as a child process: the user's shell with a banner in its
// prompt, waited for. The caller of this hands the terminal over first.

#include <string>
#include <string_view>
#include <vector>

namespace polldor::platform {

// The shell to run: $SHELL when it names a program, else /bin/sh.
std::string InteractiveShellPath();

// The environment for the shell: `base` (NAME=value entries) with PS1 and PROMPT set to a
// prompt that starts with `banner`.
std::vector<std::string> ShellEnvironment(const std::vector<std::string>& base,
                                          std::string_view banner);

// Runs the shell in the current directory and waits until it ends. Interrupt and quit
// from the keyboard go to the shell, not to the door, while it runs. Returns the shell's
// exit status, or -1 when it could not be started.
int RunInteractiveShell(std::string_view banner);

}  // namespace polldor::platform
