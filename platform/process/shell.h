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

// bash reads its start-up files after the environment and sets a prompt of its own there,
// so it is given one more: this text, which reads the user's ~/.bashrc and then puts
// `banner` in front of whatever prompt that left.
std::string BashStartupText(std::string_view banner);

// Runs the shell in the current directory and waits until it ends. Interrupt and quit
// from the keyboard go to the shell, not to the door, while it runs. Returns the shell's
// exit status, or -1 when it could not be started.
int RunInteractiveShell(std::string_view banner);

}  // namespace polldor::platform
