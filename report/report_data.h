#pragma once
// Everything a report writer needs: the tallies, the script's labels and what was read.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "report/script_labels.h"
#include "report/tally.h"

namespace polldor::report {

struct ReportData {
  const ReportTally& tally;
  const ScriptLabels* labels = nullptr;  // with --script
  bool personal = false;                 // phone numbers and birth dates on the HTML page
  std::string scriptName;
  std::vector<std::string> files;    // the capture files, as named
  std::uint64_t skippedBlocks = 0;   // torn or odd
  std::uint64_t filteredBlocks = 0;  // left out by the filters
  std::string filters;               // the filters in words, empty for none
};

// One line of a chart: a value and how often it was given.
struct ChartRow {
  std::string label;  // UTF-8, for showing
  std::uint64_t count = 0;
};

// At most this many rows per chart; the rest are summed up in one row.
inline constexpr std::size_t kMaxChartRows = 12;

inline constexpr std::string_view kNoAnswerRow = "No answer";

// The rows of a question's chart, in the order they are shown: choices by their label,
// yes before no, other kinds most frequent first; "No answer" last. Every block that holds
// the question has a row (a MULT's several). Without `personal`, phone numbers and dates
// are one row "Given".
std::vector<ChartRow> ChartRows(const QuestionTally& q, bool personal = true);

// The free-text answers (and a choice's details) most often given, most frequent first.
std::vector<ValueCount> CommonTexts(const QuestionTally& q);

// What is said about a question under its heading: "yes/no, 120 calls".
std::string QuestionSummary(const QuestionTally& q);

// The question's heading: "2. Do you like doors?" or "2." without a label.
std::string QuestionHeading(const ReportData& data, std::size_t segment, int number);

// The heading of a capture segment when the script opens more than one, else empty:
// "Capture opened at line 12 of POLLDOR.DAT (POLLDOR.CAP)".
std::string SegmentHeading(const ReportData& data, std::size_t segment);

// "3 calls ended early (2 carrier lost, 1 time up)"
std::string EndedEarlyText(const ReportTally& tally);

// The bar's share: of the calls that answered the question.
double BarShare(std::uint64_t count, const QuestionTally& q);

// "1993-12-06" of yyyymmdd.
std::string IsoDate(int date_key);

// Code page 437 as UTF-8, runs of blanks as one, control codes as their glyphs (a capture
// file's escape codes never steer the terminal or the page).
std::string ShowText(std::string_view cp437);

// "66.7%".
std::string Percent(std::uint64_t part, std::uint64_t whole);

}  // namespace polldor::report
