/*
 * Turns tallied figures into the texts and chart rows that a report shows. ChartRows and
 * QuestionSummary both start from the kind the tally gives for a question, so a chart and its
 * summary agree. Values and labels in code page 437 pass through ShowText on the way out. The
 * functions keep no state and leave the tally unchanged.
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
  // A shorter label comes first, which puts 2 before 10 where plain text order would not. A value
  // without a label counts as length 0 and leads.
  if (la.size() != lb.size()) return la.size() < lb.size();
  if (la != lb) return la < lb;
  return a.value < b.value;
}

}  // namespace

std::string ShowText(std::string_view cp437) {
  std::string collapsed;
  collapsed.reserve(cp437.size());
  for (char c : cp437) {
    // A blank is dropped only right after another blank, so a single leading or trailing one
    // stays.
    if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed += c;
  }
  return platform::Cp437ToUtf8Printable(collapsed);
}

std::string Percent(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return "0%";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f%%",
                100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return buf;
}

std::string IsoDate(int date_key) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date_key / 10000, date_key / 100 % 100,
                date_key % 100);
  return buf;
}

std::vector<ChartRow> ChartRows(const QuestionTally& q) {
  const AnswerKind kind = q.Kind();
  std::vector<ValueCount> values;
  if (kind == AnswerKind::kText) {
    values = {{"Answered", q.textAnswers}};
  } else {
    values = q.values.ByCount();
    if (kind == AnswerKind::kChoice) {
      std::stable_sort(values.begin(), values.end(), ChoiceBefore);
    } else if (kind == AnswerKind::kYesNo) {
      std::stable_sort(values.begin(), values.end(), [](const ValueCount& a, const ValueCount& b) {
        return a.value == "Yes" && b.value != "Yes";
      });
    }
  }
  std::vector<ChartRow> rows;
  std::uint64_t rest = q.values.others();
  // What others() counts goes in as one value, however many lie behind it; hence the plus sign in
  // the row's label.
  std::size_t rest_values = rest > 0 ? 1 : 0;
  for (const ValueCount& v : values) {
    // Up to 12 values get a row each. With 15, the first 11 do and the last 4 are summed as "Other
    // values (4+)". The cut follows the order sorted above, so for choices the last labels are
    // summed, not the rarest.
    if (rows.size() + 1 < kMaxChartRows || values.size() <= kMaxChartRows) {
      rows.push_back({ShowText(v.value), v.count});
    } else {
      rest += v.count;
      ++rest_values;
    }
  }
  if (rest > 0) rows.push_back({"Other values (" + std::to_string(rest_values) + "+)", rest});
  if (q.noAnswer > 0) rows.push_back({"No answer", q.noAnswer});
  return rows;
}

std::string QuestionSummary(const QuestionTally& q) {
  const AnswerKind kind = q.Kind();
  std::string s = kind == AnswerKind::kNoAnswer ? "no answers" : KindName(kind);
  if (kind == AnswerKind::kChoice && q.severalLines) s = "choices, several per caller";
  s += ", " + Plural(q.blocks, "call", "calls");
  // The test on numbers also keeps the mean from dividing by zero.
  if (kind == AnswerKind::kNumber && q.numbers > 0) {
    char buf[96];
    std::snprintf(buf, sizeof buf, ", from %lld to %lld, mean %.1f",
                  static_cast<long long>(q.numberMin), static_cast<long long>(q.numberMax),
                  static_cast<double>(q.numberSum) / static_cast<double>(q.numbers));
    s += buf;
  }
  return s;
}

std::string QuestionHeading(const ReportData& data, int number) {
  std::string heading = std::to_string(number) + ".";
  if (data.labels != nullptr) {
    const std::string label = LabelText(*data.labels, number);
    if (!label.empty()) heading += " " + ShowText(label);
  }
  return heading;
}

}  // namespace polldor::report
