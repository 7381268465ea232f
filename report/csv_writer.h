#pragma once
// One row per block for a spreadsheet: caller, date, time, then one column per answer
// number, the lines of one answer joined. UTF-8, RFC 4180 quoting.

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bbs/capture_reader.h"
#include "report/script_labels.h"

namespace polldor::report {

class CsvWriter {
 public:
  CsvWriter(std::FILE* out, std::vector<int> numbers, const ScriptLabels* labels);

  void WriteHeader();
  void WriteRow(const bbs::CaptureBlock& block);

 private:
  void Cell(std::string_view utf8, bool first = false);
  void EndRow();

  std::FILE* out_;
  std::vector<int> numbers_;
  const ScriptLabels* labels_;
  std::array<int, 256> column_{};  // answer number -> column + 1, 0 for none
  std::vector<std::string> cells_;
  std::string row_;
};

// A cell as written: quoted where it holds a comma, a quote or a line end; a text that a
// spreadsheet would run as a formula (=, +, -, @ first, and no number) starts with a '.
std::string CsvCell(std::string_view utf8);

}  // namespace polldor::report
