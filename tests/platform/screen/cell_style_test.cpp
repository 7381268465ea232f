/*
 * Checks how a PC text cell, a character byte and an attribute byte, is turned into something a
 * terminal can show. StyleFor maps the attribute to a colour pair and flags for the chosen mode,
 * and PairColorsOf turns the pair back into colours, so the tests can check both together.
 * Characters become Unicode glyphs, line-set letters or plain text.
 */
#include "platform/screen/cell_style.h"

#include <gtest/gtest.h>

#include <set>

namespace polldor::platform {
namespace {

TEST(CellStyleTest, PcColoursBecomeCursesColours) {
  // PC: 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown; curses: 1 red, 2 green,
  // 3 yellow, 4 blue, 5 magenta, 6 cyan.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  // The mapping swaps bits 0 and 2 and keeps the others: 3 (011) becomes 6 (110), and 11 (1011)
  // becomes 14 (1110).
  for (int pc = 0; pc < 16; ++pc)
    EXPECT_EQ(CursesColor(pc), expected[pc]) << pc;
}

TEST(CellStyleTest, SixteenColoursUseOnePairPerCombination) {
  std::set<int> pairs;
  // Stops below 0x80 because bit 7 means blink and does not select a colour; that leaves 16
  // foregrounds times 8 backgrounds.
  for (int attr = 0; attr < 0x80; ++attr) {
    const CellStyle s = StyleFor(static_cast<std::uint8_t>(attr), ColorMode::kSixteen);
    EXPECT_FALSE(s.bold);
    EXPECT_GE(s.pair, 0);
    EXPECT_LT(s.pair, PairCount(ColorMode::kSixteen));
    const PairColors c = PairColorsOf(s.pair, ColorMode::kSixteen);
    EXPECT_EQ(c.fg, attr & 0x0F) << attr;
    EXPECT_EQ(c.bg, attr >> 4) << attr;
    pairs.insert(s.pair);
  }
  // A set drops duplicates, so the full count proves that no two combinations share a pair.
  EXPECT_EQ(pairs.size(), 128u);
  // The PC's default colours are curses' default pair.
  EXPECT_EQ(StyleFor(0x07, ColorMode::kSixteen).pair, 0);
}

TEST(CellStyleTest, AttributeTable) {
  struct Case {
    std::uint8_t attr;
    ColorMode mode;
    int fg, bg;
    bool bold, blink, reverse;
  };
  // Colours here are PC numbers. In kEight, 0xCE splits into foreground 14, shown as 6 plus bold,
  // and high digit 12, which is blink plus background 4. In kMono the pair stays 7 on 0, and the
  // blue background of 0x1F shows as reverse.
  const Case cases[] = {
      {0x1F, ColorMode::kSixteen, 15, 1, false, false, false},  // frame: white on blue
      {0x14, ColorMode::kSixteen, 4, 1, false, false, false},   // header: red on blue
      {0x70, ColorMode::kSixteen, 0, 7, false, false, false},   // hint: black on grey
      {0x8C, ColorMode::kSixteen, 12, 0, false, true, false},   // blinking bright red
      {0x1F, ColorMode::kEight, 7, 1, true, false, false},      // bright as bold
      {0xCE, ColorMode::kEight, 6, 4, true, true, false},
      {0x1F, ColorMode::kMono, 7, 0, true, false, true},
      {0x07, ColorMode::kMono, 7, 0, false, false, false},
  };
  for (const Case& c : cases) {
    const CellStyle s = StyleFor(c.attr, c.mode);
    const PairColors p = PairColorsOf(s.pair, c.mode);
    EXPECT_EQ(p.fg, c.fg) << int{c.attr};
    EXPECT_EQ(p.bg, c.bg) << int{c.attr};
    EXPECT_EQ(s.bold, c.bold) << int{c.attr};
    EXPECT_EQ(s.blink, c.blink) << int{c.attr};
    EXPECT_EQ(s.reverse, c.reverse) << int{c.attr};
  }
}

TEST(CellStyleTest, ModeFollowsWhatTheTerminalOffers) {
  EXPECT_EQ(ChooseColorMode(true, 256, 65536), ColorMode::kSixteen);
  EXPECT_EQ(ChooseColorMode(true, 16, 256), ColorMode::kSixteen);
  EXPECT_EQ(ChooseColorMode(true, 8, 64), ColorMode::kEight);  // TERM=screen
  // Sixteen colours alone are not enough: 16 by 8 combinations need 128 pairs. With 64 there is
  // room for 8 by 8, and with 32 not even for that.
  EXPECT_EQ(ChooseColorMode(true, 16, 64), ColorMode::kEight);
  EXPECT_EQ(ChooseColorMode(true, 8, 32), ColorMode::kMono);
  EXPECT_EQ(ChooseColorMode(false, 256, 256), ColorMode::kMono);
}

TEST(CellStyleTest, GlyphsOfTheFrameAndControlCodes) {
  EXPECT_EQ(GlyphFor(0xD5), U'\u2552');
  EXPECT_EQ(GlyphFor(0xCD), U'\u2550');
  EXPECT_EQ(GlyphFor(0xB3), U'\u2502');
  EXPECT_EQ(GlyphFor(0xFE), U'\u25A0');
  EXPECT_EQ(GlyphFor(0x01), U'\u263A');
  EXPECT_EQ(GlyphFor(0x00), U' ');
  EXPECT_EQ(GlyphFor('A'), U'A');
}

TEST(CellStyleTest, AsciiFallbackDrawsLinesWithTheTerminalsLineSet) {
  struct Case {
    std::uint8_t ch;
    char out;
    bool acs;
  };
  for (const Case& c :
       {Case{'a', 'a', false}, Case{0xD5, 'l', true}, Case{0xB8, 'k', true}, Case{0xD4, 'm', true},
        Case{0xBE, 'j', true}, Case{0xCD, 'q', true}, Case{0xB3, 'x', true}, Case{0xB9, 'u', true},
        Case{0xCC, 't', true}, Case{0x00, ' ', false}, Case{0xE0, '?', false}}) {
    const AsciiGlyph g = AsciiGlyphFor(c.ch);
    EXPECT_EQ(g.ch, c.out) << int{c.ch};
    EXPECT_EQ(g.acs, c.acs) << int{c.ch};
  }
}

TEST(CellStyleTest, DrawnTextShowsEachCellAsItsGlyph) {
  const std::string cells = "a\x1b]2;X\x1b\\\x07\x9b\xcd\r\n\x7f";
  EXPECT_EQ(DrawnText(cells, true), "a←]2;X←\\•¢═♪◙⌂");
  // Without UTF-8 the lines become plain '+', '-' and '|' instead of line-set letters, and the
  // escape byte becomes an apostrophe, leaving "[6n" as harmless text.
  EXPECT_EQ(DrawnText("\xd5\xcd\xb8\xb3\xb0\xdb\xfe\xf8\x1b[6n", false), "+-+|:#o'?[6n");
}

// Whatever a caller put on the screen, the text a terminal is given holds no control code
// (C0, DEL, or C1 as UTF-8) that it could act on.
TEST(CellStyleTest, DrawnTextHoldsNoControlCodes) {
  std::string every;
  for (int b = 0; b < 256; ++b)
    every += static_cast<char>(b);
  for (const bool utf8 : {true, false}) {
    const std::string text = DrawnText(every, utf8);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << utf8 << " byte " << int{b} << " at " << i;
      // UTF-8 encodes C1 codes as 0xC2 followed by 0x80 to 0x9F. The lead byte alone proves
      // nothing: the cent sign drawn for 0x9B is 0xC2 0xA2.
      if (b == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 code at " << i;
      }
      if (!utf8) {
        EXPECT_LT(b, 0x80) << "not ASCII at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace polldor::platform
