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
      // Art's runs between colour changes hold no control character: the screen need not
      // look for one again.
      bool controls = false;
      for (;;) {
        at = platform::FindByteBelow(at, end, kEsc + 1);
        if (at == end || IsTextSpecial(static_cast<std::uint8_t>(*at))) break;
        controls = true;
        ++at;
      }
      const auto next = static_cast<std::size_t>(at - text.data());
      if (next > i) {
        if (controls) {
          screen_.WriteText(text.substr(i, next - i));
        } else {
          screen_.WriteStored(text.substr(i, next - i));
        }
        i = next;
        continue;
      }
    }
    if (state_ == State::kText && static_cast<std::uint8_t>(text[i]) == kEsc) {
      SequenceKey key;
      bool keyed = false;
      if (const std::size_t taken = TakeRememberedRendition(text.substr(i), key, keyed);
          taken > 0) {
        i += taken;
        continue;
      }
      if (const std::size_t taken = TakeWholeSequence(text.substr(i), keyed ? &key : nullptr);
          taken > 0) {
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
std::size_t AnsiInterpreter::TakeWholeSequence(std::string_view text, const SequenceKey* key) {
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
      if (c == 'm' && key != nullptr && key->size == k + 1 && !reverse_) {
        Remember(*key, index + 1, bold_);
      }
      Execute(static_cast<std::uint8_t>(c), index + 1);
      return k + 1;
    } else {
      return 0;
    }
  }
  return 0;
}

bool AnsiInterpreter::KeyOf(std::string_view text, SequenceKey& key) {
  if (text.size() < 16 || text[1] != '[') return false;
  std::size_t size = 0;
#if defined(__SSE2__)
  // The first final byte (40h to 7Eh) after ESC [ ends the sequence.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
  const __m128i above = _mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x3F));
  const __m128i below = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F));
  const auto finals =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(above, below))) & ~3u;
  if (finals == 0) return false;
  size = static_cast<std::size_t>(__builtin_ctz(finals)) + 1;
#else
  for (std::size_t k = 2; k < 16 && size == 0; ++k) {
    const auto c = static_cast<std::uint8_t>(text[k]);
    if (c >= 0x40 && c <= 0x7E) size = k + 1;
  }
  if (size == 0) return false;
#endif
  if (text[size - 1] != 'm') return false;
  std::memcpy(&key.lo, text.data(), 8);
  std::memcpy(&key.hi, text.data() + 8, 8);
  // Little-endian: the bytes past the end are the high ones.
  if (size < 8) {
    key.lo &= (std::uint64_t{1} << (8 * size)) - 1;
    key.hi = 0;
  } else if (size == 8) {
    key.hi = 0;
  } else if (size < 16) {
    key.hi &= (std::uint64_t{1} << (8 * (size - 8))) - 1;
  }
  key.size = size;
  // The bytes that tell colour changes apart sit high in `lo`: they are folded down before
  // the multiply carries them up again.
  std::uint64_t h = key.lo ^ (key.hi * 0xC2B2AE3D27D4EB4FULL);
  h ^= h >> 29;
  h *= 0x9E3779B97F4A7C15ULL;
  h ^= h >> 32;
  key.hash = static_cast<std::size_t>(h);
  return true;
}

std::size_t AnsiInterpreter::SlotFor(const SequenceKey& key, bool bold) const {
  return (key.hash ^ (bold ? 0x9E37u : 0u)) % kRememberedSlots;
}

void AnsiInterpreter::Remember(const SequenceKey& key, std::size_t count, bool bold) {
  // Reverse video swaps the nibbles, which no mask does: such changes are not remembered.
  for (std::size_t i = 0; i < count; ++i) {
    if (Param(i, 0) == 7) return;
  }
  // A map (x AND m) OR b gives b from 00h and m OR b from FFh.
  const Rendition from_none = Rendered({0x00, bold, false}, count);
  const Rendition from_all = Rendered({0xFF, bold, false}, count);
  RememberedRendition& r = renditions_[SlotFor(key, bold)];
  r.lo = key.lo;
  r.hi = key.hi;
  r.size = static_cast<std::uint8_t>(key.size);
  r.bold_before = bold;
  r.or_bits = from_none.attr;
  r.and_mask = from_all.attr;
  r.bold_after = from_none.bold;
}

std::size_t AnsiInterpreter::TakeRememberedRendition(std::string_view text, SequenceKey& key,
                                                     bool& keyed) {
  keyed = KeyOf(text, key);
  if (!keyed || reverse_) return 0;
  const RememberedRendition& r = renditions_[SlotFor(key, bold_)];
  if (r.size != key.size || r.lo != key.lo || r.hi != key.hi || r.bold_before != bold_) return 0;
  screen_.SetAttr(static_cast<std::uint8_t>((screen_.Attr() & r.and_mask) | r.or_bits));
  bold_ = r.bold_after;
  return r.size;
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

AnsiInterpreter::Rendition AnsiInterpreter::Rendered(Rendition r, std::size_t count) const {
  std::uint8_t attr = r.attr;
  bool bold = r.bold;
  bool reverse = r.reverse;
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
  return {attr, bold, reverse};
}

void AnsiInterpreter::SelectGraphicRendition(std::size_t count) {
  const Rendition r = Rendered({screen_.Attr(), bold_, reverse_}, count);
  bold_ = r.bold;
  reverse_ = r.reverse;
  screen_.SetAttr(r.attr);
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
