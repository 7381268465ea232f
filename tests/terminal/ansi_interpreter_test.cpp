#include "terminal/ansi_interpreter.h"

#include <gtest/gtest.h>

#include <optional>

namespace polldor::terminal {
namespace {

using platform::Screen;

// The console window below the status frame, as the door sets it up.
class AnsiTest : public ::testing::Test {
 protected:
  AnsiTest() : ansi(screen) {
    screen.SetWindow(1, 5, 80, 25);
    ansi.SetBellHook([this] { ++bells; });
    ansi.SetClearHook([this] {
      ++clears;
      screen.ClrScr();
    });
  }
  // Text of a window row, trailing blanks cut.
  std::string WindowRow(int row) {
    std::string s = screen.ReadRow(row + 4);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  Screen screen;
  AnsiInterpreter ansi;
  int bells = 0;
  int clears = 0;
};

struct Case {
  const char* name;
  std::string input;
  int col, row;                          // cursor afterwards, in the window
  std::optional<std::uint8_t> attr;      // attribute afterwards
  std::optional<std::string> first_row;  // text of the window's first row
};

constexpr char kE = '\033';
std::string E(const char* rest) {
  return std::string(1, kE) + rest;
}

class AnsiCases : public AnsiTest, public ::testing::WithParamInterface<Case> {};

TEST_P(AnsiCases, LeavesCursorAttributeAndText) {
  const Case& c = GetParam();
  ansi.WriteText(c.input);
  EXPECT_EQ(screen.WhereX(), c.col);
  EXPECT_EQ(screen.WhereY(), c.row);
  if (c.attr) {
    EXPECT_EQ(screen.Attr(), *c.attr);
  }
  if (c.first_row) {
    EXPECT_EQ(WindowRow(1), *c.first_row);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, AnsiCases,
    ::testing::Values(
        Case{"CupRowThenColumn", E("[5;10H"), 10, 5, std::nullopt, ""},
        Case{"CupHome", "abc" + E("[H"), 1, 1, std::nullopt, "abc"},
        Case{"CupEmptyFirstParameter", E("[;5H"), 5, 1, std::nullopt, ""},
        Case{"CupTwoSemicolonsIsText", E("[1;;5H"), 8, 1, std::nullopt, E("[1;;5H")},
        Case{"HvpLikeCup", E("[3;4f"), 4, 3, std::nullopt, ""},
        Case{"CupBeyondWindowStays", "ab" + E("[30;90H"), 3, 1, std::nullopt, "ab"},
        Case{"CupZeroIsOne", E("[3;3H") + E("[0;0H"), 1, 1, std::nullopt, ""},
        Case{"CuuHeldAtTop", E("[3;5H") + E("[9A"), 5, 1, std::nullopt, ""},
        Case{"CudDown", E("[3;5H") + E("[2B"), 5, 5, std::nullopt, ""},
        Case{"CudPastBottomStays", E("[3;5H") + E("[40B"), 5, 3, std::nullopt, ""},
        Case{"CufDefaultsToOne", E("[C"), 2, 1, std::nullopt, ""},
        Case{"CubHeldAtLeft", "abc" + E("[9D"), 1, 1, std::nullopt, "abc"},
        Case{"BoldRed", E("[1;31m"), 1, 1, std::uint8_t{0x0C}, ""},
        Case{"RedBold", E("[31;1m"), 1, 1, std::uint8_t{0x0C}, ""},
        Case{"EmptySgrResets", E("[1;31m") + E("[m"), 1, 1, std::uint8_t{0x07}, ""},
        Case{"BackgroundClearsBlink", E("[5m") + E("[44m"), 1, 1, std::uint8_t{0x17}, ""},
        Case{"ReverseThenGreen", E("[7m") + E("[32m"), 1, 1, std::uint8_t{0x20}, ""},
        Case{"ReverseOff", E("[7m") + E("[27m"), 1, 1, std::uint8_t{0x07}, ""},
        Case{"Concealed", E("[8m"), 1, 1, std::uint8_t{0x00}, ""},
        Case{"UnknownSgrIgnored", E("[33;99m"), 1, 1, std::uint8_t{0x06}, ""},
        // At the fifth ';' the sequence is given up: ten characters were kept, the 5 and
        // the ';' after them are lost, and 6 and m come out as text.
        Case{"SixParametersGiveUp", E("[1;2;3;4;5;6m"), 13, 1, std::uint8_t{0x07},
             E("[1;2;3;4;6m")},
        Case{"PrivateQuestionMarkIsText", E("[?25h"), 7, 1, std::nullopt, E("[?25h")},
        Case{"EqualsIgnored", E("[=7h") + "x", 2, 1, std::nullopt, "x"},
        Case{"EscWithoutBracketIsText", E("Xy"), 4, 1, std::nullopt, E("Xy")},
        Case{"UnknownFinalIsText", E("[2z"), 5, 1, std::nullopt, E("[2z")},
        Case{"SaveAndRestore", E("[3;7H") + E("[s") + E("[H") + E("[u"), 7, 3, std::nullopt, ""},
        Case{"HugeNumberDefaults", E("[99999;3H"), 3, 1, std::nullopt, ""}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST_F(AnsiTest, SequenceSplitAcrossWritesIsCompleted) {
  ansi.WriteText(E("[1;"));
  ansi.WriteText("34");
  ansi.WriteText("mX");
  EXPECT_EQ(WindowRow(1), "X");
  EXPECT_EQ(screen.At(1, 5).attr, 0x09);
}

TEST_F(AnsiTest, ClearScreenLeavesTheStatusFrame) {
  screen.DirectWrite(1, 1, "FRAME", 0x1F);
  ansi.WriteText("hello\r\nworld" + E("[2J"));
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(screen.ReadRow(1).substr(0, 5), "FRAME");
  EXPECT_EQ(WindowRow(1), "");
  EXPECT_EQ(WindowRow(2), "");
}

TEST_F(AnsiTest, FormFeedClearsAndBellRingsOutsideASequence) {
  ansi.WriteText("abc\f");
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(WindowRow(1), "");
  ansi.WriteChar(7);
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(screen.WhereX(), 1);
}

TEST_F(AnsiTest, EraseInLine) {
  struct Row {
    const char* seq;
    const char* left;  // what remains of "abcdefgh" with the cursor on the 'd'
  };
  for (const Row& r : {Row{"[K", "abc"}, Row{"[0K", "abc"}, Row{"[1K", "    efgh"}, Row{"[2K", ""},
                       Row{"[5K", "abcdefgh"}}) {
    screen.ClrScr();
    ansi.WriteText("abcdefgh" + E("[1;4H") + E(r.seq));
    EXPECT_EQ(WindowRow(1), r.left) << r.seq;
    EXPECT_EQ(screen.WhereX(), 4) << r.seq << ": the cursor stays";
  }
}

TEST_F(AnsiTest, EraseInDisplayStaysInsideTheWindow) {
  screen.DirectWrite(1, 1, "FRAME", 0x1F);
  for (int row = 1; row <= 21; ++row) {
    ansi.WriteText(E("[") + std::to_string(row) + ";1H" + "line" + std::to_string(row));
  }
  ansi.WriteText(E("[3;3H") + E("[J"));
  EXPECT_EQ(WindowRow(2), "line2");
  EXPECT_EQ(WindowRow(3), "li");
  EXPECT_EQ(WindowRow(4), "");
  EXPECT_EQ(WindowRow(21), "");
  EXPECT_EQ(screen.ReadRow(1).substr(0, 5), "FRAME");
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 3);

  ansi.WriteText(E("[2;3H") + E("[1J"));
  EXPECT_EQ(WindowRow(1), "");
  EXPECT_EQ(WindowRow(2), "   e2");
  EXPECT_EQ(WindowRow(3), "li");
}

TEST_F(AnsiTest, ColoursAreWrittenWithTheText) {
  ansi.WriteText(E("[1;33;44m") + "Y" + E("[0m") + "n");
  EXPECT_EQ(screen.At(1, 5).attr, 0x1E);
  EXPECT_EQ(screen.At(2, 5).attr, 0x07);
}

// Colour changes met again, from the rendition they met before and from others (bold,
// reverse, blink in force), whole in a text and at its very end: the same cells as the
// bytes one at a time, where no change is ever taken whole.
TEST_F(AnsiTest, RepeatedColourChangesColourAsTheyDidTheFirstTime) {
  const std::string changes[] = {E("[0;1;33;44m"), E("[0;36m"),  E("[1;37;41m"), E("[7m"),
                                 E("[32m"),        E("[5;40m"),  E("[m"),        E("[;1m"),
                                 E("[27;35m"),     E("[99999m"), E("[0m"),       E("[1m")};
  std::string text;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < std::size(changes); ++i) {
      // Each round meets the changes in another order, so each meets other renditions.
      text += changes[(i * (round + 1) + static_cast<std::size_t>(round)) % std::size(changes)];
      text += static_cast<char>('a' + i);
    }
  }
  Screen one;
  one.SetWindow(1, 5, 80, 25);
  AnsiInterpreter by_byte(one);
  for (char c : text)
    by_byte.WriteChar(static_cast<std::uint8_t>(c));
  // In lines of a display: some changes fall at a text's end, with fewer bytes after them.
  for (std::size_t at = 0; at < text.size(); at += 23)
    ansi.WriteText(std::string_view(text).substr(at, 23));
  EXPECT_EQ(screen.Save().cells, one.Save().cells);
  EXPECT_EQ(screen.Attr(), one.Attr());
}

// Art with far more colour pairs than any memory of recent changes holds, each met from
// many renditions: still the same cells as one byte at a time.
TEST_F(AnsiTest, ArtWithHundredsOfColourPairsColoursAsByteByByte) {
  std::string text;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245 + 12345;
    const unsigned pick = seed >> 16;
    const int fg = 30 + static_cast<int>(pick % 8);
    const int bg = 40 + static_cast<int>(pick / 8 % 8);
    const char* bold = pick / 64 % 2 ? "1;" : "";
    const std::string sgr =
        pick / 128 % 3 == 0
            ? "[0;" + std::string(bold) + std::to_string(fg) + ";" + std::to_string(bg) + "m"
            : "[" + std::string(bold) + std::to_string(fg) + "m";
    text += E(sgr.c_str());
    text += static_cast<char>('a' + i % 26);
  }
  Screen one;
  one.SetWindow(1, 5, 80, 25);
  AnsiInterpreter by_byte(one);
  for (char c : text)
    by_byte.WriteChar(static_cast<std::uint8_t>(c));
  for (std::size_t at = 0; at < text.size(); at += 200)
    ansi.WriteText(std::string_view(text).substr(at, 200));
  EXPECT_EQ(screen.Save().cells, one.Save().cells);
  EXPECT_EQ(screen.Attr(), one.Attr());
}

}  // namespace
}  // namespace polldor::terminal
