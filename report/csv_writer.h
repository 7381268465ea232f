#pragma once
// One row per block for a spreadsheet: caller, date, time, then one column per question,
// the lines of one answer joined, and last how the call ended early (empty for a complete
// call). UTF-8, RFC 4180 quoting.

#include <cstdio>
#include <string>
#include <vector>

#include "bbs/capture_reader.h"
#include "report/answer_groups.h"
#include "report/script_labels.h"
#include "report/tally.h"

namespace polldor::report {

class CsvWriter {
 public:
  CsvWriter(std::FILE* out, const ReportTally& tally, const ScriptLabels* labels);

  void WriteHeader();
  void WriteRow(const bbs::CaptureBlock& block, std::size_t segment = 0);

 private:
  void Cell(std::string_view utf8, bool first = false);
  void EndRow();
  const CaptureSegment* Segment(std::size_t segment) const;

  std::FILE* out_;
  const ScriptLabels* labels_;
  struct Column {
    std::size_t segment;
    int number;
  };
  std::vector<Column> columns_;
  std::vector<std::vector<int>> column_;  // per segment, answer number -> column + 1, 0 for none
  std::vector<std::string> cells_;
  std::vector<AnswerGroup> groups_;
  std::string row_;
};

// A cell as written: quoted where it holds a comma, a quote or a line end; a text that a
// spreadsheet would run as a formula (=, +, -, @ first, and no number) starts with a '.
std::string CsvCell(std::string_view utf8);

}  // namespace polldor::report
