#include "terminal/ansi_interpreter.h"

#include <cstring>
#include <limits>

#include "platform/base/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace polldor::terminal {
namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kBell = 7;

// The erase sequences reach this column and row of the window, whatever its size.
constexpr int kEraseRight = 80;
constexpr int kEraseBottom = 25;

// ANSI colour number to PC colour number.
constexpr std::array<std::uint8_t, 8> kPcColour{0, 4, 2, 6, 1, 5, 3, 7};

bool IsTextSpecial(std::uint8_t c) {
  return c == kEsc || c == kFormFeed || c == kBell;
}

// The final characters of the sequences that are carried out (every other one is written
// out as text).
bool IsCarriedOutFinal(std::uint8_t c) {
  switch (c) {
    case 'H':
    case 'f':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'J':
    case 'K':
    case 'h':
    case 'l':
    case 'm':
    case 's':
    case 'u':
      return true;
    default:
      return false;
  }
}

std::uint8_t SwapNibbles(std::uint8_t a) {
  return static_cast<std::uint8_t>((a << 4) | (a >> 4));
}

}  // namespace

AnsiInterpreter::AnsiInterpreter(platform::Screen& screen)
    : screen_(screen),
      clear_([&screen] { screen.ClrScr(); }),
      bell_([&screen] { screen.Sound(220, 200); }) {}

void AnsiInterpreter::Reset() {
  raw_.size = 0;
  index_ = 1;
  for (Held<kParamDigits>& p : params_)
    p.size = 0;
  state_ = State::kText;
}

void AnsiInterpreter::WriteText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (state_ == State::kText) {
      // Outside a sequence, what is neither ESC, FF nor BEL goes to the screen in one piece.
      const char* const end = text.data() + text.size();
      const char* at = text.data() + i;
      for (;;) {
        at = platform::FindByteBelow(at, end, kEsc + 1);
        if (at == end || IsTextSpecial(static_cast<std::uint8_t>(*at))) break;
        ++at;
      }
      const auto next = static_cast<std::size_t>(at - text.data());
      if (next > i) {
        screen_.WriteText(text.substr(i, next - i));
        i = next;
        continue;
      }
    }
    if (state_ == State::kText && static_cast<std::uint8_t>(text[i]) == kEsc) {
      if (const std::size_t taken = TakeRememberedRendition(text.substr(i)); taken > 0) {
        i += taken;
        continue;
      }
      if (const std::size_t taken = TakeWholeSequence(text.substr(i)); taken > 0) {
        i += taken;
        continue;
      }
    }
    WriteChar(static_cast<std::uint8_t>(text[i++]));
  }
}

// The colour changes and cursor moves of ANSI art, whole in the text, in one step; anything
// else (a sequence cut by the end of the text, one the reader gives up on or writes out as
// text) is left to WriteChar. The numbers are read as they pass, under WriteChar's limits.
std::size_t AnsiInterpreter::TakeWholeSequence(std::string_view text) {
  if (text.size() < 3 || text[1] != '[') return 0;
  // The number being read stays in a register; values_ is only read by Execute, so one
  // given up on may leave it half written.
  values_.fill(kNoParam);
  std::size_t index = 0;
  int value = kNoParam;
  std::size_t digits = 0;
  bool after_semicolon = false;
  for (std::size_t k = 2; k < text.size(); ++k) {
    const char c = text[k];
    if (c >= '0' && c <= '9') {
      if (digits == kParamDigits) return 0;
      value = (value == kNoParam ? 0 : value * 10) + (c - '0');
      ++digits;
      after_semicolon = false;
    } else if (c == ';') {
      if (after_semicolon || index + 1 == kParamCount) return 0;
      values_[index++] = value;
      value = kNoParam;
      digits = 0;
      after_semicolon = true;
    } else if (IsCarriedOutFinal(static_cast<std::uint8_t>(c))) {
      values_[index] = value;
      const Rendition before = CurrentRendition();
      Execute(static_cast<std::uint8_t>(c), index + 1);
      if (c == 'm') Remember(text.substr(0, k + 1), before);
      return k + 1;
    } else {
      return 0;
    }
  }
  return 0;
}

void AnsiInterpreter::Remember(std::string_view sequence, const Rendition& before) {
  RememberedRendition& r = renditions_[next_rendition_];
  if (sequence.size() > r.bytes.size()) return;
  next_rendition_ = (next_rendition_ + 1) % renditions_.size();
  r.bytes.fill(0);
  std::memcpy(r.bytes.data(), sequence.data(), sequence.size());
  r.size = sequence.size();
  r.mask = (std::uint32_t{1} << sequence.size()) - 1;
  // A first parameter of 0 (or one taken for 0) resets the rendition first.
  r.from_any = Param(0, 0) == 0;
  r.before = before;
  r.after = CurrentRendition();
}

std::size_t AnsiInterpreter::TakeRememberedRendition(std::string_view text) {
  const Rendition now = CurrentRendition();
#if defined(__SSE2__)
  const bool whole = text.size() >= 16;
  const __m128i start =
      whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data())) : __m128i{};
#endif
  for (const RememberedRendition& r : renditions_) {
    if (r.mask == 0 || (!r.from_any && r.before != now) || r.size > text.size()) continue;
#if defined(__SSE2__)
    if (whole) {
      const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(r.bytes.data()));
      const auto same = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(start, bytes)));
      if ((same & r.mask) != r.mask) continue;
    } else if (std::memcmp(r.bytes.data(), text.data(), r.size) != 0) {
      continue;
    }
#else
    if (std::memcmp(r.bytes.data(), text.data(), r.size) != 0) continue;
#endif
    screen_.SetAttr(r.after.attr);
    bold_ = r.after.bold;
    reverse_ = r.after.reverse;
    return r.size;
  }
  return 0;
}

void AnsiInterpreter::WriteChar(std::uint8_t c) {
  raw_.Add(static_cast<char>(c));
  switch (state_) {
    case State::kText:
      if (c == kEsc) {
        state_ = State::kEscape;
        return;
      }
      if (c == kFormFeed) {
        clear_();
      } else if (c == kBell) {
        bell_();
      } else {
        screen_.WriteChar(c);
      }
      raw_.size = 0;
      return;
    case State::kEscape:
      if (c == '[') {
        state_ = State::kBracket;
      } else {
        Flush();
      }
      return;
    case State::kBracket:
    case State::kSemicolon:
    case State::kNumber:
      if (c >= '0' && c <= '9') {
        params_[index_ - 1].Add(static_cast<char>(c));
        state_ = State::kNumber;
      } else if (c == '=') {
        // private-mode marker of ESC[=7h and the like: no meaning here
      } else if (c == ';') {
        if (state_ == State::kSemicolon) {
          Flush();  // an empty parameter between two ';' is not taken
        } else {
          state_ = State::kSemicolon;
          if (++index_ > kParamCount) Flush();
        }
      } else {
        for (std::size_t i = 0; i < kParamCount; ++i)
          values_[i] = DigitsValue(params_[i].view());
        Execute(c, index_);
        Reset();
      }
      return;
  }
}

void AnsiInterpreter::Flush() {
  for (char c : raw_.view())
    screen_.WriteChar(static_cast<std::uint8_t>(c));
  Reset();
}

void AnsiInterpreter::WriteRawAsText() {
  for (char ch : raw_.view()) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (c == kFormFeed) {
      clear_();
    } else if (c == kBell) {
      bell_();
    } else {
      screen_.WriteChar(c);
    }
  }
}

int AnsiInterpreter::DigitsValue(std::string_view digits) {
  if (digits.empty()) return kNoParam;
  int value = 0;
  for (char d : digits)
    value = value * 10 + (d - '0');
  return value;
}

int AnsiInterpreter::Param(std::size_t i, int dflt) const {
  // Only digits are stored, so the text is a number unless empty or beyond 16 bits.
  const int value = values_[i];
  return value != kNoParam && value <= std::numeric_limits<std::int16_t>::max() ? value : dflt;
}

void AnsiInterpreter::MoveCursor(int col, int row) {
  // Below 1 is held at 1; beyond the window's edge the screen leaves the cursor alone.
  screen_.GotoXY(col < 1 ? 1 : col, row < 1 ? 1 : row);
}

void AnsiInterpreter::Execute(std::uint8_t final_char, std::size_t count) {
  const int x = screen_.WhereX();
  const int y = screen_.WhereY();
  switch (final_char) {
    case 'H':  // CUP - Cursor Position
    case 'f':  // HVP - Horizontal and Vertical Position
      MoveCursor(Param(1, 1), Param(0, 1));
      break;
    case 'A':  // CUU - Cursor Up
      MoveCursor(x, y - Param(0, 1));
      break;
    case 'B':  // CUD - Cursor Down
      MoveCursor(x, y + Param(0, 1));
      break;
    case 'C':  // CUF - Cursor Forward
      MoveCursor(x + Param(0, 1), y);
      break;
    case 'D':  // CUB - Cursor Back
      MoveCursor(x - Param(0, 1), y);
      break;
    case 'J':  // ED - Erase in Display
      switch (Param(0, 0)) {
        case 0:
          EraseRegion(x, y, kEraseRight, kEraseBottom);
          break;
        case 1:
          EraseRegion(1, 1, x, y);
          break;
        case 2:
          clear_();
          break;
        default:
          break;
      }
      break;
    case 'K':  // EL - Erase in Line; the cursor stays where it was, as on the caller's screen
      switch (Param(0, 0)) {
        case 0:
          screen_.ClrEol();
          break;
        case 1:
          EraseColumns(1, x);
          break;
        case 2:
          EraseColumns(1, kEraseRight);
          break;
        default:
          break;
      }
      screen_.GotoXY(x, y);
      break;
    case 'h':  // SM - Set Mode
    case 'l':  // RM - Reset Mode
      break;
    case 'm':  // SGR - Select Graphic Rendition
      SelectGraphicRendition(count);
      break;
    case 's':  // SCP - Save Cursor Position
      saved_col_ = x;
      saved_row_ = y;
      break;
    case 'u':  // RCP - Restore Cursor Position
      screen_.GotoXY(saved_col_, saved_row_);
      break;
    default:
      WriteRawAsText();
      break;
  }
}

void AnsiInterpreter::SelectGraphicRendition(std::size_t count) {
  std::uint8_t attr = screen_.Attr();
  bool bold = bold_;
  bool reverse = reverse_;
  for (std::size_t i = 0; i < count; ++i) {
    const int p = Param(i, 0);
    if (reverse) attr = SwapNibbles(attr);
    const auto fg = static_cast<std::uint8_t>(attr & 0x0F);
    const auto bg = static_cast<std::uint8_t>(attr & 0xF0);
    if (p == 0) {
      attr = 0x07;
      bold = false;
      reverse = false;
    } else if (p == 1 || p == 4) {
      bold = true;
    } else if (p == 5) {
      attr |= 0x80;
    } else if (p == 7) {
      reverse = true;
    } else if (p == 8) {
      attr = 0x00;
    } else if (p == 27) {
      reverse = false;
    } else if (p >= 30 && p <= 37) {
      attr = static_cast<std::uint8_t>(bg | kPcColour[static_cast<std::size_t>(p - 30)]);
    } else if (p >= 40 && p <= 47) {
      attr = static_cast<std::uint8_t>(fg | kPcColour[static_cast<std::size_t>(p - 40)] << 4);
    }
    if (reverse) attr = SwapNibbles(attr);
    if (bold) attr |= 0x08;
  }
  bold_ = bold;
  reverse_ = reverse;
  screen_.SetAttr(attr);
}

void AnsiInterpreter::EraseColumns(int from, int to) {
  screen_.GotoXY(from, screen_.WhereY());
  if (to == kEraseRight) {
    screen_.ClrEol();
    return;
  }
  for (int c = from; c <= to; ++c)
    screen_.WriteChar(' ');
}

void AnsiInterpreter::EraseRegion(int x1, int y1, int x2, int y2) {
  const int x = screen_.WhereX();
  const int y = screen_.WhereY();
  // Rows outside the window cannot be reached, so the erasing stays inside it.
  screen_.GotoXY(x1, y1);
  if (y1 == y2) {
    EraseColumns(x1, x2);
  } else {
    EraseColumns(x1, kEraseRight);
    for (int row = y1 + 1; row < y2; ++row) {
      screen_.GotoXY(1, row);
      EraseColumns(1, kEraseRight);
    }
    screen_.GotoXY(1, y2);
    EraseColumns(1, x2);
  }
  screen_.GotoXY(x, y);
}

}  // namespace polldor::terminal
