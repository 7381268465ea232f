/*
 * Folds capture blocks one at a time into running totals, so a report needs no second pass over
 * the blocks. ReportTally::Add hashes the caller into a KeySet, widens the date span and cuts the
 * block's answers into runs of equal number, handing each run to AddAnswer. AddAnswer sorts the
 * lines by kind: free text is joined into one answer, other answered kinds go into the value tally
 * line by line. The sorted lists and the prevailing kind are worked out when asked for and leave
 * the totals unchanged.
 */
#include "report/tally.h"

#include <algorithm>
#include <charconv>

#include "engine/script_text.h"
#include "engine/text_question.h"
#include "platform/dos/dos.h"

namespace polldor::report {

// Values already held keep counting after the limit is reached; only new ones fall to others_,
// which counts additions, so the same unheld text given twice adds 2.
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
  // The hash map has no useful order, so sorting here makes the result repeatable.
  std::sort(out.begin(), out.end(),
            [](const ValueCount& a, const ValueCount& b) { return a.value < b.value; });
  return out;
}

std::vector<ValueCount> ValueTally::ByCount() const {
  std::vector<ValueCount> out = ByValue();
  // The sort must be stable: the input is in text order, and that is what keeps equal counts in
  // text order.
  std::stable_sort(out.begin(), out.end(),
                   [](const ValueCount& a, const ValueCount& b) { return a.count > b.count; });
  return out;
}

AnswerKind QuestionTally::Kind() const {
  AnswerKind best = AnswerKind::kText;
  std::uint64_t most = 0;
  // Kind 0 is left out of the comparison, and a tie goes to the lower kind because only a larger
  // count replaces the best.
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
  for (char c : name) {
    // Without the cast, a character above 127 could be sign-extended where char is signed and
    // disturb the upper bits of the hash.
    h ^= static_cast<unsigned char>(platform::UpperChar(c));
    h *= 1099511628211ull;
  }
  return h;
}

namespace {

// Spreads the bits of a key over the slots (the finaliser of SplitMix64): FNV keys of
// names that differ in their last letters cluster otherwise.
std::size_t Slot(std::uint64_t key, std::size_t mask) {
  key ^= key >> 30;
  key *= 0xbf58476d1ce4e5b9ull;
  key ^= key >> 27;
  key *= 0x94d049bb133111ebull;
  key ^= key >> 31;
  // The mask stands for a remainder only while the slot count is a power of two, which Grow keeps
  // by starting at 1024 and doubling.
  return static_cast<std::size_t>(key) & mask;
}

}  // namespace

void KeySet::Insert(std::uint64_t key) {
  if (key == 0) {
    size_ += has_zero_ ? 0 : 1;
    has_zero_ = true;
    return;
  }
  // At most half the slots are filled, so the probe below always meets an empty one and ends. 1024
  // slots hold 512 keys; the next insert doubles them first.
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = Slot(key, mask);; i = (i + 1) & mask) {
    if (slots_[i] == key) return;
    if (slots_[i] == 0) {
      slots_[i] = key;
      ++size_;
      return;
    }
  }
}

void KeySet::Grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  // Slots depend on the mask, so every key is placed anew. The old keys are distinct, so no
  // equality test is needed and size_ stays as it is.
  for (std::uint64_t key : old) {
    if (key == 0) continue;
    std::size_t i = Slot(key, mask);
    while (slots_[i] != 0)
      i = (i + 1) & mask;
    slots_[i] = key;
  }
}

void ReportTally::Add(const bbs::CaptureBlock& block) {
  ++blocks_;
  callers_.Insert(NameKey(block.name));
  const int date = DateKey(block);
  if (first_date_ == 0 || date < first_date_) first_date_ = date;
  if (date > last_date_) last_date_ = date;
  const auto& answers = block.answers();
  // Numbers 2, 2, 3 give the runs [0, 2) and [2, 3). Only neighbouring lines are grouped.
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
  // The closing line is dropped only when another line precedes it, so a lone Q still counts as
  // the answer.
  if (to - from > 1) {
    q.severalLines = true;
    // A multi-line answer ends with a line END, Q or S that the door captures too; it is no
    // part of what the caller wrote.
    if (engine::EndsResponse(engine::TrimRightBlanks(block.text(block.answers()[to - 1])))) --to;
  }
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
        // The first number sets both bounds; otherwise a first answer of 5 would leave the minimum
        // at its initial 0. The counter must therefore rise after these tests.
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
  // One answered line is enough to keep the block out of noAnswer, even beside N/A lines.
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
