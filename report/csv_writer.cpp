/*
 * Builds CSV rows in a string and hands each finished row to the stream in one call. The
 * constructor assigns columns to the answer numbers; WriteHeader and WriteRow then follow that
 * order, pass their cells through CsvCell and finish with EndRow. The row and cell buffers are
 * reused from row to row.
 */
#include "report/csv_writer.h"

#include <utility>

#include "report/answer_kind.h"
#include "report/report_data.h"
#include "report/tally.h"

namespace polldor::report {

std::string CsvCell(std::string_view text) {
  std::string cell;
  // A negative number such as -5 stays as it is, while -5+2 is no number and gets the apostrophe.
  // The mark is added before the quoting, so it ends up inside the quotes.
  const bool formula = !text.empty() &&
                       (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r') &&
                       ClassifyAnswer(text) != AnswerKind::kNumber;
  if (formula) cell += '\'';
  cell += text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

CsvWriter::CsvWriter(std::FILE* out, std::vector<int> numbers, const ScriptLabels* labels)
    : out_(out), numbers_(std::move(numbers)), labels_(labels) {
  // Numbers must lie within 0 to 255, the slots of the table. Storing the index + 1 leaves 0 to
  // mean no column.
  for (std::size_t i = 0; i < numbers_.size(); ++i)
    column_[static_cast<std::size_t>(numbers_[i])] = static_cast<int>(i) + 1;
  cells_.resize(numbers_.size());
}

void CsvWriter::Cell(std::string_view utf8, bool first) {
  if (!first) row_ += ',';
  row_ += CsvCell(utf8);
}

void CsvWriter::EndRow() {
  row_ += "\r\n";
  std::fwrite(row_.data(), 1, row_.size(), out_);
  row_.clear();
}

void CsvWriter::WriteHeader() {
  Cell("caller", true);
  Cell("date");
  Cell("time");
  for (int n : numbers_) {
    std::string head = std::to_string(n);
    if (labels_ != nullptr) {
      const std::string label = LabelText(*labels_, n);
      if (!label.empty()) head += ". " + ShowText(label);
    }
    Cell(head);
  }
  EndRow();
}

void CsvWriter::WriteRow(const bbs::CaptureBlock& block) {
  for (std::string& c : cells_)
    c.clear();
  for (const auto& a : block.answers()) {
    const int column = column_[a.number];
    if (column == 0) continue;
    std::string& cell = cells_[static_cast<std::size_t>(column - 1)];
    // Several lines under one number share a cell; the join is added once the cell holds text, so
    // it never leads.
    if (!cell.empty()) cell += kLineJoin;
    cell += ShowText(block.text(a));
  }
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", block.year, block.month, block.day);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", block.hour, block.minute, block.second);
  Cell(ShowText(block.name), true);
  Cell(date);
  Cell(time);
  for (const std::string& c : cells_)
    Cell(c);
  EndRow();
}

}  // namespace polldor::report
