/*
 * Feeds hand-made capture files to CaptureReader and checks the blocks, line numbers and
 * complaints that come out. A reader is opened once, then Next fills a CaptureBlock until it
 * returns false, and problems arrive through the callback given to the constructor. A damaged
 * block is dropped whole with one message, and reading resumes at the next separator. The tests
 * therefore put a sound block after most kinds of damage and check that it survives with the right
 * line number.
 */
#include "bbs/capture_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs/capture_format.h"
#include "tests/support/temp_dir.h"

namespace polldor::bbs {
namespace {

class CaptureReaderTest : public test::TempDirTest {
 protected:
  struct Result {
    std::vector<std::string> blocks;    // "line name: n=text n=text"
    std::vector<std::string> problems;  // "line: what"
  };

  Result Read(const std::string& bytes) {
    dir.Write("T.CAP", bytes);
    Result r;
    CaptureReader reader([&](std::int64_t line, std::string_view what) {
      r.problems.push_back(std::to_string(line) + ": " + std::string(what));
    });
    EXPECT_EQ(reader.Open("T.CAP"), 0);
    // One block object serves the whole loop, so answers left over from the previous block would
    // show up in the next string.
    CaptureBlock block;
    while (reader.Next(block)) {
      std::string s = std::to_string(block.line) + " " + block.name;
      for (const auto& a : block.answers())
        s += " " + std::to_string(a.number) + "=" + std::string(block.text(a));
      r.blocks.push_back(s);
    }
    return r;
  }
};

// The separator takes a line of its own, and a block's line number is that of its separator, not
// of its header.
const std::string kSep = std::string(kCaptureSeparator) + "\r\n";

std::string Header(const std::string& name) {
  return "1.  " + name + " on 12-06-93 at 10:00:00\r\n";
}

TEST_F(CaptureReaderTest, ReadsSoundBlocks) {
  const Result r = Read(kSep + Header("ANN") + "2.  Yes\r\n3.  [A]  Red\r\n3.  [Q] Quit\r\n" +
                        kSep + Header("BOB") + kSep + Header("CY") + "2.  N/A\r\n");
  EXPECT_EQ(r.blocks,
            (std::vector<std::string>{"1 ANN 2=Yes 3=[A]  Red 3=[Q] Quit", "6 BOB", "8 CY 2=N/A"}));
  EXPECT_TRUE(r.problems.empty());
}

TEST_F(CaptureReaderTest, HeaderYearsAndTimes) {
  // Years have two digits: 24 must come out as 2024 and 80 as 1980, so the century changes
  // somewhere between them. The first date is also a leap day.
  dir.Write("T.CAP", kSep + "1.  ZED on 02-29-24 at 23:59:58\r\n" + kSep +
                         "1.  OLD on 01-01-80 at 00:00:00\r\n");
  CaptureReader reader([](std::int64_t, std::string_view) {});
  ASSERT_EQ(reader.Open("T.CAP"), 0);
  CaptureBlock b;
  ASSERT_TRUE(reader.Next(b));
  EXPECT_EQ(b.year, 2024);
  EXPECT_EQ(b.month, 2);
  EXPECT_EQ(b.day, 29);
  EXPECT_EQ(b.hour, 23);
  EXPECT_EQ(b.second, 58);
  ASSERT_TRUE(reader.Next(b));
  EXPECT_EQ(b.year, 1980);
  EXPECT_FALSE(reader.Next(b));
}

TEST_F(CaptureReaderTest, OddBlocksAreReportedAndSkipped) {
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<std::string> blocks;
    std::vector<std::string> problems;
  };
  const std::string good = kSep + Header("OK") + "2.  Yes\r\n";
  const Row rows[] = {
      {"torn last line",
       good + kSep + Header("TORN") + "2.  Ye",
       {"1 OK 2=Yes"},
       {"6: block of line 4 skipped: its last line has no line end (torn, or still being "
        "written)"}},
      {"separator glued to a torn line",
       kSep + Header("TORN") + "2.  Ye" + good,
       {"3 OK 2=Yes"},
       {"3: block of line 1 skipped: line 3 is torn, the next separator glued to it"}},
      {"hand edit",
       kSep + Header("EDIT") + "a note\r\n2.  Yes\r\n" + good,
       {"5 OK 2=Yes"},
       {"3: block of line 1 skipped: line 3 is no answer line"}},
      {"no header",
       kSep + "2.  Yes\r\n" + good,
       {"3 OK 2=Yes"},
       {"2: block of line 1 skipped: no header after the separator"}},
      {"two nodes mixed",
       kSep + Header("A") + "2.  Yes\r\n4.  No\r\n" + good,
       {"5 OK 2=Yes"},
       {"4: block of line 1 skipped: answer 4 follows answer 2 (lines of two calls mixed?)"}},
      {"Ctrl-Z inside",
       kSep + Header("Z") + "2.  Yes\x1A" + good,
       {"3 OK 2=Yes"},
       {"3: block of line 1 skipped: a Ctrl-Z at line 3 ends the text there for the door"}},
      {"Ctrl-Z at the end is the end", good + "\x1A", {"1 OK 2=Yes"}, {}},
      {"lines before the first block",
       "junk\r\nmore\r\n" + good,
       {"3 OK 2=Yes"},
       {"1: lines 1 to 2 are outside any block; skipped"}},
      {"one line before the first block",
       "junk\r\n" + good,
       {"2 OK 2=Yes"},
       {"1: line 1 is outside any block; skipped"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Result r = Read(row.bytes);
    EXPECT_EQ(r.blocks, row.blocks);
    EXPECT_EQ(r.problems, row.problems);
  }
}

TEST_F(CaptureReaderTest, NumbersPast255AreCountedOn) {
  // The door's number is 8 bits: after 255 it writes 0, then 1 (which is no header there).
  std::string bytes = kSep + Header("REAL");
  for (int n = 2; n <= 255; ++n)
    bytes += FormatCaptureLine(static_cast<std::uint8_t>(n), "") + "\r\n";
  // Numbers 0, 1, 1 and 2 count on as 256, 257, 257 and 258. The line naming VICTIM has the form
  // of a header but follows no separator, so it stays an answer. These four lines end at 260,
  // hence the next block at 261.
  bytes += "0.N/A\r\n1.  VICTIM on 01-01-93 at 10:00:00\r\n1.  more\r\n2.  Yes\r\n";
  bytes += kSep + Header("NEXT") + "2.  No\r\n";
  const Result r = Read(bytes);
  EXPECT_TRUE(r.problems.empty());
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_TRUE(r.blocks[0].starts_with("1 REAL 2=N/A 3=N/A"));
  EXPECT_TRUE(r.blocks[0].ends_with(
      " 255=N/A 256=N/A 257=VICTIM on 01-01-93 at 10:00:00 257=more 258=Yes"));
  EXPECT_EQ(r.blocks[1], "261 NEXT 2=No");
}

TEST_F(CaptureReaderTest, TheEndedEarlyLineClosesTheBlockOnly) {
  struct Row {
    const char* what;
    std::string lines;
    std::string block;
    std::string_view reason;
  };
  // The closing line leaves the answers and its reason goes to endedEarly, but only if it is the
  // block's last line and the reason is a known one. Otherwise it stays an ordinary answer and
  // endedEarly is empty. Its number may be the next one or repeat the last.
  const Row rows[] = {
      {"carrier lost", "2.  Yes\r\n3.  *** Ended early: carrier lost ***\r\n", "1 A 2=Yes",
       "carrier lost"},
      {"under the number of a MULT", "2.  [A]  Red\r\n2.  *** Ended early: time up ***\r\n",
       "1 A 2=[A]  Red", "time up"},
      {"at the first question", "2.  *** Ended early: inactivity ***\r\n", "1 A", "inactivity"},
      {"sysop hang-up", "2.  *** Ended early: sysop hang-up ***\r\n", "1 A", "sysop hang-up"},
      {"typed by a caller, not last", "2.  *** Ended early: carrier lost ***\r\n3.  Yes\r\n",
       "1 A 2=*** Ended early: carrier lost *** 3=Yes", ""},
      {"a reason the door never writes", "2.  *** Ended early: lunch ***\r\n",
       "1 A 2=*** Ended early: lunch ***", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Block B has no closing line. It is read into the same object as A, so the last check fails
    // if A's reason is not cleared.
    dir.Write("T.CAP", kSep + Header("A") + row.lines + kSep + Header("B"));
    CaptureReader reader([](std::int64_t, std::string_view) {});
    ASSERT_EQ(reader.Open("T.CAP"), 0);
    CaptureBlock b;
    ASSERT_TRUE(reader.Next(b));
    std::string s = std::to_string(b.line) + " " + b.name;
    for (const auto& a : b.answers())
      s += " " + std::to_string(a.number) + "=" + std::string(b.text(a));
    EXPECT_EQ(s, row.block);
    EXPECT_EQ(b.endedEarly, row.reason);
    ASSERT_TRUE(reader.Next(b));
    EXPECT_EQ(b.endedEarly, "");
  }
}

TEST_F(CaptureReaderTest, LinesLongerThanTheBufferDoNotStopTheReading) {
  const std::string good = kSep + Header("OK") + "2.  Yes\r\n";
  // The single answer is 3 << 20 = 3145728 characters long. Its block must be skipped with one
  // report, and the block behind it must still be read.
  const Result r = Read(kSep + Header("BIG") + "2.  " + std::string(3 << 20, 'x') + "\r\n" + good);
  ASSERT_EQ(r.blocks.size(), 1u);
  // Only the end of the string is compared, which leaves the block's line number open after the
  // oversized line.
  EXPECT_TRUE(r.blocks[0].ends_with(" OK 2=Yes"));
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_NE(r.problems[0].find("block of line 1 skipped"), std::string::npos);
}

}  // namespace
}  // namespace polldor::bbs
