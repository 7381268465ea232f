/*
 * Picks the sysop's console from the environment and builds it. Create settles the forced headless
 * case first, then asks POLLDOR_CONSOLE, then whether standard output is a terminal. A renderer
 * that fails to open is not fatal: the reason goes to standard error and control falls through to
 * the headless console.
 */
#include "platform/screen/local_console.h"

#include <unistd.h>

#include <strings.h>
#include <cstdlib>

#include "platform/screen/fd_keyboard.h"
#include "platform/screen/headless_console.h"
#include "platform/screen/terminal_console.h"

namespace polldor::platform {
namespace {

// An unset variable and an empty one come out alike, so callers need only test for empty.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Local keys of the headless console: the file or FIFO named by POLLDOR_KEYS.
std::unique_ptr<Keyboard> KeysFromEnvironment(ConsoleOutput& report) {
  const std::string path = Env("POLLDOR_KEYS");
  if (path.empty()) return nullptr;
  std::string error;
  std::unique_ptr<FdKeyboard> kb = FdKeyboard::Open(path, &error);
  if (!kb) report.WriteLine("\376 POLLDOR_KEYS: cannot open " + path + ": " + error);
  return kb;
}

std::unique_ptr<LocalConsole> Headless(int fd, bool caller_on_stdio = false) {
  auto out = std::make_unique<FdConsoleOutput>(fd);
  // The output has to exist before the keys are opened, since a failure to open them is reported
  // on it; without keys the console is still built.
  std::unique_ptr<Keyboard> keys = KeysFromEnvironment(*out);
  return std::make_unique<HeadlessConsole>(std::move(keys), std::move(out), nullptr,
                                           Env("POLLDOR_SCREEN"), caller_on_stdio);
}

}  // namespace

std::unique_ptr<LocalConsole> LocalConsole::Create(bool force_headless_to_stderr) {
  if (force_headless_to_stderr) return Headless(STDERR_FILENO, true);
  const std::string mode = Env("POLLDOR_CONSOLE");
  // A value that is neither word, the empty one included, leaves the choice to isatty; TTY in any
  // case takes the renderer even with output redirected.
  const bool want_tty = strcasecmp(mode.c_str(), "tty") == 0 ||
                        (strcasecmp(mode.c_str(), "headless") != 0 && isatty(STDOUT_FILENO) == 1);
  if (want_tty) {
    std::string error;
    if (std::unique_ptr<TerminalConsole> tty =
            TerminalConsole::Open(Env("POLLDOR_SCREEN"), &error)) {
      return tty;
    }
    FdConsoleOutput(STDERR_FILENO)
        .WriteLine("\376 No terminal console (" + error + "); going on headless");
  }
  return Headless(STDOUT_FILENO);
}

std::unique_ptr<LocalConsole> LocalConsole::CreateForTest(std::unique_ptr<Keyboard> keyboard,
                                                          std::string* tee_out) {
  return std::make_unique<HeadlessConsole>(std::move(keyboard), nullptr, tee_out, "");
}

}  // namespace polldor::platform
