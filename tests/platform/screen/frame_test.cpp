/*
 * Draws boxes on an in-memory Screen and reads single cells and rows back to check borders,
 * attributes, header position and clipping. The pop-up test goes a step further: building a
 * PopupWindow draws its frame and narrows the window to the inside, and leaving the scope brings
 * back cells, cursor, window and attribute. Screen columns and rows count from 1, but ReadRow
 * gives a string, so column c is found at index c - 1.
 */
#include "platform/screen/frame.h"

#include <gtest/gtest.h>

#include "platform/screen/popup_window.h"

namespace polldor::platform {
namespace {

TEST(FrameTest, BoxUsesTheFrameCharactersAndCentresTheHeader) {
  Screen s;
  s.DirectWrite(1, 2, std::string(80, '.'), 0x07);
  DrawFrame(s, FrameBox{1, 1, 80, 4, 0x1F, "\xB9Title\xCC", 0x14});
  const std::string top = s.ReadRow(1);
  EXPECT_EQ(static_cast<std::uint8_t>(top[0]), 0xD5);
  EXPECT_EQ(static_cast<std::uint8_t>(top[79]), 0xB8);
  EXPECT_EQ(static_cast<std::uint8_t>(top[1]), 0xCD);
  // 78 inner columns, a 7-character header: 1 + (78 - 7) / 2 + 1 = 37.
  EXPECT_EQ(top.substr(36, 7), "\xB9Title\xCC");
  EXPECT_EQ(s.At(37, 1).attr, 0x14);
  EXPECT_EQ(s.At(36, 1).attr, 0x1F);
  EXPECT_EQ(s.At(1, 2), (Cell{0xB3, 0x1F}));
  EXPECT_EQ(s.At(80, 3), (Cell{0xB3, 0x1F}));
  EXPECT_EQ(s.At(2, 2).ch, '.');  // the inside is left alone
  EXPECT_EQ(static_cast<std::uint8_t>(s.ReadRow(4)[0]), 0xD4);
  EXPECT_EQ(static_cast<std::uint8_t>(s.ReadRow(4)[79]), 0xBE);
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorColumn(), 1);
}

TEST(FrameTest, HeaderCentring) {
  struct Case {
    int left, right, length, column;
  };
  // An odd spare column goes to the right: between 24 and 56 lie 31 inner columns, so lengths 4
  // and 5 both start at 24 + 13 + 1 = 38.
  for (const Case& c : {Case{1, 80, 0, 41}, Case{1, 80, 1, 40}, Case{1, 80, 78, 2},
                        Case{24, 56, 4, 38}, Case{24, 56, 5, 38}}) {
    EXPECT_EQ(HeaderColumn(c.left, c.right, c.length), c.column)
        << c.left << ".." << c.right << " length " << c.length;
  }
}

TEST(FrameTest, LongHeaderIsCutToTheInnerWidth) {
  Screen s;
  // Columns 11 to 14 are inside the box, so four of the ten header characters fit between the
  // corners.
  DrawFrame(s, FrameBox{10, 5, 15, 7, 0x07, "abcdefghij", 0x07});
  EXPECT_EQ(s.ReadRow(5).substr(9, 6),
            "\xD5"
            "abcd\xB8");
}

TEST(FrameTest, BoxOutsideTheScreenIsNotDrawn) {
  Screen s;
  // The first box ends one column past the screen; the second has its left and right edge in the
  // same column.
  DrawFrame(s, FrameBox{70, 1, 81, 3, 0x07, "", 0x07});
  DrawFrame(s, FrameBox{5, 5, 5, 9, 0x07, "", 0x07});
  EXPECT_EQ(s.DumpText(), std::string(25, '\n'));
}

TEST(PopupWindowTest, ConfinesOutputAndRestoresTheScreenUnderIt) {
  Screen s;
  s.SetWindow(1, 5, 80, 25);
  s.SetAttr(0x0E);
  // A character in column 80 would wrap by itself and the CR LF would then add an empty row, so
  // the lines stop at 79.
  for (int i = 0; i < 20; ++i)
    s.WriteText(std::string(79, 'l') + "\r\n");
  s.WriteText("question? ");
  const std::string before = s.DumpText();
  const int col = s.CursorColumn(), row = s.CursorRow();
  {
    PopupWindow popup(s, FrameBox{24, 11, 56, 13, 0x1F, "", 0x1F});
    EXPECT_EQ(s.WindowLeft(), 25);
    EXPECT_EQ(s.WindowTop(), 12);
    EXPECT_EQ(s.WindowBottom(), 12);
    EXPECT_EQ(s.ReadRow(12).substr(24, 31), std::string(31, ' '));
    // The text has 41 characters for a window of 31 columns and one row, so it must scroll there
    // without touching the frame.
    s.WriteText("a long text that wraps and scrolls inside");
    EXPECT_EQ(s.At(24, 12).ch, 0xB3);
    EXPECT_EQ(s.At(57, 12).ch, 'l');  // right of the pop-up: untouched
  }
  EXPECT_EQ(s.DumpText(), before);
  EXPECT_EQ(s.CursorColumn(), col);
  EXPECT_EQ(s.CursorRow(), row);
  EXPECT_EQ(s.WindowTop(), 5);
  EXPECT_EQ(s.Attr(), 0x0E);
}

}  // namespace
}  // namespace polldor::platform
