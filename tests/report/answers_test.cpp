// Answer kinds told from capture lines, CSV cells, HTML text.

#include <gtest/gtest.h>

#include "report/answer_kind.h"
#include "report/csv_writer.h"
#include "report/html_writer.h"
#include "report/report_data.h"
#include "report/tally.h"

namespace polldor::report {
namespace {

// Checks the steps between a captured block and a finished report: telling an answer's kind from
// its text, quoting text for CSV and HTML, keying callers and tallying blocks into chart rows. The
// text tests run tables of input and expected output through one function each. The tally tests
// build capture blocks in memory with Block() and add them to a ReportTally. Chart() then flattens
// one question into a single string, so that summary, row order, counts and common texts are
// compared together.
TEST(AnswerKinds, ToldFromTheLineText) {
  struct Row {
    const char* text;
    AnswerKind kind;
  };
  // The later rows are near misses that must fall back to kText: lowercase "yes", a bracket with
  // no space after it, an empty label, seven digits with a dash. Digits alone do not make a number
  // either: "42" is one, the eleven digits of "12345678901" are not.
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
  // The apostrophe goes in before the quoting is decided: "=1,2" first becomes '=1,2 and is then
  // quoted for its comma. A leading minus gets the apostrophe only when the cell is not a number,
  // so -42 stays usable in a spreadsheet.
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
  // The ampersands of the entities written must not be escaped again, or "<" would come out as
  // "&amp;lt;".
  EXPECT_EQ(HtmlEscape("<a href='x'>\"&\"</a>"),
            "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;");
}

}  // namespace
}  // namespace polldor::report

namespace polldor::report {
namespace {

TEST(Callers, CountedOnceEachAndCaseMatters) {
  KeySet callers;
  // Rounds two and three insert keys already held and must add nothing. The exact size below also
  // fails if two of the names share a key.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 100000; ++i)
      callers.Insert(NameKey("CALLER " + std::to_string(i)));
  }
  callers.Insert(NameKey("caller 7"));  // another caller to the door's REPE and CRC list
  // Zero is a key like the others and counts once: 100000 names, "caller 7" and zero make 100002.
  callers.Insert(0);
  callers.Insert(0);
  EXPECT_EQ(callers.size(), 100002u);
  // 84h and 8Eh are the small and capital a-umlaut of code page 437, so case matters outside ASCII
  // too.
  EXPECT_NE(NameKey("d\x84ne"), NameKey("D\x8eNE"));
}

}  // namespace
}  // namespace polldor::report

namespace polldor::report {
namespace {

using Lines = std::vector<std::pair<std::uint32_t, std::string>>;

// Caller and date are fixed, so the blocks of a test differ only in answers and ending. Repeating
// a number in `lines` gives one answer several lines, as a MULT or a longer response does.
bbs::CaptureBlock Block(const Lines& lines, std::string_view ended = {}) {
  bbs::CaptureBlock block;
  block.name = "ANN";
  block.year = 1993;
  block.month = 12;
  block.day = 6;
  block.endedEarly = ended;
  for (const auto& [number, text] : lines)
    block.AddAnswer(number, text);
  return block;
}

// "summary: label=count; ..." of answer number 2 over the blocks.
std::string Chart(const std::vector<Lines>& blocks) {
  ReportTally tally;
  for (const Lines& lines : blocks)
    tally.Add(Block(lines));
  const QuestionTally& q = tally.question(2);
  std::string out = QuestionSummary(q) + ":";
  for (const ChartRow& r : ChartRows(q))
    out += " " + r.label + "=" + std::to_string(r.count) + ";";
  const std::vector<ValueCount> texts = CommonTexts(q);
  for (const ValueCount& t : texts)
    out += " '" + t.value + "'";
  return out;
}

TEST(Tally, EveryCallHasARowAndOnlyWhatWasGiven) {
  struct Row {
    const char* what;
    std::vector<Lines> blocks;
    std::string chart;
  };
  // Lines are judged with those of the other calls. A lone Q is no answer where another call
  // closed its response with END, but is typed text where each call gave one line. Rows follow the
  // choice labels, not the counts: [A] with 1 stands before [O] with 2.
  const Row rows[] = {
      {"a MULT's Quit is no choice; Quit alone is no answer",
       {{{2, "[A]  Red"}, {2, "[B]  Blue"}, {2, "[Q] Quit"}}, {{2, "[Q] Quit"}}},
       "choices, several per caller, 2 calls: [A] Red=1; [B] Blue=1; No answer=1;"},
      {"numbered choices have a numbered Quit",
       {{{2, "[1]  Red"}, {2, "[3] Quit"}}, {{2, "[3] Quit"}}},
       "choice, 2 calls: [1] Red=1; No answer=1;"},
      {"an Escape at a phone question",
       {{{2, "555-123-4567"}}, {{2, "#--"}}, {{2, "555-123-4567"}}},
       "phone number, 3 calls: 555-123-4567=2; No answer=1;"},
      {"an Escape at a date question given as a command",
       {{{2, "12-31-70"}}, {{2, "--"}}},
       "date, 2 calls: 12-31-70=1; No answer=1;"},
      {"a LIST with Other and a detail that reads like an end: one choice each",
       {{{2, "[O] Other"}, {2, "Sky"}}, {{2, "[O] Other"}, {2, "So"}}, {{2, "[A]  Red"}}},
       "choice, 3 calls: [A] Red=1; [O] Other=2; 'Sky' 'So'"},
      {"the END of a response is no part of it; a lone Q there is no answer",
       {{{2, "More doors"}, {2, "END"}}, {{2, "Q"}}, {{2, "N/A"}}},
       "text, 3 calls: Answered=1; No answer=2; 'More doors'"},
      {"Sue and Q at a one-line question are what was typed",
       {{{2, "Sue"}}, {{2, "Q"}}, {{2, "Bob"}}},
       "text, 3 calls: Answered=3; 'Bob' 'Q' 'Sue'"},
      {"N/A alone is no answer",
       {{{2, "Yes"}}, {{2, "N/A"}}},
       "yes/no, 2 calls: Yes=1; No answer=1;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Chart(row.blocks), row.chart);
  }
}

TEST(Tally, CallsThatEndedEarlyCountWhereTheyAnswered) {
  ReportTally tally;
  tally.Add(Block({{2, "Yes"}, {3, "[A]  Red"}}));
  tally.Add(Block({{2, "No"}}, "carrier lost"));
  tally.Add(Block({}, "time up"));
  // The dropped call still counts for question 2, which it answered; the "time up" call answered
  // nothing and counts for neither question.
  EXPECT_EQ(tally.question(2).blocks, 2u);
  EXPECT_EQ(tally.question(3).blocks, 1u);
  // The bar is the share of the calls that answered: the one choice of question 3 is all.
  EXPECT_EQ(BarShare(1, tally.question(3)), 1.0);
  EXPECT_EQ(EndedEarlyText(tally), "2 calls ended early (1 carrier lost, 1 time up)");
  ReportTally one;
  one.Add(Block({}, "sysop hang-up"));
  EXPECT_EQ(EndedEarlyText(one), "1 call ended early (1 sysop hang-up)");
}

}  // namespace
}  // namespace polldor::report
