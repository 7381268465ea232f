/*
 * Prints a finished tally as plain text: first what was read, filtered or skipped, then notes on
 * the script's labels, then the questions segment by segment. WriteTextReport sets that order and
 * calls WriteQuestion for the numbers that occur; there the chart rows become a fitted label, a
 * bar and figures, followed by the commonest texts. It only reads the ReportData, so the tally
 * must be complete before the call.
 */
#include "report/text_writer.h"

#include <algorithm>
#include <string>

namespace polldor::report {

namespace {

constexpr std::size_t kLabelWidth = 28;
constexpr std::size_t kMostCommonTexts = 10;

// The number of characters of a UTF-8 text.
std::size_t Width(std::string_view s) {
  // Continuation bytes have the form 10xxxxxx and are not counted, so a two-byte letter is one
  // character.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Cut to `width` characters (with an ellipsis) or padded to it.
std::string Fit(std::string_view s, std::size_t width, bool unicode) {
  if (Width(s) > width) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      // Stops at the lead byte of the character that would take the last place, so no character is
      // split and the ellipsis fits: at width 28, 27 characters are kept.
      if ((s[i] & 0xC0) != 0x80 && ++chars > width - 1) break;
      out += s[i];
    }
    return out + (unicode ? "\u2026" : "~");
  }
  // The test above guarantees that this unsigned subtraction cannot wrap.
  return std::string(s) + std::string(width - Width(s), ' ');
}

std::string Bar(double share, const TextStyle& style) {
  // Rounds to the nearest cell: a share of 0.25 of 30 cells is 7.5 and fills 8, while 0.01 fills
  // none. The bar keeps its full width either way, so the figures after it line up.
  const int filled = static_cast<int>(share * style.barWidth + 0.5);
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
  // Written by length, not as a format, so a percent sign in a caller's text comes out as it is.
  std::fwrite(s.data(), 1, s.size(), out);
  std::fputc('\n', out);
}

void WriteQuestion(std::FILE* out, const ReportData& data, std::size_t segment, int number,
                   const TextStyle& style) {
  const QuestionTally& q = data.tally.question(number, segment);
  Line(out, "");
  Line(out, QuestionHeading(data, segment, number) + "  (" + QuestionSummary(q) + ")");
  for (const ChartRow& r : ChartRows(q)) {
    char figures[48];
    // The percentage is of the blocks that hold this number, including those with no answer. The
    // cast matches %llu where the 64-bit type is unsigned long.
    std::snprintf(figures, sizeof figures, " %8llu %6s", static_cast<unsigned long long>(r.count),
                  Percent(r.count, q.blocks).c_str());
    Line(out, "  " + Fit(r.label, kLabelWidth, style.unicodeBars) + " " +
                  Bar(BarShare(r.count, q), style) + figures);
  }
  // Choices get the list as well when callers typed details after an item.
  if (q.Kind() == AnswerKind::kText || (q.textAnswers > 0 && q.Kind() == AnswerKind::kChoice)) {
    const std::vector<ValueCount> common = CommonTexts(q);
    Line(out, "  Most given texts:");
    for (std::size_t i = 0; i < common.size() && i < kMostCommonTexts; ++i) {
      // Holds the largest 64-bit count exactly: 20 digits, "x", two spaces and the final zero.
      char count[24];
      std::snprintf(count, sizeof count, "%8llux  ",
                    static_cast<unsigned long long>(common[i].count));
      Line(out, "  " + std::string(count) + ShowText(common[i].value));
    }
    // The comparison keeps the unsigned subtraction from wrapping on short lists. With 14 texts
    // and others() at 3, the line says 7 more.
    const std::uint64_t more = common.size() > kMostCommonTexts
                                   ? common.size() - kMostCommonTexts + q.texts.others()
                                   : q.texts.others();
    if (more > 0) Line(out, "  ... and " + std::to_string(more) + " more");
  }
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
  // With no blocks the dates are still 0, and there is no period to print.
  if (t.blocks() > 0) {
    Line(out, "Callers: " + std::to_string(t.callers()) + ", calls from " + IsoDate(t.firstDate()) +
                  " to " + IsoDate(t.lastDate()));
    Line(out, EndedEarlyText(t));
  }
  if (t.answersBeyondLimit() > 0) {
    // The limit itself is already outside the charts, so the last charted number is 4095.
    Line(out, std::to_string(t.answersBeyondLimit()) + " answer lines numbered past " +
                  std::to_string(ReportTally::kMaxNumber - 1) + " are counted in no chart");
  }
  if (data.labels != nullptr) {
    for (std::size_t s = 0; s < data.labels->segments.size(); ++s) {
      const CaptureSegment& seg = data.labels->segments[s];
      // 0 means that no number in this segment was given up on.
      if (seg.unlabelledFrom == 0) continue;
      const std::string where = SegmentHeading(data, s);
      Line(out, "Script " + data.scriptName + (where.empty() ? "" : ", " + where) +
                    ": answers from number " + std::to_string(seg.unlabelledFrom) +
                    " on cannot be told from the script: " + seg.why);
    }
    for (const std::string& note : data.labels->notes)
      Line(out, "Note: " + note);
  }

  // There is at least one segment even without a script, so this also prints the unlabelled
  // report. Numbers() leaves out questions without blocks, so WriteQuestion never divides by a
  // block count of 0.
  for (std::size_t segment = 0; segment < t.segments(); ++segment) {
    const std::string segment_heading = SegmentHeading(data, segment);
    if (!segment_heading.empty()) {
      Line(out, "");
      Line(out, segment_heading);
    }
    for (int number : t.Numbers(segment)) {
      WriteQuestion(out, data, segment, number, style);
    }
  }
}

}  // namespace polldor::report
