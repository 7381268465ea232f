#include "platform/screen/terminal_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/cell_style.h"
#include "platform/screen/screen_dump.h"

namespace polldor::platform {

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

void TerminalConsole::WriteLine(std::string_view text) {
  screen_.WriteText(text);
  screen_.WriteText("\r\n");
}

// The door's screen goes when the terminal is given back; what its console window showed
// last stays on the terminal as plain text, the way a DOS door's screen stayed after it.
// So a start-up failure, a script that was not found or the exit messages can still be read.
// The window holds what the caller typed in chat too, so it goes out as drawn, glyph by
// glyph: an escape sequence in it must not retitle the terminal or make it answer.
void TerminalConsole::WriteLastWindow() {
  std::vector<std::string> rows;
  for (int row = screen_.WindowTop(); row <= screen_.WindowBottom(); ++row) {
    std::string cells = screen_.ReadRow(row);
    std::replace(cells.begin(), cells.end(), '\0', ' ');
    cells.erase(cells.find_last_not_of(' ') + 1);
    rows.push_back(std::move(cells));
  }
  const auto filled = [](const std::string& r) { return !r.empty(); };
  const auto first = std::find_if(rows.begin(), rows.end(), filled);
  const auto last = std::find_if(rows.rbegin(), rows.rend(), filled).base();
  std::string text;
  for (auto it = first; it < last; ++it) {
    text += DrawnText(*it, renderer_.utf8());
    text += '\n';
  }
  std::string_view left = text;
  while (!left.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; nothing to leave on it
    left.remove_prefix(static_cast<std::size_t>(n));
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
  WriteLastWindow();
  if (!dump_path_.empty()) {
    [[maybe_unused]] const bool written = WriteScreenDump(screen_, dump_path_);
  }
}

}  // namespace polldor::platform
