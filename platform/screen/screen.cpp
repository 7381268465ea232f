#include "platform/screen/screen.h"

#include <algorithm>

namespace polldor::platform {
namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kBs = 8;
constexpr std::uint8_t kBel = 7;

// The BIOS teletype beep.
constexpr int kBellHz = 800;
constexpr int kBellMs = 200;

bool OnScreen(int col, int row) {
  return col >= 1 && col <= Screen::kWidth && row >= 1 && row <= Screen::kHeight;
}

}  // namespace

Screen::Screen() = default;

void Screen::SetWindow(int left, int top, int right, int bottom) {
  // An impossible window is ignored, as the screen unit did.
  if (!OnScreen(left, top) || !OnScreen(right, bottom) || left > right || top > bottom) return;
  win_left_ = left;
  win_top_ = top;
  win_right_ = right;
  win_bottom_ = bottom;
  cursor_col_ = left;
  cursor_row_ = top;
  Touch();
}

void Screen::GotoXY(int col, int row) {
  if (col < 1 || row < 1 || col > WindowWidth() || row > WindowHeight()) return;
  cursor_col_ = win_left_ + col - 1;
  cursor_row_ = win_top_ + row - 1;
  Touch();
}

void Screen::SetCursorAbsolute(int col, int row) {
  // Writes must land inside the window, so a position outside it is pulled to its edge.
  cursor_col_ = std::clamp(col, win_left_, win_right_);
  cursor_row_ = std::clamp(row, win_top_, win_bottom_);
  Touch();
}

void Screen::WriteChar(std::uint8_t c) {
  switch (c) {
    case kCr:
      cursor_col_ = win_left_;
      break;
    case kLf:
      NewLine();
      break;
    case kBs:
      if (cursor_col_ > win_left_) --cursor_col_;
      break;
    case kBel:
      Sound(kBellHz, kBellMs);
      return;
    default:
      CellAt(cursor_col_, cursor_row_) = Cell{c, attr_};
      if (++cursor_col_ > win_right_) {
        cursor_col_ = win_left_;
        NewLine();
      }
      break;
  }
  Touch();
}

void Screen::WriteText(std::string_view text) {
  for (char c : text)
    WriteChar(static_cast<std::uint8_t>(c));
}

void Screen::ClrEol() {
  for (int col = cursor_col_; col <= win_right_; ++col)
    CellAt(col, cursor_row_) = Cell{' ', attr_};
  Touch();
}

void Screen::ClrScr() {
  for (int row = win_top_; row <= win_bottom_; ++row) {
    for (int col = win_left_; col <= win_right_; ++col)
      CellAt(col, row) = Cell{' ', attr_};
  }
  cursor_col_ = win_left_;
  cursor_row_ = win_top_;
  Touch();
}

void Screen::DirectWrite(int col, int row, std::string_view text, std::uint8_t attr) {
  if (row < 1 || row > kHeight) return;
  for (char c : text) {
    if (col > kWidth) break;
    if (col >= 1) CellAt(col, row) = Cell{static_cast<std::uint8_t>(c), attr};
    ++col;
  }
  Touch();
}

void Screen::DirectWriteKeepAttr(int col, int row, std::string_view text) {
  if (row < 1 || row > kHeight) return;
  for (char c : text) {
    if (col > kWidth) break;
    if (col >= 1) CellAt(col, row).ch = static_cast<std::uint8_t>(c);
    ++col;
  }
  Touch();
}

Cell Screen::At(int col, int row) const {
  if (!OnScreen(col, row)) return Cell{};
  return cells_[static_cast<std::size_t>((row - 1) * kWidth + col - 1)];
}

std::string Screen::ReadRow(int row) const {
  std::string out;
  if (row < 1 || row > kHeight) return out;
  out.reserve(kWidth);
  for (int col = 1; col <= kWidth; ++col)
    out += static_cast<char>(At(col, row).ch);
  return out;
}

ScreenImage Screen::Save() const {
  ScreenImage image;
  image.cells.assign(cells_.begin(), cells_.end());
  image.cursorCol = cursor_col_;
  image.cursorRow = cursor_row_;
  image.winLeft = win_left_;
  image.winTop = win_top_;
  image.winRight = win_right_;
  image.winBottom = win_bottom_;
  image.attr = attr_;
  return image;
}

void Screen::Restore(const ScreenImage& image) {
  // An image of another size (or an empty one) restores only what it holds.
  const std::size_t n = std::min(image.cells.size(), cells_.size());
  std::copy_n(image.cells.begin(), n, cells_.begin());
  SetWindow(image.winLeft, image.winTop, image.winRight, image.winBottom);
  SetCursorAbsolute(image.cursorCol, image.cursorRow);
  attr_ = image.attr;
  Touch();
}

void Screen::Sound(int hz, int ms) {
  if (sound_) sound_(hz, ms);
}

std::string Screen::DumpText() const {
  std::string out;
  out.reserve(kWidth * kHeight + kHeight);
  for (int row = 1; row <= kHeight; ++row) {
    std::string line = ReadRow(row);
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
  return out;
}

void Screen::ScrollWindowUp() {
  // One block move per row: a display file scrolls the window once a line.
  const auto width = static_cast<std::size_t>(win_right_ - win_left_ + 1);
  for (int row = win_top_; row < win_bottom_; ++row)
    std::copy_n(&CellAt(win_left_, row + 1), width, &CellAt(win_left_, row));
  std::fill_n(&CellAt(win_left_, win_bottom_), width, Cell{' ', attr_});
}

void Screen::NewLine() {
  if (cursor_row_ < win_bottom_) {
    ++cursor_row_;
  } else {
    ScrollWindowUp();
  }
}

}  // namespace polldor::platform
