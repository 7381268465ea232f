#include "platform/screen/screen.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/base/byte_scan.h"
#include "platform/base/hot.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace polldor::platform {
namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kBs = 8;
constexpr std::uint8_t kBel = 7;

// The BIOS teletype beep.
constexpr int kBellHz = 800;
constexpr int kBellMs = 200;

// The characters WriteChar carries out instead of storing.
bool IsTeletypeControl(std::uint8_t c) {
  // The range test comes first: shifting a 32-bit one by 32 or more places is undefined.
  return c <= kCr && ((1u << c) & ((1u << kCr) | (1u << kLf) | (1u << kBs) | (1u << kBel))) != 0;
}

// StoreRun and FillCells write cells as raw bytes, so the character must come first, the attribute
// second, with no padding.
static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0 && std::is_trivially_copyable_v<Cell>);

// Stores four cells at a time where the character is the low byte of a cell in memory.
constexpr bool kFourCellsAStep = std::endian::native == std::endian::little;

std::uint64_t FourCells(std::uint8_t ch, std::uint8_t attr) {
  // The multiplication repeats one 16-bit cell in four lanes: character 0x41 with attribute 0x07
  // gives 0x0741074107410741.
  return 0x0001000100010001ULL * (static_cast<std::uint64_t>(attr) << 8 | ch);
}

// A display file's line is one run; its characters go into the cells sixteen (or four) a step.
void StoreRun(Cell* cells, const char* text, std::size_t n, std::uint8_t attr) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Each character next to the attribute: the low byte of its cell.
  const __m128i attr16 = _mm_set1_epi8(static_cast<char>(attr));
  for (; i + 16 <= n; i += 16) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    // Interleaving turns the low eight characters into the first eight cells and the high eight
    // into the next eight.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), _mm_unpacklo_epi8(chars, attr16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i + 8), _mm_unpackhi_epi8(chars, attr16));
  }
#endif
  if constexpr (kFourCellsAStep) {
    const std::uint64_t attrs = FourCells(0, attr);
    for (; i + 4 <= n; i += 4) {
      std::uint32_t four = 0;
      std::memcpy(&four, text + i, sizeof four);
      // Each character moves to the low byte of its cell, the attribute fills the high ones.
      std::uint64_t x = four;
      // The bytes ABCD load as 0x44434241; this step spreads them to 0x0000444300004241 and the
      // next to 0x0044004300420041.
      x = (x | x << 16) & 0x0000FFFF0000FFFFULL;
      x = (x | x << 8) & 0x00FF00FF00FF00FFULL;
      x |= attrs;
      std::memcpy(static_cast<void*>(cells + i), &x, sizeof x);
    }
  }
  for (; i < n; ++i)
    cells[i] = Cell{static_cast<std::uint8_t>(text[i]), attr};
}

void FillCells(Cell* cells, std::size_t n, Cell value) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i eight = _mm_set1_epi16(static_cast<short>(value.attr << 8 | value.ch));
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), eight);
#endif
  if constexpr (kFourCellsAStep) {
    const std::uint64_t four = FourCells(value.ch, value.attr);
    for (; i + 4 <= n; i += 4)
      std::memcpy(static_cast<void*>(cells + i), &four, sizeof four);
  }
  for (; i < n; ++i)
    cells[i] = value;
}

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
      // Only the cursor moves; the character stepped over stays on the screen.
      if (cursor_col_ > win_left_) --cursor_col_;
      break;
    case kBel:
      Sound(kBellHz, kBellMs);
      // Returns before Touch, because a bell changes nothing that is drawn.
      return;
    default:
      CellAt(cursor_col_, cursor_row_) = Cell{c, attr_};
      RowsChanged(cursor_row_, cursor_row_);
      // The wrap happens at once, so a character stored in the window's bottom-right cell scrolls
      // the window straight away.
      if (++cursor_col_ > win_right_) {
        cursor_col_ = win_left_;
        NewLine();
      }
      break;
  }
  Touch();
}

void Screen::WriteText(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool stored = false;
  while (p < end) {
    if (IsTeletypeControl(static_cast<std::uint8_t>(*p))) {
      WriteChar(static_cast<std::uint8_t>(*p++));
      continue;
    }
    // A run of stored characters, as far as the window's right edge, in one piece.
    const char* const limit = p + std::min<std::ptrdiff_t>(win_right_ - cursor_col_ + 1, end - p);
    // The first character is already known to be storable and the cursor is inside the window, so
    // each run takes at least one character and the loop advances.
    const char* q = p + 1;
    for (;;) {
      // The search stops at any byte below 14, but only four of those are controls; the others,
      // such as 1, are stored and the search goes on.
      q = FindByteBelow(q, limit, kCr + 1);
      if (q == limit || IsTeletypeControl(static_cast<std::uint8_t>(*q))) break;
      ++q;
    }
    StoreRun(&CellAt(cursor_col_, cursor_row_), p, static_cast<std::size_t>(q - p), attr_);
    RowsChanged(cursor_row_, cursor_row_);
    cursor_col_ += static_cast<int>(q - p);
    // With the right edge at 80 and the cursor at 79, ABCDE stores AB, the cursor reaches 81 and
    // wraps, and CDE follows on the next row.
    if (cursor_col_ > win_right_) {
      cursor_col_ = win_left_;
      NewLine();
    }
    p = q;
    stored = true;
  }
  if (stored) Touch();
}

void Screen::WriteStored(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const auto n = static_cast<std::size_t>(std::max<std::ptrdiff_t>(
        1, std::min<std::ptrdiff_t>(win_right_ - cursor_col_ + 1, end - p)));
    StoreRun(&CellAt(cursor_col_, cursor_row_), p, n, attr_);
    RowsChanged(cursor_row_, cursor_row_);
    cursor_col_ += static_cast<int>(n);
    if (cursor_col_ > win_right_) {
      cursor_col_ = win_left_;
      NewLine();
    }
    p += n;
  }
  if (!text.empty()) Touch();
}

void Screen::ClrEol() {
  FillCells(&CellAt(cursor_col_, cursor_row_),
            static_cast<std::size_t>(win_right_ - cursor_col_ + 1), Cell{' ', attr_});
  RowsChanged(cursor_row_, cursor_row_);
  Touch();
}

void Screen::ClrScr() {
  for (int row = win_top_; row <= win_bottom_; ++row)
    FillCells(&CellAt(win_left_, row), static_cast<std::size_t>(WindowWidth()), Cell{' ', attr_});
  RowsChanged(win_top_, win_bottom_);
  cursor_col_ = win_left_;
  cursor_row_ = win_top_;
  Touch();
}

void Screen::DirectWrite(int col, int row, std::string_view text, std::uint8_t attr) {
  if (row < 1 || row > kHeight) return;
  for (char c : text) {
    if (col > kWidth) break;
    // Columns left of the screen are skipped but counted: ABCD written at column -1 shows CD from
    // column 1.
    if (col >= 1) CellAt(col, row) = Cell{static_cast<std::uint8_t>(c), attr};
    ++col;
  }
  RowsChanged(row, row);
  Touch();
}

POLLDOR_HOT void Screen::DirectWriteKeepAttr(int col, int row, std::string_view text) {
  if (row < 1 || row > kHeight) return;
  for (char c : text) {
    if (col > kWidth) break;
    if (col >= 1) CellAt(col, row).ch = static_cast<std::uint8_t>(c);
    ++col;
  }
  RowsChanged(row, row);
  Touch();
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
  image.cells.reserve(cells_.size());
  for (int row = 1; row <= kHeight; ++row) {
    // Rows are copied in screen order, so the image does not depend on how row_of_ stands.
    const Cell* first = &cells_[Index(1, row)];
    image.cells.insert(image.cells.end(), first, first + kWidth);
  }
  image.cursorCol = cursor_col_;
  image.cursorRow = cursor_row_;
  image.winLeft = win_left_;
  image.winTop = win_top_;
  image.winRight = win_right_;
  image.winBottom = win_bottom_;
  image.attr = attr_;
  return image;
}

// row_of_ returns to plain order before the copy, matching the order in which Save lays out the
// rows.
void Screen::Restore(const ScreenImage& image) {
  // An image of another size (or an empty one) restores only what it holds.
  for (std::size_t i = 0; i < row_of_.size(); ++i)
    row_of_[i] = static_cast<std::uint8_t>(i);
  const std::size_t n = std::min(image.cells.size(), cells_.size());
  std::copy_n(image.cells.begin(), n, cells_.begin());
  // SetWindow homes the cursor, and the cursor is clamped to the current window, so the window
  // must come back first.
  SetWindow(image.winLeft, image.winTop, image.winRight, image.winBottom);
  SetCursorAbsolute(image.cursorCol, image.cursorRow);
  attr_ = image.attr;
  RowsChanged(1, kHeight);
  Touch();
}

// A repeated span, as in steady scrolling, updates one stamp instead of one for each row. A single
// row gets its own stamp, and RowGeneration takes the newer of the two.
POLLDOR_HOT void Screen::RowsChanged(int first, int last) {
  ++generation_;
  if (first == last) {
    row_generation_[static_cast<std::size_t>(first - 1)] = generation_;
    return;
  }
  if (first != span_top_ || last != span_bottom_) {
    for (int row = span_top_; row <= span_bottom_; ++row) {
      std::uint64_t& own = row_generation_[static_cast<std::size_t>(row - 1)];
      // The maximum keeps a later single-row change: if the span was stamped 10 and row 5 then 11,
      // row 5 stays at 11 while the span's other untouched rows take 10.
      own = std::max(own, span_generation_);
    }
    span_top_ = first;
    span_bottom_ = last;
  }
  span_generation_ = generation_;
}

void Screen::Sound(int hz, int ms) {
  if (sound_) sound_(hz, ms);
}

std::string Screen::DumpText() const {
  std::string out;
  out.reserve(kWidth * kHeight + kHeight);
  for (int row = 1; row <= kHeight; ++row) {
    std::string line = ReadRow(row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
  return out;
}

void Screen::ScrollWindowUp() {
  // A display file scrolls the window once a line.
  const auto width = static_cast<std::size_t>(win_right_ - win_left_ + 1);
  // Only a full-width window may turn the table, since a row's cells outside a narrower window
  // must stay put. For a window of rows 1 to 3, entries 0, 1, 2 become 1, 2, 0.
  if (width == kWidth) {
    // Whole rows: the window's top row becomes its bottom row, to be cleared.
    std::rotate(row_of_.begin() + (win_top_ - 1), row_of_.begin() + win_top_,
                row_of_.begin() + win_bottom_);
  } else {
    // Going from top to bottom, each row is copied up before it is itself overwritten.
    for (int row = win_top_; row < win_bottom_; ++row)
      std::memmove(&CellAt(win_left_, row), &CellAt(win_left_, row + 1), width * sizeof(Cell));
  }
  FillCells(&CellAt(win_left_, win_bottom_), width, Cell{' ', attr_});
  RowsChanged(win_top_, win_bottom_);
}

// The column is left alone, so a bare line feed goes straight down; a wrap resets the column
// before calling this.
void Screen::NewLine() {
  if (cursor_row_ < win_bottom_) {
    ++cursor_row_;
  } else {
    ScrollWindowUp();
  }
}

}  // namespace polldor::platform
