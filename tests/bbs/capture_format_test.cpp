/*
 * Pins the text layout of capture lines by formatting and parsing the same rows, and checks which
 * near misses the parsers refuse. The last test covers SharedTextFile, whose ReadLine cuts long
 * lines but remembers their full length.
 */
#include "bbs/capture_format.h"

#include <gtest/gtest.h>

#include <string>

#include "bbs/shared_text_file.h"
#include "tests/support/temp_dir.h"

namespace polldor::bbs {
namespace {

TEST(CaptureFormat, NumberedLinesRoundTrip) {
  struct Row {
    int number;
    std::string text;
    std::string line;
  };
  // Number and dot are padded to four columns, so 1 is followed by two blanks, 10 by one and 100
  // by none. Empty text is written as N/A and therefore comes back as N/A, not as empty.
  const Row rows[] = {
      {1, "JOHN on 12-06-93 at 10:00:00", "1.  JOHN on 12-06-93 at 10:00:00"},
      {9, "Yes", "9.  Yes"},
      {10, "No", "10. No"},
      {99, "[B]  Green", "99. [B]  Green"},
      {100, "x", "100.x"},
      {255, "x", "255.x"},
      {0, "after the wrap", "0.after the wrap"},
      {2, "", "2.  N/A"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(FormatCaptureLine(static_cast<std::uint8_t>(r.number), r.text), r.line);
    const auto parsed = ParseCaptureLine(r.line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->number, r.number);
    EXPECT_EQ(parsed->text, r.text.empty() ? "N/A" : r.text);
  }
}

TEST(CaptureFormat, OtherLinesAreNoNumberedLines) {
  // Padding must be exact: "2. Yes" has one blank too few and "02.  x" a leading zero. 256 does
  // not fit the byte that holds the number.
  for (std::string_view line :
       {std::string_view(""), kCaptureSeparator, std::string_view("2. Yes"),
        std::string_view("256.x"), std::string_view("02.  x"), std::string_view("x.  y"),
        std::string_view("2.  "), std::string_view("12"), std::string_view("1234.x"),
        std::string_view("-1.  x")}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ParseCaptureLine(line));
  }
}

TEST(CaptureFormat, HeaderGivesNameDateAndTime) {
  // The century is dropped on writing, so 1993 parses back as 93.
  EXPECT_EQ(FormatCaptureHeader("JOHN DOE", 12, 6, 1993, 9, 5, 7),
            "JOHN DOE on 12-06-93 at 09:05:07");
  const auto h = ParseCaptureHeader("JOHN DOE on 12-06-93 at 09:05:07");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->name, "JOHN DOE");
  EXPECT_EQ(h->month, 12);
  EXPECT_EQ(h->day, 6);
  EXPECT_EQ(h->year, 93);
  EXPECT_EQ(h->hour, 9);
  EXPECT_EQ(h->minute, 5);
  EXPECT_EQ(h->second, 7);
  // A name holding " on " is read whole; an empty name is a name.
  EXPECT_EQ(ParseCaptureHeader("ANN on TOUR on 01-02-03 at 04:05:06")->name, "ANN on TOUR");
  EXPECT_EQ(ParseCaptureHeader(" on 01-02-03 at 04:05:06")->name, "");
  for (const char* bad : {"JOHN", "JOHN on 13-06-93 at 09:05:07", "JOHN on 12-06-93 at 24:00:00",
                          "JOHN on 12-6-93 at 09:05:07", "JOHN at 12-06-93 on 09:05:07",
                          "JOHN on 12-06-93 at 09:05"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseCaptureHeader(bad));
  }
}

class LineLength : public test::TempDirTest {};

TEST_F(LineLength, ReadLineTellsTheLengthBeforeTheCut) {
  // Of the 300 characters 255 are returned and the other 45 discarded, so the next call yields
  // "short" and not the rest. Line ends are not counted.
  dir.Write("s.txt", std::string(300, 'x') + "\r\nshort\r\n\r\n");
  SharedTextFile f;
  f.Assign("S.TXT");
  ASSERT_EQ(f.Reset(), 0);
  EXPECT_EQ(f.ReadLine().size(), 255u);
  EXPECT_EQ(f.lastLineLength(), 300u);
  EXPECT_EQ(f.ReadLine(), "short");
  EXPECT_EQ(f.lastLineLength(), 5u);
  EXPECT_EQ(f.ReadLine(), "");
  EXPECT_EQ(f.lastLineLength(), 0u);
}

}  // namespace
}  // namespace polldor::bbs
