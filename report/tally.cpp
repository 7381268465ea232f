#include "report/tally.h"

#include <algorithm>
#include <charconv>

#include "engine/script_text.h"
#include "platform/dos/dos.h"

namespace polldor::report {

void ValueTally::Add(std::string_view value) {
  auto it = counts_.find(value);
  if (it != counts_.end()) {
    ++it->second;
  } else if (counts_.size() < kMaxDistinct) {
    counts_.emplace(std::string(value), 1);
  } else {
    ++others_;
  }
}

std::vector<ValueCount> ValueTally::ByValue() const {
  std::vector<ValueCount> out;
  out.reserve(counts_.size());
  for (const auto& [value, count] : counts_)
    out.push_back({value, count});
  std::sort(out.begin(), out.end(),
            [](const ValueCount& a, const ValueCount& b) { return a.value < b.value; });
  return out;
}

std::vector<ValueCount> ValueTally::ByCount() const {
  std::vector<ValueCount> out = ByValue();
  std::stable_sort(out.begin(), out.end(),
                   [](const ValueCount& a, const ValueCount& b) { return a.count > b.count; });
  return out;
}

AnswerKind QuestionTally::Kind() const {
  AnswerKind best = AnswerKind::kText;
  std::uint64_t most = 0;
  for (int k = 1; k < kAnswerKinds; ++k) {
    if (kindLines[k] > most) {
      most = kindLines[k];
      best = static_cast<AnswerKind>(k);
    }
  }
  return most == 0 ? AnswerKind::kNoAnswer : best;
}

std::uint64_t NameKey(std::string_view name) {
  // FNV-1a: the callers are counted by this key, not by a copy of every name.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

void ReportTally::Add(const bbs::CaptureBlock& block) {
  ++blocks_;
  callers_.insert(NameKey(platform::UpperCase(block.name)));
  const int date = DateKey(block);
  if (first_date_ == 0 || date < first_date_) first_date_ = date;
  if (date > last_date_) last_date_ = date;
  const auto& answers = block.answers();
  for (std::size_t i = 0; i < answers.size();) {
    std::size_t j = i + 1;
    while (j < answers.size() && answers[j].number == answers[i].number)
      ++j;
    AddAnswer(questions_[answers[i].number], block, i, j);
    highest_ = std::max<int>(highest_, answers[i].number);
    i = j;
  }
}

// The lines [from, to) of one block share one answer number.
void ReportTally::AddAnswer(QuestionTally& q, const bbs::CaptureBlock& block, std::size_t from,
                            std::size_t to) {
  ++q.blocks;
  if (to - from > 1) q.severalLines = true;
  joined_.clear();
  bool answered = false;
  for (std::size_t i = from; i < to; ++i) {
    const std::string_view text = engine::TrimRightBlanks(block.text(block.answers()[i]));
    const AnswerKind kind = ClassifyAnswer(text);
    ++q.kindLines[static_cast<int>(kind)];
    switch (kind) {
      case AnswerKind::kNoAnswer:
        break;
      case AnswerKind::kText:
        answered = true;
        if (!joined_.empty()) joined_ += kLineJoin;
        joined_ += text;
        break;
      case AnswerKind::kNumber: {
        answered = true;
        q.values.Add(text);
        std::int64_t n = 0;
        std::from_chars(text.data(), text.data() + text.size(), n);
        if (q.numbers == 0 || n < q.numberMin) q.numberMin = n;
        if (q.numbers == 0 || n > q.numberMax) q.numberMax = n;
        q.numberSum += n;
        ++q.numbers;
        break;
      }
      default:
        answered = true;
        q.values.Add(text);
        break;
    }
  }
  if (!answered) ++q.noAnswer;
  if (!joined_.empty()) {
    ++q.textAnswers;
    q.texts.Add(joined_);
    if (q.listed.size() < QuestionTally::kMaxListed) q.listed.push_back(joined_);
  }
}

std::vector<int> ReportTally::Numbers() const {
  std::vector<int> out;
  for (int n = 2; n <= 255; ++n) {
    if (questions_[n].blocks > 0) out.push_back(n);
  }
  return out;
}

}  // namespace polldor::report
