/*
 * Translates PC text attributes and code page 437 bytes into what curses or a plain terminal can
 * show. ChooseColorMode picks a mode, and that same mode must go to StyleFor, PairCount and
 * PairColorsOf, because a pair number stands for different colours in another mode. Characters
 * take a separate path: GlyphFor gives Unicode, AsciiGlyphFor a letter with or without the
 * alternate set, and DrawnText converts whole runs of cells.
 */
#include "platform/screen/cell_style.h"

#include "platform/base/cp437.h"

namespace polldor::platform {
namespace {

// Colour pairs are numbered so that pair 0, which curses keeps as light grey on black,
// is the PC's default attribute 07h.
int PairNumber(int fg, int bg, int fg_count) {
  // The XOR only reorders the foregrounds, so no two combinations share a number. With 16
  // foregrounds, yellow (14) on blue (1) gives 1 * 16 + (14 ^ 7) = 25. PairColorsOf reverses this
  // and must change along with it.
  return bg * fg_count + (fg ^ 7);
}

}  // namespace

ColorMode ChooseColorMode(bool has_colors, int colors, int pairs) {
  if (!has_colors) return ColorMode::kMono;
  // Both limits count: 16 colours with only 64 pairs falls through to the eight-colour mode.
  if (colors >= 16 && pairs >= PairCount(ColorMode::kSixteen)) return ColorMode::kSixteen;
  if (colors >= 8 && pairs >= PairCount(ColorMode::kEight)) return ColorMode::kEight;
  return ColorMode::kMono;
}

int CursesColor(int pc_color) {
  // Swaps bits 0 and 2 and keeps the others: light red, 12 on the PC, becomes 9.
  return (pc_color & 0x8) | ((pc_color & 0x1) << 2) | (pc_color & 0x2) | ((pc_color & 0x4) >> 2);
}

CellStyle StyleFor(std::uint8_t attr, ColorMode mode) {
  const int fg = attr & 0x0F;
  // Three bits only, since bit 7 of the attribute is blink.
  const int bg = (attr >> 4) & 0x07;
  CellStyle s;
  s.blink = (attr & 0x80) != 0;
  switch (mode) {
    case ColorMode::kSixteen:
      s.pair = PairNumber(fg, bg, 16);
      break;
    case ColorMode::kEight:
      // Brightness moves from the pair to bold: attribute 1Eh gives pair 8 + (6 ^ 7) = 9, bold.
      s.pair = PairNumber(fg & 7, bg, 8);
      s.bold = (fg & 8) != 0;
      break;
    case ColorMode::kMono:
      s.bold = (fg & 8) != 0;
      s.reverse = bg != 0;
      break;
  }
  return s;
}

PairColors PairColorsOf(int pair, ColorMode mode) {
  const int fg_count = mode == ColorMode::kSixteen ? 16 : 8;
  if (mode == ColorMode::kMono) return {};
  return PairColors{(pair % fg_count) ^ 7, pair / fg_count};
}

int PairCount(ColorMode mode) {
  switch (mode) {
    case ColorMode::kSixteen:
      return 16 * 8;
    case ColorMode::kEight:
      return 8 * 8;
    case ColorMode::kMono:
      break;
  }
  // Mono has just pair 0, so a loop that defines pairs from 1 up does nothing.
  return 1;
}

char32_t GlyphFor(std::uint8_t ch) {
  return Cp437ToUnicode(ch);
}

AsciiGlyph AsciiGlyphFor(std::uint8_t ch) {
  // 7Fh is left out because it is the DEL control code in ASCII.
  if (ch >= 0x20 && ch < 0x7F) return {static_cast<char>(ch), false};
  // Double and mixed lines share the letter of the matching single line, as the alternate set has
  // only one style.
  switch (ch) {
    case 0x00:
    case 0xFF:
      return {' ', false};
    case 0xB3:
    case 0xBA:  // │ ║
      return {'x', true};
    case 0xC4:
    case 0xCD:  // ─ ═
      return {'q', true};
    case 0xDA:
    case 0xD5:
    case 0xD6:
    case 0xC9:  // ┌ ╒ ╓ ╔
      return {'l', true};
    case 0xBF:
    case 0xB8:
    case 0xB7:
    case 0xBB:  // ┐ ╕ ╖ ╗
      return {'k', true};
    case 0xC0:
    case 0xD4:
    case 0xD3:
    case 0xC8:  // └ ╘ ╙ ╚
      return {'m', true};
    case 0xD9:
    case 0xBE:
    case 0xBD:
    case 0xBC:  // ┘ ╛ ╜ ╝
      return {'j', true};
    case 0xC3:
    case 0xC6:
    case 0xC7:
    case 0xCC:  // ├ ╞ ╟ ╠
      return {'t', true};
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB9:  // ┤ ╡ ╢ ╣
      return {'u', true};
    case 0xC2:
    case 0xD1:
    case 0xD2:
    case 0xCB:  // ┬ ╤ ╥ ╦
      return {'w', true};
    case 0xC1:
    case 0xCF:
    case 0xD0:
    case 0xCA:  // ┴ ╧ ╨ ╩
      return {'v', true};
    case 0xC5:
    case 0xD8:
    case 0xD7:
    case 0xCE:  // ┼ ╪ ╫ ╬
      return {'n', true};
    case 0xB0:
    case 0xB1:
    case 0xB2:  // shades
      return {'a', true};
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:  // blocks
      return {'0', true};
    case 0xFE:
    case 0x07:
    case 0xF9:
    case 0xFA:  // small square, bullets
      return {'~', true};
    case 0xF8:  // degree
      return {'f', true};
    case 0xF1:  // plus-minus
      return {'g', true};
    default:
      break;
  }
  // Letters with accents and the rest: what the Unicode glyph is when it is ASCII.
  const char32_t u = Cp437ToUnicode(ch);
  // The range check keeps control codes out; what does not fit becomes a question mark.
  if (u >= 0x20 && u < 0x7F) return {static_cast<char>(u), false};
  return {'?', false};
}

namespace {

// What ncurses itself draws for these when the terminal has no line-drawing set.
char AsciiStandIn(AsciiGlyph g) {
  // Without this test an ordinary letter such as 'x' would be taken for a line piece.
  if (!g.acs) return g.ch;
  switch (g.ch) {
    case 'x':
      return '|';
    case 'q':
      return '-';
    case 'a':
      return ':';
    case '0':
    case 'g':
      return '#';
    case '~':
      return 'o';
    case 'f':
      return '\'';
    default:
      return '+';  // corners and tees
  }
}

}  // namespace

std::string DrawnText(std::string_view cells, bool utf8) {
  if (utf8) return Cp437ToUtf8Printable(cells);
  std::string out;
  out.reserve(cells.size());
  // Each cell yields exactly one character, so columns stay aligned: C9h CDh BBh become l, q, k
  // and then "+-+".
  for (const char c : cells)
    out += AsciiStandIn(AsciiGlyphFor(static_cast<std::uint8_t>(c)));
  return out;
}

}  // namespace polldor::platform
