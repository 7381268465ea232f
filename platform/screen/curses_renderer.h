#pragma once
// Draws the emulated screen on the sysop's terminal with ncursesw. Only cells that changed
// since the last draw are sent. Keys are not read through curses: the terminal's input
// descriptor is left to the keyboard.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/cell_style.h"
#include "platform/screen/screen.h"

namespace polldor::platform {

class CursesRenderer {
 public:
  CursesRenderer() = default;
  ~CursesRenderer() { Stop(); }
  CursesRenderer(const CursesRenderer&) = delete;
  CursesRenderer& operator=(const CursesRenderer&) = delete;

  // Takes over the terminal on standard output; keys come from `in_fd`. False (and
  // `error`) when the terminal cannot be driven. Saves the terminal's modes and installs
  // the emergency restore for fatal signals.
  [[nodiscard]] bool Start(int in_fd, std::string* error);
  bool active() const { return active_ && !suspended_; }
  // The terminal takes UTF-8 (else ASCII and its line-drawing set).
  bool utf8() const { return utf8_; }

  void Draw(const Screen& screen);
  void Beep();

  // Gives the terminal back as it was found (for a child program), then takes it again
  // and draws everything anew.
  void Suspend();
  void Resume();

  // Puts the terminal back as it was found. Safe to call more than once.
  void Stop();

 private:
  void InitColors();
  void PutCell(int col, int row, const Cell& cell);
  bool CheckResize();
  // A stop asked for by SIGTSTP: the terminal given back, the door stopped, and on SIGCONT
  // the screen drawn anew.
  void StopForJobControl();
  void GiveBackStopSignal();

  bool active_ = false;
  bool suspended_ = false;
  bool utf8_ = true;
  bool full_redraw_ = true;
  ColorMode mode_ = ColorMode::kMono;
  void* screen_ = nullptr;   // SCREEN*
  void* in_file_ = nullptr;  // FILE* for curses' input side
  int out_fd_ = -1;
  int rows_ = 0, cols_ = 0;
  std::vector<Cell> shown_;
  int shown_col_ = 0, shown_row_ = 0;
  std::uint64_t shown_generation_ = 0;
  std::array<std::uint64_t, Screen::kHeight> shown_rows_{};  // row generations drawn
};

}  // namespace polldor::platform
