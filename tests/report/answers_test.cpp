// Answer kinds told from capture lines, CSV cells, HTML text.

#include <gtest/gtest.h>

#include "report/answer_kind.h"
#include "report/csv_writer.h"
#include "report/html_writer.h"
#include "report/tally.h"

namespace polldor::report {
namespace {

// Holds the report's small text rules to tables of examples, then checks the caller set and the
// tally built on captured answers. Classification and CSV quoting are pure functions of one
// string, so a row is an input and its expected result. The caller and tally tests build up state
// first and look at the totals afterwards.
TEST(AnswerKinds, ToldFromTheLineText) {
  struct Row {
    const char* text;
    AnswerKind kind;
  };
  // The near misses matter most: a choice needs a label in the brackets and a space after them,
  // Yes and No are told by exact case, and eleven digits are text, not a number.
  const Row rows[] = {
      {"N/A", AnswerKind::kNoAnswer},
      {"Yes", AnswerKind::kYesNo},
      {"No", AnswerKind::kYesNo},
      {"[B]  Green", AnswerKind::kChoice},
      {"[12] twelfth", AnswerKind::kChoice},
      {"[O] Other", AnswerKind::kChoice},
      {"555-123-4567", AnswerKind::kPhone},
      {"12-31-99", AnswerKind::kDate},
      {"42", AnswerKind::kNumber},
      {"-7", AnswerKind::kNumber},
      {"yes", AnswerKind::kText},
      {"[B]Green", AnswerKind::kText},
      {"[] x", AnswerKind::kText},
      {"555-1234", AnswerKind::kText},
      {"12345678901", AnswerKind::kText},
      {"hello", AnswerKind::kText},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(ClassifyAnswer(r.text), r.kind);
  }
  EXPECT_EQ(ChoiceLabel("[B]  Green"), "B");
  EXPECT_EQ(ChoiceLabel("[12] twelfth"), "12");
}

TEST(CsvCells, QuotedWhereNeededAndNeverAFormula) {
  struct Row {
    const char* text;
    const char* cell;
  };
  // A leading =, +, @ or - gets an apostrophe so a spreadsheet shows it as text, but a plain
  // number such as -42 stays as it is. Where both rules apply, the quotes go around the
  // apostrophe.
  const Row rows[] = {
      {"plain", "plain"},
      {"a, b", "\"a, b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
      {"+1 555", "'+1 555"},
      {"@cmd", "'@cmd"},
      {"- nothing", "'- nothing"},
      {"-42", "-42"},
      {"=1,2", "\"'=1,2\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(CsvCell(r.text), r.cell);
  }
}

TEST(HtmlText, EscapesEverythingThatIsMarkup) {
  EXPECT_EQ(HtmlEscape("<a href='x'>\"&\"</a>"),
            "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;");
}

}  // namespace
}  // namespace polldor::report

namespace polldor::report {
namespace {

TEST(Callers, CountedOnceWhateverTheirCase) {
  KeySet callers;
  // The second and third rounds insert only keys already there, so they must not change the size.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 100000; ++i)
      callers.Insert(NameKey("CALLER " + std::to_string(i)));
  }
  callers.Insert(NameKey("caller 7"));
  // Zero has to work as an ordinary key, counted once however often it is inserted.
  callers.Insert(0);
  callers.Insert(0);
  // 100000 numbered callers and the key 0; "caller 7" differs from one of them only in case and
  // adds nothing.
  EXPECT_EQ(callers.size(), 100001u);
  EXPECT_EQ(NameKey("d\x84ne"), NameKey("D\x8eNE"));  // the code page's capitals too
}

}  // namespace
}  // namespace polldor::report

namespace polldor::report {
namespace {

TEST(Tally, TheLineThatEndsAResponseIsNoPartOfIt) {
  bbs::CaptureBlock block;
  block.name = "ANN";
  block.year = 1993;
  block.month = 12;
  block.day = 6;
  block.AddAnswer(2, "first line");
  block.AddAnswer(2, "END");
  block.AddAnswer(3, "Q");  // a one-line answer Q is an answer
  ReportTally tally;
  tally.Add(block);
  ASSERT_EQ(tally.question(2).listed.size(), 1u);
  EXPECT_EQ(tally.question(2).listed[0], "first line");
  ASSERT_EQ(tally.question(3).listed.size(), 1u);
  EXPECT_EQ(tally.question(3).listed[0], "Q");
  // The date is packed as year, month, day: 1993 * 10000 + 12 * 100 + 6.
  EXPECT_EQ(tally.firstDate(), 19931206);
}

}  // namespace
}  // namespace polldor::report
