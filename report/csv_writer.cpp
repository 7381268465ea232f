/*
 * Turns capture blocks into CSV rows under one fixed set of columns. The constructor takes those
 * columns from the tally, so an answer number the tally lacks has no place in a row. Header and
 * rows walk the same column order, and both build their line in one shared buffer that is written
 * out and emptied at the row's end.
 */
#include "report/csv_writer.h"

#include <utility>

#include "report/answer_kind.h"
#include "report/report_data.h"
#include "report/tally.h"

namespace polldor::report {

std::string CsvCell(std::string_view text) {
  std::string cell;
  // A leading minus alone is not enough: "-5" classifies as a number and stays, while "-5 apples"
  // becomes "'-5 apples".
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

CsvWriter::CsvWriter(std::FILE* out, const ReportTally& tally, const ScriptLabels* labels)
    : out_(out), labels_(labels), column_(tally.segments()) {
  for (std::size_t s = 0; s < tally.segments(); ++s) {
    for (int n : tally.Numbers(s)) {
      columns_.push_back({s, n});
      if (column_[s].size() <= static_cast<std::size_t>(n)) column_[s].resize(n + 1, 0);
      // Stored plus one so that 0 can mean no column: numbers 1 and 3 in the first segment give
      // the table 0, 1, 0, 2.
      column_[s][static_cast<std::size_t>(n)] = static_cast<int>(columns_.size());
    }
  }
  cells_.resize(columns_.size());
}

const CaptureSegment* CsvWriter::Segment(std::size_t segment) const {
  if (labels_ == nullptr || segment >= labels_->segments.size()) return nullptr;
  return &labels_->segments[segment];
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
  for (const Column& c : columns_) {
    std::string head = std::to_string(c.number);
    if (const CaptureSegment* s = Segment(c.segment)) {
      const std::string label = LabelText(*s, c.number);
      if (!label.empty()) head += ". " + ShowText(label);
    }
    Cell(head);
  }
  Cell("ended early");
  EndRow();
}

void CsvWriter::WriteRow(const bbs::CaptureBlock& block, std::size_t segment) {
  // The cells are reused, so without this a question left unanswered would show the previous
  // block's answer.
  for (std::string& c : cells_)
    c.clear();
  // Every line the door wrote, the END of a response and Quit too: the CSV is the record.
  GroupAnswers(block, Segment(segment), groups_);
  // The segment must be below the tally's segment count; the columns of other segments stay empty
  // in this row.
  const std::vector<int>& columns = column_[segment];
  for (const AnswerGroup& g : groups_) {
    // Numbers past the table's end count as having no column, like the zeros inside it.
    const int column = g.number < columns.size() ? columns[g.number] : 0;
    if (column == 0) continue;
    std::string& cell = cells_[static_cast<std::size_t>(column - 1)];
    for (std::size_t i = g.from; i < g.to; ++i) {
      if (!cell.empty()) cell += kLineJoin;
      cell += ShowText(block.text(block.answers()[i]));
    }
  }
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", block.year, block.month, block.day);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", block.hour, block.minute, block.second);
  Cell(ShowText(block.name), true);
  Cell(date);
  Cell(time);
  for (const std::string& c : cells_)
    Cell(c);
  Cell(block.endedEarly);
  EndRow();
}

}  // namespace polldor::report
