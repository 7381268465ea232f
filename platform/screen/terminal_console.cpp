#include "platform/screen/terminal_console.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/screen/screen_dump.h"

namespace polldor::platform {

namespace {

// Enough for every message of an ordinary run; a script that reports without end keeps
// only its last ones.
constexpr std::size_t kKeptLines = 100;

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::Open(std::string dump_path, std::string* error) {
  std::unique_ptr<TerminalConsole> console(new TerminalConsole(std::move(dump_path)));
  // Keys come from the terminal the door was started in, even with standard input
  // redirected.
  int in_fd = STDIN_FILENO;
  bool owns = false;
  if (isatty(in_fd) != 1) {
    in_fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
    owns = in_fd >= 0;
  }
  console->keyboard_ = std::make_unique<FdKeyboard>(in_fd, FdKeyboard::Source::kTerminal, owns);
  if (!console->renderer_.Start(in_fd, error)) {
    console->shut_down_ = true;
    return nullptr;
  }
  console->screen_.SetSoundHook([r = &console->renderer_](int, int) { r->Beep(); });
  console->Present();
  return console;
}

void TerminalConsole::Write(std::string_view text) {
  screen_.WriteText(text);
  Keep(text);
}

void TerminalConsole::WriteLine(std::string_view text) {
  screen_.WriteText(text);
  screen_.WriteText("\r\n");
  Keep(text);
  Keep("\n");
}

void TerminalConsole::Keep(std::string_view text) {
  for (const char c : text) {
    if (c == '\r') continue;
    if (c != '\n') {
      kept_partial_ += c;
      continue;
    }
    kept_.push_back(std::move(kept_partial_));
    kept_partial_.clear();
    if (kept_.size() > kKeptLines) kept_.pop_front();
  }
}

void TerminalConsole::Suspend() {
  Present();
  renderer_.Suspend();
}

void TerminalConsole::Resume() {
  renderer_.Resume();
  // Whatever the child left half-typed is not the sysop's key for the door.
  keyboard_->Reset();
  Present();
}

void TerminalConsole::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  renderer_.Stop();
  FdConsoleOutput out(STDOUT_FILENO);
  for (const std::string& line : kept_)
    out.WriteLine(line);
  if (!kept_partial_.empty()) out.WriteLine(kept_partial_);
  if (!dump_path_.empty()) {
    [[maybe_unused]] const bool written = WriteScreenDump(screen_, dump_path_);
  }
}

}  // namespace polldor::platform
