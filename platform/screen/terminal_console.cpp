#include "platform/screen/terminal_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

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
void TerminalConsole::WriteLastWindow() {
  std::vector<std::string> rows;
  for (int row = screen_.WindowTop(); row <= screen_.WindowBottom(); ++row) {
    std::string text = screen_.ReadRow(row);
    std::replace(text.begin(), text.end(), '\0', ' ');
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(std::move(text));
  }
  const auto filled = [](const std::string& r) { return !r.empty(); };
  const auto first = std::find_if(rows.begin(), rows.end(), filled);
  const auto last = std::find_if(rows.rbegin(), rows.rend(), filled).base();
  FdConsoleOutput out(STDOUT_FILENO);
  for (auto it = first; it < last; ++it)
    out.WriteLine(*it);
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
