#pragma once
// How a cell of the emulated screen looks on a real terminal: PC colours as curses colour
// pairs and attributes, code-page-437 characters as Unicode or, without a UTF-8 locale,
// as ASCII and the terminal's line-drawing set.

#include <cstdint>
#include <string>
#include <string_view>

namespace polldor::platform {

enum class ColorMode {
  kMono,     // no colours: bright as bold, a coloured background as reverse
  kEight,    // 8 colours: the bright foregrounds as bold
  kSixteen,  // 16 colours
};

// The best mode a terminal with this many colours and colour pairs can show.
ColorMode ChooseColorMode(bool has_colors, int colors, int pairs);

// The curses colour number (COLOR_BLACK ... and +8 for the bright ones) of a PC colour:
// the PC has blue in bit 0 and red in bit 2, curses the other way round.
int CursesColor(int pc_color);

struct CellStyle {
  int pair = 0;  // colour pair number; pair 0 is light grey on black
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};
CellStyle StyleFor(std::uint8_t attr, ColorMode mode);

// The PC colours (foreground 0..15 or 0..7, background 0..7) a pair number stands for.
struct PairColors {
  int fg = 7, bg = 0;
};
PairColors PairColorsOf(int pair, ColorMode mode);
// The number of pairs a mode uses (1 .. count-1 need defining; 0 is the default pair).
int PairCount(ColorMode mode);

// Unicode for a screen byte: the PC's glyphs, control codes included.
char32_t GlyphFor(std::uint8_t ch);

// For a terminal without UTF-8: an ASCII character, or (acs set) the letter of the
// terminal's alternate character set that draws the same line or block.
struct AsciiGlyph {
  char ch = '?';
  bool acs = false;
};
AsciiGlyph AsciiGlyphFor(std::uint8_t ch);

// Screen bytes as the renderer draws them, for a terminal that curses no longer drives: each
// cell its glyph, in UTF-8 or else in ASCII (the line-drawing set needs escape sequences, so
// its characters become the plain stand-ins). Never a control byte, whatever the cells hold.
std::string DrawnText(std::string_view cells, bool utf8);

}  // namespace polldor::platform
