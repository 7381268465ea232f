#include "platform/screen/local_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

// The transcript, appended to; it holds what callers typed, so it is the sysop's alone.
std::unique_ptr<ConsoleOutput> OpenTranscript(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    FdConsoleOutput(STDERR_FILENO)
        .WriteLine("\376 TRANSCRIPT: cannot open " + path + ": " + std::strerror(errno));
    return nullptr;
  }
  auto out = std::make_unique<FdConsoleOutput>(fd, true);
  char when[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  }
  out->WriteLine("\376 Transcript of " + std::string(when) + ", process " +
                 std::to_string(::getpid()));
  return out;
}

std::unique_ptr<LocalConsole> Headless(const ConsoleChoice& choice) {
  std::unique_ptr<ConsoleOutput> out;
  if (!choice.transcript.empty()) out = OpenTranscript(choice.transcript);
  if (!out && !choice.callerOnStdio) out = std::make_unique<FdConsoleOutput>(STDOUT_FILENO);
  FdConsoleOutput errors(STDERR_FILENO);
  std::unique_ptr<Keyboard> keys = KeysFromEnvironment(errors);
  return std::make_unique<HeadlessConsole>(std::move(keys), std::move(out), nullptr,
                                           Env("POLLDOR_SCREEN"), choice.callerOnStdio);
}

}  // namespace

std::unique_ptr<LocalConsole> LocalConsole::Create(const ConsoleChoice& choice) {
  // Whatever the environment asks, the caller's own terminal never gets the sysop's screen.
  if (choice.callerOnStdio) return Headless(choice);
  const std::string mode = Env("POLLDOR_CONSOLE");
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
  return Headless(choice);
}

std::unique_ptr<LocalConsole> LocalConsole::CreateForTest(std::unique_ptr<Keyboard> keyboard,
                                                          std::string* tee_out) {
  return std::make_unique<HeadlessConsole>(std::move(keyboard), nullptr, tee_out, "");
}

}  // namespace polldor::platform
