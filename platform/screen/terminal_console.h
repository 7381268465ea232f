#pragma once
// The console on the sysop's terminal: the emulated screen drawn by curses, keys read raw
// from the terminal and decoded.

#include <memory>
#include <string>

#include "platform/base/hot.h"
#include "platform/screen/curses_renderer.h"
#include "platform/screen/fd_keyboard.h"
#include "platform/screen/local_console.h"

namespace polldor::platform {

class TerminalConsole final : public LocalConsole {
 public:
  // nullptr (and `error`) when standard output cannot be driven as a terminal.
  static std::unique_ptr<TerminalConsole> Open(std::string dump_path, std::string* error);
  ~TerminalConsole() override { Shutdown(); }

  POLLDOR_HOT Screen& screen() override { return screen_; }
  POLLDOR_HOT Keyboard& keyboard() override { return *keyboard_; }
  bool headless() const override { return false; }

  void Write(std::string_view text) override { screen_.WriteText(text); }
  void WriteLine(std::string_view text) override;
  // The conversation is on the screen already.
  void Tee(std::string_view) override {}
  void Present() override { renderer_.Draw(screen_); }
  void Suspend() override;
  void Resume() override;
  void Shutdown() override;

 private:
  explicit TerminalConsole(std::string dump_path) : dump_path_(std::move(dump_path)) {}
  void WriteLastWindow();

  Screen screen_;
  CursesRenderer renderer_;
  std::unique_ptr<FdKeyboard> keyboard_;
  std::string dump_path_;
  bool shut_down_ = false;
};

}  // namespace polldor::platform
