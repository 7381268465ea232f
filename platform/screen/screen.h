#pragma once
// The emulated PC text screen: 80 x 25 cells of a code-page-437 character and a text
// attribute, with a cursor and a console window, as the BIOS and the screen unit gave them.
// Every console write of the program lands here; renderers only read it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace polldor::platform {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A copy of the whole screen, cursor and window included.
struct ScreenImage {
  std::vector<Cell> cells;
  int cursorCol = 1, cursorRow = 1;
  int winLeft = 1, winTop = 1, winRight = 80, winBottom = 25;
  std::uint8_t attr = 0x07;
};

class Screen {
 public:
  static constexpr int kWidth = 80;
  static constexpr int kHeight = 25;

  Screen();

  // Console window, absolute 1-based coordinates, inclusive. The cursor moves to the
  // window's top-left corner, as the screen unit's Window did.
  void SetWindow(int left, int top, int right, int bottom);
  int WindowLeft() const { return win_left_; }
  int WindowTop() const { return win_top_; }
  int WindowRight() const { return win_right_; }
  int WindowBottom() const { return win_bottom_; }
  int WindowWidth() const { return win_right_ - win_left_ + 1; }
  int WindowHeight() const { return win_bottom_ - win_top_ + 1; }

  // Cursor inside the window (1-based); a position outside the window is ignored.
  void GotoXY(int col, int row);
  int WhereX() const { return cursor_col_ - win_left_ + 1; }
  int WhereY() const { return cursor_row_ - win_top_ + 1; }
  // Cursor on the whole screen (1-based).
  int CursorColumn() const { return cursor_col_; }
  int CursorRow() const { return cursor_row_; }
  // A position outside the window is pulled to the window's nearest edge, so that writes
  // always land inside it.
  void SetCursorAbsolute(int col, int row);

  void SetAttr(std::uint8_t attr) { attr_ = attr; }
  std::uint8_t Attr() const { return attr_; }

  // Writes at the cursor with the current attribute: CR to column 1, LF down one row
  // (scrolling the window at its bottom), BS left one column (not past column 1),
  // BEL sounds the bell hook; other characters are stored and the cursor advances,
  // wrapping at the window's right edge and scrolling at its bottom.
  void WriteChar(std::uint8_t c);
  void WriteText(std::string_view text);
  // WriteText for a text its caller has already scanned: it holds none of the characters
  // WriteChar carries out (CR, LF, BS, BEL), so every character is stored.
  void WriteStored(std::string_view text);
  // Clears from the cursor to the window's right edge with the current attribute.
  void ClrEol();
  // Clears the window with the current attribute; cursor to its top-left corner.
  void ClrScr();

  // Straight into screen memory: the cursor does not move and nothing scrolls; text that
  // runs past column 80 is cut.
  void DirectWrite(int col, int row, std::string_view text, std::uint8_t attr);
  // The same, keeping the attributes already in the cells.
  void DirectWriteKeepAttr(int col, int row, std::string_view text);

  Cell At(int col, int row) const {
    if (col < 1 || col > kWidth || row < 1 || row > kHeight) return Cell{};
    return cells_[Index(col, row)];
  }
  // The 80 characters of a row.
  std::string ReadRow(int row) const;

  ScreenImage Save() const;
  void Restore(const ScreenImage& image);

  // Sound: the PC speaker. The hook gets frequency and duration; the default does nothing.
  void Sound(int hz, int ms);
  void SetSoundHook(std::function<void(int hz, int ms)> hook) { sound_ = std::move(hook); }

  // 25 lines of code-page-437 bytes, trailing blanks cut, each ended by a line feed.
  std::string DumpText() const;

  // Goes up by one on every change, so renderers can tell whether to redraw.
  std::uint64_t Generation() const { return generation_; }
  // The generation at which a cell of the row (1 to 25) last changed, so a renderer need
  // look only at the rows that did.
  std::uint64_t RowGeneration(int row) const {
    const std::uint64_t own = row_generation_[static_cast<std::size_t>(row - 1)];
    return row >= span_top_ && row <= span_bottom_ && span_generation_ > own ? span_generation_
                                                                             : own;
  }

 private:
  std::size_t Index(int col, int row) const {
    return static_cast<std::size_t>(row_of_[static_cast<std::size_t>(row - 1)]) * kWidth +
           static_cast<std::size_t>(col - 1);
  }
  Cell& CellAt(int col, int row) { return cells_[Index(col, row)]; }
  void ScrollWindowUp();
  void NewLine();
  void Touch() { ++generation_; }
  void RowsChanged(int first, int last);

  std::array<Cell, kWidth * kHeight> cells_{};
  // Where each screen row lies in `cells_`: scrolling a full-width window turns this table
  // instead of moving the rows.
  std::array<std::uint8_t, kHeight> row_of_ = [] {
    std::array<std::uint8_t, kHeight> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i)
      rows[i] = static_cast<std::uint8_t>(i);
    return rows;
  }();
  int cursor_col_ = 1, cursor_row_ = 1;
  int win_left_ = 1, win_top_ = 1, win_right_ = kWidth, win_bottom_ = kHeight;
  std::uint8_t attr_ = 0x07;
  std::function<void(int, int)> sound_;
  std::uint64_t generation_ = 0;
  std::array<std::uint64_t, kHeight> row_generation_{};
  // A change of several rows at once (a scroll, once a line of a display) is stamped on
  // their span alone; the span's rows take its generation when another span replaces it.
  int span_top_ = 1, span_bottom_ = 0;
  std::uint64_t span_generation_ = 0;
};

}  // namespace polldor::platform
