/*
 * Drives an in-memory text screen of 80 x 25 cells through its public calls and checks cells,
 * cursor, window and change counters. Text written with WriteText goes through a window at a
 * cursor and takes the current attribute, while direct writes name a place on the whole screen.
 * GotoXY, WhereX and WhereY count from the window's corner; At, ReadRow, CursorColumn and
 * CursorRow count from the screen's, both starting at 1. A test therefore sets the window before
 * it places the cursor. Each test builds its own screens, so no state passes from one to another.
 */
#include "platform/screen/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace polldor::platform {
namespace {

// On a blank row find_last_not_of gives npos, and npos + 1 wraps round to 0, so the whole string
// is erased and the result is empty.
std::string Trimmed(const Screen& s, int row) {
  std::string r = s.ReadRow(row);
  r.erase(r.find_last_not_of(' ') + 1);
  return r;
}

TEST(ScreenTest, WrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  Screen s;
  s.DirectWrite(1, 1, "status", 0x1F);
  s.SetWindow(11, 5, 20, 6);  // 10 columns, 2 rows
  // The 23 characters meet 10 columns: the digits fill row 5 and "a" to "j" fill row 6. Writing
  // "j" in the last cell scrolls the window, so "KLM" starts on a fresh row 6 and leaves the
  // cursor in column 4.
  s.WriteText("0123456789abcdefghijKLM");
  // The first row scrolled out of the window; nothing outside it moved.
  EXPECT_EQ(Trimmed(s, 1), "status");
  // The string counts from 0, so offset 10 is column 11, the window's left edge.
  EXPECT_EQ(s.ReadRow(5).substr(10, 10), "abcdefghij");
  EXPECT_EQ(s.ReadRow(6).substr(10, 10), "KLM       ");
  EXPECT_EQ(s.ReadRow(4), std::string(80, ' '));
  EXPECT_EQ(s.ReadRow(7), std::string(80, ' '));
  EXPECT_EQ(s.WhereX(), 4);
  EXPECT_EQ(s.WhereY(), 2);
}

TEST(ScreenTest, StoredTextLandsAsWrittenTextDoes) {
  // Windows, cursor positions and texts that end before, at and past the right edge, wrap
  // more than once and scroll: a text without controls stored directly must leave the
  // screen as WriteText leaves it.
  struct Case {
    // The window's edges are screen positions; col and row are counted inside that window.
    int left, top, right, bottom, col, row;
    std::string text;
  };
  const std::string long_text(250, 'w');
  // "xyz" from column 78 ends exactly on column 80. The fourth text starts in column 3 of the
  // bottom row, so 8 characters fit, then 10, then 5, with two scrolls. The long text splits into
  // 76, 80, 80 and 14. The last window is one column wide, so every character wraps.
  const std::vector<Case> cases = {
      {1, 1, 80, 25, 1, 1, "abc"},      {1, 1, 80, 25, 78, 3, "xyz"},
      {1, 1, 80, 25, 80, 25, "Q"},      {11, 5, 20, 6, 3, 2, "0123456789abcdefghijKLM"},
      {1, 24, 80, 25, 5, 2, long_text}, {30, 10, 30, 12, 1, 1, "abcdef"},
  };
  for (const Case& c : cases) {
    Screen written;
    Screen stored;
    for (Screen* s : {&written, &stored}) {
      // Both screens start from the same contents, cursor and attribute, so a difference in the
      // images can come only from the two writing calls.
      s->DirectWrite(1, 1, "status line", 0x1F);
      s->SetWindow(c.left, c.top, c.right, c.bottom);
      s->GotoXY(c.col, c.row);
      s->SetAttr(0x4E);
    }
    written.WriteText(c.text);
    stored.WriteStored(c.text);
    // The images hold attributes as well as characters. The cursor is compared separately, because
    // a missed wrap after the last character could leave equal cells.
    const ScreenImage a = written.Save();
    const ScreenImage b = stored.Save();
    EXPECT_EQ(a.cells, b.cells) << c.text;
    EXPECT_EQ(a.cursorCol, b.cursorCol) << c.text;
    EXPECT_EQ(a.cursorRow, b.cursorRow) << c.text;
  }
}

TEST(ScreenTest, WritingTheLastCellOfTheWindowScrollsAtOnce) {
  // The screen unit moves the cursor on after every character, so the bottom-right cell
  // scrolls the window even before anything else is written.
  Screen s;
  s.SetWindow(1, 24, 80, 25);
  s.GotoXY(80, 2);
  s.WriteChar('X');
  // The X was written on row 25; finding it on row 24 proves the scroll, and the cursor already
  // waits at the start of the new bottom row.
  EXPECT_EQ(s.At(80, 24).ch, 'X');
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorColumn(), 1);
}

TEST(ScreenTest, ControlCharacters) {
  struct Case {
    const char* name;
    std::string text;
    int col, row;  // cursor afterwards, inside the window
    std::string row1;
  };
  // For example, after "abc" the cursor is in column 4; two backspaces take it to column 2, where
  // X replaces "b" and leaves it in column 3. A line feed after "ab" keeps column 3, so "cd" ends
  // in column 5. A bell takes no cell, a tab exactly one.
  const std::vector<Case> cases = {
      {"CR goes to column 1", "abc\rX", 2, 1, "Xbc"},
      {"LF goes down, keeping the column", "ab\ncd", 5, 2, "ab"},
      {"BS moves left without erasing", "abc\b\bX", 3, 1, "aXc"},
      {"BS stops at column 1", "a\b\b\bX", 2, 1, "X"},
      {"BEL is not stored", "a\ab", 3, 1, "ab"},
      {"TAB is stored as its glyph", "a\tb", 4, 1, "a\tb"},
  };
  for (const Case& c : cases) {
    Screen s;
    // With the window's top on row 5, the text's first row is read from screen row 5 although
    // WhereY calls it 1.
    s.SetWindow(1, 5, 80, 25);
    s.WriteText(c.text);
    EXPECT_EQ(s.WhereX(), c.col) << c.name;
    EXPECT_EQ(s.WhereY(), c.row) << c.name;
    EXPECT_EQ(Trimmed(s, 5), c.row1) << c.name;
  }
}

TEST(ScreenTest, BellSoundsThroughTheHook) {
  Screen s;
  std::vector<std::pair<int, int>> sounds;
  s.SetSoundHook([&](int hz, int ms) { sounds.emplace_back(hz, ms); });
  s.WriteText("\a");
  s.Sound(220, 200);
  ASSERT_EQ(sounds.size(), 2u);
  // The bell's pitch is left open and need only be above zero; an explicit Sound must reach the
  // hook with its values unchanged.
  EXPECT_GT(sounds[0].first, 0);
  EXPECT_EQ(sounds[1], std::make_pair(220, 200));
}

TEST(ScreenTest, CharactersTakeTheCurrentAttribute) {
  Screen s;
  s.SetAttr(0x1E);
  s.WriteText("a");
  // A new attribute applies to later characters only; the "a" already stored keeps 0x1E.
  s.SetAttr(0x8C);
  s.WriteText("b");
  EXPECT_EQ(s.At(1, 1), (Cell{'a', 0x1E}));
  EXPECT_EQ(s.At(2, 1), (Cell{'b', 0x8C}));
}

TEST(ScreenTest, GotoXYIsRelativeToTheWindowAndIgnoresOutsidePositions) {
  Screen s;
  s.SetWindow(1, 5, 80, 25);
  EXPECT_EQ(s.CursorRow(), 5);
  s.GotoXY(10, 3);
  EXPECT_EQ(s.CursorColumn(), 10);
  EXPECT_EQ(s.CursorRow(), 7);
  // The window has 21 rows, so these positions lie one step past its left, top, right and bottom
  // edges. The cursor must stay where it was, not move to the nearest edge.
  for (auto [col, row] : {std::pair{0, 1}, {1, 0}, {81, 1}, {1, 22}}) {
    s.GotoXY(col, row);
    EXPECT_EQ(s.CursorColumn(), 10);
    EXPECT_EQ(s.CursorRow(), 7);
  }
}

TEST(ScreenTest, AbsoluteCursorIsPulledIntoTheWindow) {
  Screen s;
  s.SetWindow(1, 5, 80, 25);
  // Unlike GotoXY, this call corrects a position outside the window: row 2 becomes row 5 and the
  // column is kept. Row 20 below is inside, and is window row 20 - 5 + 1 = 16.
  s.SetCursorAbsolute(30, 2);
  EXPECT_EQ(s.CursorColumn(), 30);
  EXPECT_EQ(s.CursorRow(), 5);
  s.SetCursorAbsolute(12, 20);
  EXPECT_EQ(s.WhereX(), 12);
  EXPECT_EQ(s.WhereY(), 16);
}

TEST(ScreenTest, ImpossibleWindowIsIgnored) {
  Screen s;
  s.SetWindow(1, 5, 80, 25);
  // In turn: left edge below 1, right edge past 80, left beyond right, and top beyond bottom. The
  // earlier window must survive each of them whole.
  for (auto w : {std::vector{0, 1, 80, 25}, {1, 1, 81, 25}, {10, 5, 9, 25}, {1, 6, 80, 5}}) {
    s.SetWindow(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(s.WindowTop(), 5);
    EXPECT_EQ(s.WindowLeft(), 1);
    EXPECT_EQ(s.WindowRight(), 80);
    EXPECT_EQ(s.WindowBottom(), 25);
  }
}

TEST(ScreenTest, ClearingStaysInsideTheWindowAndUsesTheAttribute) {
  Screen s;
  for (int row = 1; row <= 25; ++row)
    s.DirectWrite(1, row, std::string(80, '#'), 0x07);
  s.SetWindow(5, 5, 10, 6);
  s.SetAttr(0x17);
  // Window column 3 is screen column 7, so ClrEol blanks columns 7 to 10 and stops at the window's
  // edge, short of the screen's.
  s.GotoXY(3, 1);
  s.ClrEol();
  EXPECT_EQ(s.ReadRow(5).substr(0, 12), "######    ##");
  EXPECT_EQ(s.At(7, 5), (Cell{' ', 0x17}));
  EXPECT_EQ(s.At(6, 5).attr, 0x07);
  s.ClrScr();
  EXPECT_EQ(s.ReadRow(6).substr(0, 12), "####      ##");
  EXPECT_EQ(s.ReadRow(4), std::string(80, '#'));
  EXPECT_EQ(s.ReadRow(7), std::string(80, '#'));
  EXPECT_EQ(s.CursorColumn(), 5);
  EXPECT_EQ(s.CursorRow(), 5);
}

TEST(ScreenTest, DirectWritesNeitherMoveTheCursorNorScroll) {
  Screen s;
  s.SetWindow(1, 5, 80, 25);
  s.GotoXY(3, 4);
  const std::uint64_t before = s.Generation();
  // Columns 75 to 80 take six characters, so "012345" lands and the rest is dropped without
  // wrapping.
  s.DirectWrite(75, 25, "0123456789", 0x70);  // runs past column 80: cut
  s.DirectWrite(1, 26, "ignored", 0x70);
  // "a" and "b" would fall on columns -1 and 0, so "c" is the first to show, in column 1. Row 2 is
  // above the window, which does not limit direct writes.
  s.DirectWrite(-1, 2, "abcd", 0x70);  // starts left of the screen: the visible part lands
  EXPECT_EQ(s.ReadRow(25).substr(74), "012345");
  EXPECT_EQ(s.At(75, 25).attr, 0x70);
  EXPECT_EQ(s.ReadRow(24), std::string(80, ' '));
  EXPECT_EQ(Trimmed(s, 2), "cd");
  EXPECT_EQ(s.WhereX(), 3);
  EXPECT_EQ(s.WhereY(), 4);
  EXPECT_GT(s.Generation(), before);

  s.DirectWrite(1, 3, "ab", 0x1F);
  // The first two cells keep the 0x1F just written; the third was never written and keeps the
  // initial 0x07.
  s.DirectWriteKeepAttr(1, 3, "xyz");
  EXPECT_EQ(s.At(1, 3), (Cell{'x', 0x1F}));
  EXPECT_EQ(s.At(3, 3), (Cell{'z', 0x07}));
}

TEST(ScreenTest, SaveAndRestoreBringBackCellsCursorWindowAndAttribute) {
  Screen s;
  s.SetWindow(1, 5, 80, 25);
  s.SetAttr(0x1E);
  s.WriteText("question?");
  const ScreenImage image = s.Save();
  // Window, attribute, cells and cursor are all changed here, so nothing can pass merely because
  // it was left alone.
  s.SetWindow(20, 10, 40, 12);
  s.SetAttr(0x70);
  s.ClrScr();
  s.WriteText("pop-up");
  s.Restore(image);
  EXPECT_EQ(Trimmed(s, 5), "question?");
  EXPECT_EQ(s.ReadRow(10), std::string(80, ' '));
  EXPECT_EQ(s.WindowTop(), 5);
  EXPECT_EQ(s.WindowLeft(), 1);
  EXPECT_EQ(s.WhereX(), 10);
  EXPECT_EQ(s.WhereY(), 1);
  EXPECT_EQ(s.Attr(), 0x1E);
}

// A full-width window scrolls by renumbering its rows; every reader, a saved image and a
// narrower window scrolling afterwards must still see the rows in screen order.
TEST(ScreenTest, ScrolledRowsKeepTheirOrderForReadersImagesAndNarrowWindows) {
  Screen s;
  s.DirectWrite(1, 1, "frame", 0x1F);
  s.SetWindow(1, 5, 80, 25);
  for (int i = 1; i <= 30; ++i)
    s.WriteText("line " + std::to_string(i) + "\r\n");
  const auto expect_lines = [&](const Screen& screen, const char* when) {
    EXPECT_EQ(Trimmed(screen, 1), "frame") << when;
    for (int row = 5; row <= 24; ++row)
      EXPECT_EQ(Trimmed(screen, row), "line " + std::to_string(row + 6)) << when;
    EXPECT_EQ(Trimmed(screen, 25), "") << when;
  };
  expect_lines(s, "scrolled");
  const ScreenImage image = s.Save();
  EXPECT_EQ(image.cells[static_cast<std::size_t>(4 * Screen::kWidth + 5)].ch, '1');  // "line 11"
  s.ClrScr();
  s.Restore(image);
  expect_lines(s, "restored");

  s.SetWindow(1, 5, 10, 25);  // a narrow window moves cells, not rows
  s.GotoXY(1, 21);
  // The line feed on the bottom row scrolls the window once. Its ten columns hold each "line nn"
  // whole, so complete texts move up one row.
  s.WriteText("\n");
  EXPECT_EQ(Trimmed(s, 5), "line 12");
  EXPECT_EQ(Trimmed(s, 23), "line 30");
  EXPECT_EQ(Trimmed(s, 24), "");
}

// The terminal renderer redraws only rows whose generation moved: every change of a cell
// must move its row's, and a cursor move or a sound none.
TEST(ScreenTest, EveryChangeOfACellMarksItsRow) {
  struct Case {
    const char* name;
    std::function<void(Screen&)> change;
    std::vector<int> rows;  // rows whose cells changed
  };
  // Each change starts in column 1 of screen row 10. The 85 characters fill that row and put five
  // on row 11. Fifteen line feeds reach row 25 and the next one scrolls. Clearing and restoring
  // must mark their rows even though the screen is blank already: the write counts, not a visible
  // difference.
  const std::vector<Case> cases = {
      {"a character", [](Screen& s) { s.WriteChar('x'); }, {10}},
      {"a text that wraps", [](Screen& s) { s.WriteText(std::string(85, 'y')); }, {10, 11}},
      {"a scroll",
       [](Screen& s) { s.WriteText("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"); },
       {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
      {"cursor moves",
       [](Screen& s) {
         s.WriteText("\r\b");
         s.GotoXY(3, 3);
       },
       {}},
      {"a bell", [](Screen& s) { s.WriteChar(7); }, {}},
      {"clearing a line", [](Screen& s) { s.ClrEol(); }, {10}},
      {"clearing the window",
       [](Screen& s) { s.ClrScr(); },
       {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
      {"a direct write", [](Screen& s) { s.DirectWrite(70, 3, "12:00", 0x1F); }, {3}},
      {"a direct write keeping colours", [](Screen& s) { s.DirectWriteKeepAttr(1, 2, "x"); }, {2}},
      {"restoring an image",
       [](Screen& s) { s.Restore(Screen().Save()); },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
  };
  for (const Case& c : cases) {
    Screen s;
    s.SetWindow(1, 5, 80, 25);
    s.GotoXY(1, 6);  // row 10 of the screen
    std::vector<std::uint64_t> before;
    for (int row = 1; row <= Screen::kHeight; ++row)
      before.push_back(s.RowGeneration(row));
    c.change(s);
    std::vector<int> changed;
    for (int row = 1; row <= Screen::kHeight; ++row) {
      if (s.RowGeneration(row) != before[static_cast<std::size_t>(row - 1)]) changed.push_back(row);
    }
    EXPECT_EQ(changed, c.rows) << c.name;
  }
}

// Scrolls in windows of different heights in turn: each marks its own rows and leaves
// the marks of the rows below it as the scroll before made them.
TEST(ScreenTest, ScrollsInDifferentWindowsMarkTheirOwnRows) {
  Screen s;
  const auto generations = [&s] {
    std::vector<std::uint64_t> g;
    for (int row = 1; row <= Screen::kHeight; ++row)
      g.push_back(s.RowGeneration(row));
    return g;
  };
  const auto scroll = [&s](int top, int bottom) {
    // The window is set first because the cursor row is relative to it: for rows 5 to 25 the
    // bottom is row 21, where one line feed scrolls once.
    s.SetWindow(1, top, 80, bottom);
    s.GotoXY(1, bottom - top + 1);
    s.WriteChar('\n');
  };
  const auto changed = [](const std::vector<std::uint64_t>& before,
                          const std::vector<std::uint64_t>& after) {
    std::vector<int> rows;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (after[i] != before[i]) rows.push_back(static_cast<int>(i) + 1);
    }
    return rows;
  };
  const std::vector<int> lower = {5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                  16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
  const std::vector<int> upper = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<std::uint64_t> before = generations();
  scroll(5, 25);
  std::vector<std::uint64_t> after = generations();
  EXPECT_EQ(changed(before, after), lower);
  before = after;
  // Rows 5 to 10 belong to both windows and must be marked again, while rows 11 to 25 must keep
  // the marks of the first scroll.
  scroll(1, 10);
  after = generations();
  EXPECT_EQ(changed(before, after), upper);
  before = after;
  // This gives row 20 a mark of its own between two scrolls; the next scroll must still move that
  // row's mark along with the others.
  s.DirectWrite(1, 20, "x", 0x07);
  after = generations();
  EXPECT_EQ(changed(before, after), std::vector<int>{20});
  before = after;
  scroll(5, 25);
  after = generations();
  EXPECT_EQ(changed(before, after), lower);
}

TEST(ScreenTest, DumpHasTwentyFiveLinesWithTrailingBlanksCut) {
  Screen s;
  s.DirectWrite(1, 1, "\xFE top  ", 0x07);
  s.DirectWrite(80, 25, "x", 0x07);
  const std::string dump = s.DumpText();
  // Blanks are cut only at the end of a row: the 79 before the "x" stay, and each of the 23 empty
  // rows still gives its newline.
  std::string expected = "\xFE top\n" + std::string(23, '\n') + std::string(79, ' ') + "x\n";
  EXPECT_EQ(dump, expected);
}

TEST(ScreenTest, ReadRowOutsideTheScreenIsEmpty) {
  Screen s;
  // Rows 0 and 26 lie just outside either end; reading there gives an empty string, and At gives a
  // default cell.
  EXPECT_EQ(s.ReadRow(0), "");
  EXPECT_EQ(s.ReadRow(26), "");
  EXPECT_EQ(s.At(81, 1), Cell{});
}

}  // namespace
}  // namespace polldor::platform
