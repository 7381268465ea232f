/*
 * Turns raw tallies into the rows, headings and phrases that the report writers print. The
 * functions keep no state and leave the tallies unchanged. ChartRows does the main work: it sorts
 * a question's counts into rows, and moves what it may not or cannot show into summary rows
 * instead of dropping it. Sorting and classifying use the stored values; ShowText converts a value
 * for display as the last step. BarShare measures a count against the question's blocks.
 */
#include "report/report_data.h"

#include <algorithm>

#include "platform/base/cp437.h"

namespace polldor::report {

namespace {

std::string Plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Choice lines in the order of their labels: [A] before [B], [2] before [10].
bool ChoiceBefore(const ValueCount& a, const ValueCount& b) {
  const std::string_view la = ChoiceLabel(a.value), lb = ChoiceLabel(b.value);
  // Length is compared first so that numeric labels sort by size: "2" is shorter than "10", while
  // plain text order would put "10" first.
  if (la.size() != lb.size()) return la.size() < lb.size();
  if (la != lb) return la < lb;
  // Equal labels fall back to the whole value, so the order does not depend on the counts.
  return a.value < b.value;
}

}  // namespace

std::string ShowText(std::string_view cp437) {
  std::string collapsed;
  collapsed.reserve(cp437.size());
  for (char c : cp437) {
    // Drops a space that follows a space. The first one of a run stays, at the start of the text
    // too: two blanks and "a" become one blank and "a".
    if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed += c;
  }
  return platform::Cp437ToUtf8Printable(collapsed);
}

std::string Percent(std::uint64_t part, std::uint64_t whole) {
  // Guards the division; an empty whole gives "0%" without a decimal.
  if (whole == 0) return "0%";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f%%",
                100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return buf;
}

std::string IsoDate(int date_key) {
  char buf[16];
  // 19931206 splits into 1993, then 199312 % 100 = 12, then 06.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date_key / 10000, date_key / 100 % 100,
                date_key % 100);
  return buf;
}

std::vector<ChartRow> ChartRows(const QuestionTally& q, bool personal) {
  const AnswerKind kind = q.Kind();
  const bool response = q.IsResponse();
  // A lone END, Q or S ends a response before anything was kept; elsewhere it is typed text.
  std::uint64_t no_answer = q.noAnswer + (response ? q.loneEnds : 0);
  std::vector<ChartRow> rows;
  if (kind == AnswerKind::kText || kind == AnswerKind::kNoAnswer) {
    // Free text has no value rows, just answered against not: 10 blocks with 3 unanswered give 7.
    // The comparison keeps the unsigned difference from wrapping.
    if (q.blocks > no_answer) rows.push_back({"Answered", q.blocks - no_answer});
  } else {
    // Lone end words of a response were added to no_answer above, so they are left out here and
    // not counted twice.
    std::uint64_t written = q.textGroups + (response ? 0 : q.loneEnds);
    // Text at a phone or date question is what an Escape leaves there.
    const bool picture = kind == AnswerKind::kPhone || kind == AnswerKind::kDate;
    if (picture) {
      no_answer += written;
      written = 0;
    }
    std::vector<ValueCount> values = q.values.ByCount();
    // Phone numbers and dates go on a shown page only when asked for, wherever they stand.
    std::uint64_t hidden = 0;
    if (!personal) {
      // The predicate also adds up what it removes, so the hidden counts come back in one row
      // below.
      std::erase_if(values, [&](const ValueCount& v) {
        const AnswerKind k = ClassifyAnswer(v.value);
        if (k != AnswerKind::kPhone && k != AnswerKind::kDate) return false;
        hidden += v.count;
        return true;
      });
    }
    if (kind == AnswerKind::kChoice) {
      std::stable_sort(values.begin(), values.end(), ChoiceBefore);
    } else if (kind == AnswerKind::kYesNo) {
      // The stable sort lifts "Yes" to the front and leaves the remaining values in their order by
      // count.
      std::stable_sort(values.begin(), values.end(), [](const ValueCount& a, const ValueCount& b) {
        return a.value == "Yes" && b.value != "Yes";
      });
    }
    std::uint64_t rest = q.values.others();
    // others() is a count without its values, so these cannot be classified one by one. At a phone
    // or date question they are treated as personal.
    if (picture && !personal) {
      hidden += rest;
      rest = 0;
    }
    // The unnamed remainder stands for at least one more value, which is why the row label carries
    // a "+".
    std::size_t rest_values = rest > 0 ? 1 : 0;
    for (const ValueCount& v : values) {
      // Up to 12 values each get a row. With 15 the first 11 do and the other 4 are summed up,
      // giving "Other values (4+)" when the tally has no remainder. Choices are already sorted by
      // label here, so their tail is the last labels, not the rarest ones.
      if (rows.size() + 1 < kMaxChartRows || values.size() <= kMaxChartRows) {
        rows.push_back({ShowText(v.value), v.count});
      } else {
        rest += v.count;
        ++rest_values;
      }
    }
    if (rest > 0) rows.push_back({"Other values (" + std::to_string(rest_values) + "+)", rest});
    if (hidden > 0) rows.push_back({picture ? "Given" : "Phone numbers and dates", hidden});
    if (written > 0) rows.push_back({"Written answers", written});
  }
  if (no_answer > 0) rows.push_back({std::string(kNoAnswerRow), no_answer});
  return rows;
}

std::vector<ValueCount> CommonTexts(const QuestionTally& q) {
  const AnswerKind kind = q.Kind();
  // Elsewhere a text is an Escape or an answer out of place: counted, not listed.
  if (kind == AnswerKind::kChoice) return q.texts.ByCount();
  if (kind != AnswerKind::kText) return {};
  // Merges into a local tally, so the question's own counts stay as they are. Answers filed under
  // values, such as a number typed at a text question, are listed as texts too.
  ValueTally all = q.texts;
  for (const ValueCount& v : q.values.ByValue())
    all.Add(v.value, v.count);
  // Outside a response a lone end word is an answer the caller typed, so it belongs in the list.
  if (!q.IsResponse()) {
    for (const ValueCount& v : q.endWords.ByValue())
      all.Add(v.value, v.count);
  }
  return all.ByCount();
}

double BarShare(std::uint64_t count, const QuestionTally& q) {
  return q.blocks == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(q.blocks);
}

std::string QuestionSummary(const QuestionTally& q) {
  const AnswerKind kind = q.Kind();
  std::string s = kind == AnswerKind::kNoAnswer ? "no answers" : KindName(kind);
  if (kind == AnswerKind::kChoice && q.ManyChoices()) s = "choices, several per caller";
  s += ", " + Plural(q.blocks, "call", "calls");
  // The count of numbers is the divisor of the mean, so it must not be zero: a sum of 46 over 4
  // numbers prints 11.5.
  if (kind == AnswerKind::kNumber && q.numbers > 0) {
    char buf[96];
    std::snprintf(buf, sizeof buf, ", from %lld to %lld, mean %.1f",
                  static_cast<long long>(q.numberMin), static_cast<long long>(q.numberMax),
                  static_cast<double>(q.numberSum) / static_cast<double>(q.numbers));
    s += buf;
  }
  return s;
}

std::string QuestionHeading(const ReportData& data, std::size_t segment, int number) {
  std::string heading = std::to_string(number) + ".";
  // A segment or number without a label leaves the bare number as heading.
  if (data.labels != nullptr && segment < data.labels->segments.size()) {
    const std::string label = LabelText(data.labels->segments[segment], number);
    if (!label.empty()) heading += " " + ShowText(label);
  }
  return heading;
}

std::string SegmentHeading(const ReportData& data, std::size_t segment) {
  if (data.labels == nullptr || data.labels->segments.size() < 2) return {};
  // The index is not checked here. It must come from these labels or from a tally built on them,
  // as in RunReport.
  const CaptureSegment& s = data.labels->segments[segment];
  const std::size_t slash = s.script.find_last_of('/');
  const std::string script = slash == std::string::npos ? s.script : s.script.substr(slash + 1);
  return "Capture opened at line " + std::to_string(s.line) + " of " + ShowText(script) + " (" +
         ShowText(s.file) + ")";
}

std::string EndedEarlyText(const ReportTally& tally) {
  std::string s = Plural(tally.endedEarly(), "call", "calls") + " ended early";
  std::string reasons;
  // Without any reason the parentheses are left out, as in "0 calls ended early".
  for (const ValueCount& r : tally.endReasons())
    reasons += (reasons.empty() ? "" : ", ") + std::to_string(r.count) + " " + r.value;
  if (!reasons.empty()) s += " (" + reasons + ")";
  return s;
}

}  // namespace polldor::report
