/*
 * Prints the tallied report as plain lines: first what was read, skipped and filtered, then the
 * notes on the script's labels, then one section per answer number that occurs. Each section turns
 * its chart rows into a label of fixed width, a bar, a count and a percentage, and may add the
 * most frequent free texts. The helpers measure in characters, not bytes, so that UTF-8 labels
 * keep the columns aligned. The tally is only read, so it must be complete before the call.
 */
#include "report/text_writer.h"

#include <algorithm>
#include <string>

namespace polldor::report {

namespace {

// With a 30-wide bar, counts up to eight digits and percentages up to six characters, a row takes
// 2 + 28 + 1 + 30 + 16 = 77 columns and fits a line of 80.
constexpr std::size_t kLabelWidth = 28;
constexpr std::size_t kMostCommonTexts = 10;

// The number of characters of a UTF-8 text.
std::size_t Width(std::string_view s) {
  // UTF-8 continuation bytes have the form 10xxxxxx; counting the other bytes counts each
  // character once.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Cut to `width` characters (with an ellipsis) or padded to it.
std::string Fit(std::string_view s, std::size_t width, bool unicode) {
  if (Width(s) > width) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      // Stops at the first byte of the character that would take the last column, so no multi-byte
      // character is split. At width 28, 27 characters and the mark remain. The width must be at
      // least 1.
      if ((s[i] & 0xC0) != 0x80 && ++chars > width - 1) break;
      out += s[i];
    }
    return out + (unicode ? "\u2026" : "~");
  }
  return std::string(s) + std::string(width - Width(s), ' ');
}

std::string Bar(std::uint64_t count, std::uint64_t most, const TextStyle& style) {
  // Adding most / 2 rounds to the nearest cell: at width 30, 1 of 100 gives 80 / 100 = 0 cells and
  // 2 of 100 gives 110 / 100 = 1. The largest row fills the bar, and a zero maximum avoids the
  // division.
  const int filled =
      most == 0 ? 0
                : static_cast<int>((count * static_cast<std::uint64_t>(style.barWidth) + most / 2) /
                                   most);
  std::string bar;
  for (int i = 0; i < style.barWidth; ++i) {
    if (i < filled) {
      bar += style.unicodeBars ? "\u2588" : "#";
    } else {
      bar += style.unicodeBars ? "\u00b7" : ".";
    }
  }
  return bar;
}

void Line(std::FILE* out, const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), out);
  std::fputc('\n', out);
}

}  // namespace

void WriteTextReport(std::FILE* out, const ReportData& data, const TextStyle& style) {
  const ReportTally& t = data.tally;
  std::string read = std::to_string(t.blocks()) + " block" + (t.blocks() == 1 ? "" : "s") +
                     " from " + std::to_string(data.files.size()) + " capture file" +
                     (data.files.size() == 1 ? "" : "s");
  if (data.skippedBlocks > 0) {
    read += " (" + std::to_string(data.skippedBlocks) + " torn or odd block" +
            (data.skippedBlocks == 1 ? "" : "s") + " skipped)";
  }
  Line(out, read);
  if (!data.filters.empty()) {
    Line(out, "Filters: " + data.filters + " (" + std::to_string(data.filteredBlocks) + " block" +
                  (data.filteredBlocks == 1 ? "" : "s") + " left out)");
  }
  // Without blocks both dates are 0, which is no date to print.
  if (t.blocks() > 0) {
    Line(out, "Callers: " + std::to_string(t.callers()) + ", calls from " + IsoDate(t.firstDate()) +
                  " to " + IsoDate(t.lastDate()));
  }
  if (data.labels != nullptr) {
    if (data.labels->unlabelledFrom != 0) {
      Line(out, "Script " + data.scriptName + ": answers from number " +
                    std::to_string(data.labels->unlabelledFrom) +
                    " on cannot be told from the script: " + data.labels->why);
    }
    for (const std::string& note : data.labels->notes)
      Line(out, "Note: " + note);
  }

  for (int number : t.Numbers()) {
    const QuestionTally& q = t.question(number);
    Line(out, "");
    Line(out, QuestionHeading(data, number) + "  (" + QuestionSummary(q) + ")");
    const std::vector<ChartRow> rows = ChartRows(q);
    // Bars are scaled to the largest row of this question, while percentages are taken of the
    // blocks holding the number, so a full bar need not mean 100%.
    std::uint64_t most = 0;
    for (const ChartRow& r : rows)
      most = std::max(most, r.count);
    for (const ChartRow& r : rows) {
      char figures[48];
      std::snprintf(figures, sizeof figures, " %8llu %6s", static_cast<unsigned long long>(r.count),
                    Percent(r.count, q.blocks).c_str());
      Line(out, "  " + Fit(r.label, kLabelWidth, style.unicodeBars) + " " +
                    Bar(r.count, most, style) + figures);
    }
    // Choice questions are included because some of their answers may be free text; for other
    // kinds stray texts are not listed here.
    if (q.Kind() == AnswerKind::kText || (q.textAnswers > 0 && q.Kind() == AnswerKind::kChoice)) {
      const std::vector<ValueCount> common = q.texts.ByCount();
      Line(out, "  Most given texts:");
      for (std::size_t i = 0; i < common.size() && i < kMostCommonTexts; ++i) {
        // The longest 64-bit count has 20 digits; with the x, two blanks and the closing zero it
        // fills exactly 24 bytes.
        char count[24];
        std::snprintf(count, sizeof count, "%8llux  ",
                      static_cast<unsigned long long>(common[i].count));
        Line(out, "  " + std::string(count) + ShowText(common[i].value));
      }
      const std::uint64_t more = common.size() > kMostCommonTexts
                                     ? common.size() - kMostCommonTexts + q.texts.others()
                                     : q.texts.others();
      if (more > 0) Line(out, "  ... and " + std::to_string(more) + " more");
    }
  }
}

}  // namespace polldor::report
