/*
 * Prints one HTML page piece by piece to a stream the caller has opened and will close.
 * WriteHtmlReport puts out the fixed head, then the totals and notes, then walks segments and
 * answer numbers and calls WriteQuestion for each pair. Rows, headings and wording come from the
 * helpers in report_data, so this code adds only markup. The order of the Put calls is the order
 * on the page, and a tag opened by one call is closed by a later one. Put looks at no result; a
 * failed write stays in the stream's error flag, which CloseOutput in report_run.cpp reads.
 */
#include "report/html_writer.h"

#include <algorithm>
#include <string>

namespace polldor::report {

namespace {

constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Questionnaire answers</title>
<style>
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;margin:0;padding:1rem;
 background:#f6f7f9;color:#1d2330;line-height:1.4}
main{max-width:60rem;margin:0 auto}
h1{font-size:1.5rem;margin:.5rem 0}
.meta{color:#4a5366;margin:.2rem 0}
.note{color:#7a4b00;margin:.2rem 0}
section.question{background:#fff;border:1px solid #dde1e8;border-radius:.5rem;
 padding:.8rem 1rem;margin:1rem 0}
h2{font-size:1.1rem;margin:0 0 .2rem}
.kind{color:#4a5366;font-size:.9rem;margin:0 0 .6rem}
.chart{display:grid;grid-template-columns:minmax(7rem,16rem) 1fr auto;gap:.35rem .6rem;
 align-items:center}
.label{overflow-wrap:anywhere}
.track{background:#e8ebf0;border-radius:.25rem;height:1.1rem;min-width:4rem}
.fill{display:block;height:100%;background:#2f6fde;border-radius:.25rem;min-width:2px}
.fill.none{background:#9aa3b2}
.count{font-variant-numeric:tabular-nums;white-space:nowrap;text-align:right}
details{margin-top:.6rem}
ul.texts{margin:.4rem 0;padding-left:1.2rem}
ul.texts li{margin:.15rem 0;overflow-wrap:anywhere}
@media (max-width:36rem){
 .chart{grid-template-columns:1fr auto}
 .label{grid-column:1 / span 2;margin-top:.3rem}
}
</style>
</head>
<body>
<main>
)";

void Put(std::FILE* out, std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), out);
}

}  // namespace

namespace {

// A page that is shown around holds no phone numbers or birth dates unless asked.
void WriteQuestion(std::FILE* out, const ReportData& data, std::size_t segment, int number) {
  // The tally takes the number before the segment, the reverse of this function's own order. Both
  // are integers, so swapped arguments would still compile.
  const QuestionTally& q = data.tally.question(number, segment);
  const AnswerKind kind = q.Kind();
  const bool personal_kind = kind == AnswerKind::kPhone || kind == AnswerKind::kDate;
  // Numbers start again in each segment, so later segments put their position into the id to keep
  // it unique: number 5 is "q5" in the first segment and "q2-5" in the second.
  Put(out, "<section class=\"question\" id=\"q" +
               (segment == 0 ? std::string() : std::to_string(segment + 1) + "-") +
               std::to_string(number) + "\">\n<h2>" +
               HtmlEscape(QuestionHeading(data, segment, number)) + "</h2>\n<p class=\"kind\">" +
               HtmlEscape(QuestionSummary(q)) + "</p>\n");
  Put(out, "<div class=\"chart\">\n");
  for (const ChartRow& r : ChartRows(q, data.personal)) {
    char width[16];
    // Bars are measured against the question's blocks, not against the longest row: 30 of 120
    // gives "25.0". Where a caller may pick several choices, the widths can add up to more than
    // 100.
    std::snprintf(width, sizeof width, "%.1f", 100.0 * BarShare(r.count, q));
    // The row is known by its label alone, so ChartRows has to build it from the same constant for
    // the grey bar to appear.
    const bool none = r.label == kNoAnswerRow;
    Put(out, "<span class=\"label\">" + HtmlEscape(r.label) +
                 "</span><span class=\"track\"><span class=\"fill" + (none ? " none" : "") +
                 "\" style=\"width:" + width + "%\"></span></span><span class=\"count\">" +
                 std::to_string(r.count) + " (" + Percent(r.count, q.blocks) + ")</span>\n");
  }
  Put(out, "</div>\n");
  // ChartRows hides personal values in the chart, but the list is written from q.listed directly
  // and needs its own check.
  if (!q.listed.empty() && (data.personal || !personal_kind)) {
    // The list starts unfolded for a text question, where the chart has no more than an answered
    // and an unanswered row.
    Put(out, "<details" + std::string(kind == AnswerKind::kText ? " open" : "") + "><summary>" +
                 std::to_string(q.textAnswers) + " written answer" +
                 (q.textAnswers == 1 ? "" : "s") + "</summary>\n<ul class=\"texts\">\n");
    for (const std::string& text : q.listed)
      Put(out, "<li>" + HtmlEscape(ShowText(text)) + "</li>\n");
    Put(out, "</ul>\n");
    // The summary line counts all written answers while the list may hold fewer: 50 answers with
    // 40 listed end in "and 10 more". The comparison also keeps the unsigned subtraction from
    // wrapping.
    if (q.textAnswers > q.listed.size()) {
      Put(out, "<p class=\"meta\">and " + std::to_string(q.textAnswers - q.listed.size()) +
                   " more</p>\n");
    }
    Put(out, "</details>\n");
  }
  Put(out, "</section>\n");
}

}  // namespace

// Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character are all
// above the ASCII range. Escape a text once, where it is inserted: a second pass would turn "&lt;"
// into "&amp;lt;".
std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void WriteHtmlReport(std::FILE* out, const ReportData& data) {
  const ReportTally& t = data.tally;
  Put(out, kHead);
  Put(out, "<h1>Questionnaire answers</h1>\n");
  std::string meta = std::to_string(t.blocks()) + " block" + (t.blocks() == 1 ? "" : "s") +
                     " from " + std::to_string(data.files.size()) + " capture file" +
                     (data.files.size() == 1 ? "" : "s");
  if (data.skippedBlocks > 0) {
    meta += ", " + std::to_string(data.skippedBlocks) + " torn or odd skipped";
  }
  Put(out, "<p class=\"meta\">" + HtmlEscape(meta) + "</p>\n");
  // Without a block there is no first or last date to print, so the caller and date lines are left
  // out.
  if (t.blocks() > 0) {
    Put(out, "<p class=\"meta\">" + std::to_string(t.callers()) + " callers, calls from " +
                 IsoDate(t.firstDate()) + " to " + IsoDate(t.lastDate()) + "</p>\n");
    Put(out, "<p class=\"meta\">" + HtmlEscape(EndedEarlyText(t)) + "</p>\n");
  }
  if (!data.filters.empty()) {
    Put(out, "<p class=\"meta\">Filters: " + HtmlEscape(data.filters) + "</p>\n");
  }
  if (t.answersBeyondLimit() > 0) {
    Put(out, "<p class=\"note\">" + std::to_string(t.answersBeyondLimit()) +
                 " answer lines numbered past " + std::to_string(ReportTally::kMaxNumber - 1) +
                 " are counted in no chart</p>\n");
  }
  if (data.labels != nullptr) {
    for (std::size_t s = 0; s < data.labels->segments.size(); ++s) {
      const CaptureSegment& seg = data.labels->segments[s];
      // Zero means every number got its label. A real cut is at least 2, since the label walk
      // starts numbering there.
      if (seg.unlabelledFrom == 0) continue;
      const std::string where = SegmentHeading(data, s);
      Put(out, "<p class=\"note\">" + HtmlEscape(where.empty() ? "" : where + ": ") +
                   "Answers from number " + std::to_string(seg.unlabelledFrom) +
                   " on cannot be told from the script: " + HtmlEscape(seg.why) + "</p>\n");
    }
    for (const std::string& note : data.labels->notes)
      Put(out, "<p class=\"note\">Note: " + HtmlEscape(note) + "</p>\n");
  }

  // The loop follows the tally's segments, not the labels', so questions are charted without a
  // script too; SegmentHeading is then empty and no heading is written.
  for (std::size_t segment = 0; segment < t.segments(); ++segment) {
    const std::string heading = SegmentHeading(data, segment);
    if (!heading.empty()) Put(out, "<h2 class=\"segment\">" + HtmlEscape(heading) + "</h2>\n");
    for (int number : t.Numbers(segment))
      WriteQuestion(out, data, segment, number);
  }
  Put(out, "</main>\n</body>\n</html>\n");
}

}  // namespace polldor::report
