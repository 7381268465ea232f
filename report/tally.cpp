/*
 * Folds capture blocks one at a time into per-question counts, so the blocks need not be kept.
 * ReportTally::Add notes caller, date and early end, splits the block into answer groups and
 * passes them to AddAnswer, which sorts each by the shape of its lines into one QuestionTally. A
 * question's kind is worked out on request, from the script's label or else the counts, so ask
 * once the blocks are in. KeySet counts distinct callers by name hash. The scratch members groups_
 * and joined_ are reused between calls, so one tally must not be fed from two threads at once.
 */
#include "report/tally.h"

#include <algorithm>
#include <charconv>

#include "bbs/capture_format.h"

#include "engine/script_text.h"
#include "engine/text_question.h"

namespace polldor::report {

void ValueTally::Add(std::string_view value, std::uint64_t times) {
  auto it = counts_.find(value);
  if (it != counts_.end()) {
    it->second += times;
  } else if (counts_.size() < kMaxDistinct) {
    counts_.emplace(std::string(value), times);
  } else {
    // Counts occurrences, not distinct texts, so total() stays exact after the table is full.
    others_ += times;
  }
}

std::uint64_t ValueTally::total() const {
  std::uint64_t n = others_;
  for (const auto& [value, count] : counts_)
    n += count;
  return n;
}

std::vector<ValueCount> ValueTally::ByValue() const {
  std::vector<ValueCount> out;
  out.reserve(counts_.size());
  for (const auto& [value, count] : counts_)
    out.push_back({value, count});
  // The hash map has no order of its own; sorting makes the result the same from run to run.
  std::sort(out.begin(), out.end(),
            [](const ValueCount& a, const ValueCount& b) { return a.value < b.value; });
  return out;
}

std::vector<ValueCount> ValueTally::ByCount() const {
  std::vector<ValueCount> out = ByValue();
  // Must be the stable sort: it keeps the text order of ByValue among equal counts. With b 3, a 3
  // and c 5 the result is c, a, b.
  std::stable_sort(out.begin(), out.end(),
                   [](const ValueCount& a, const ValueCount& b) { return a.count > b.count; });
  return out;
}

namespace {

AnswerKind KindOf(QuestionKind k) {
  switch (k) {
    case QuestionKind::kYesNo:
      return AnswerKind::kYesNo;
    case QuestionKind::kTextLine:
    case QuestionKind::kResponse:
      return AnswerKind::kText;
    case QuestionKind::kPhone:
      return AnswerKind::kPhone;
    case QuestionKind::kDate:
      return AnswerKind::kDate;
    case QuestionKind::kOneChoice:
    case QuestionKind::kChoices:
      return AnswerKind::kChoice;
  }
  return AnswerKind::kText;
}

}  // namespace

AnswerKind QuestionTally::Kind() const {
  // A text question's answers may all be numbers (an age): what was typed tells more.
  if (declared != nullptr && KindOf(declared->kind) != AnswerKind::kText) {
    // A declared kind other than text wins over whatever was typed.
    return KindOf(declared->kind);
  }
  AnswerKind best = AnswerKind::kNoAnswer;
  std::uint64_t most = 0;
  for (int k = 1; k < kAnswerKinds; ++k) {
    // Only a strictly larger count replaces the best, so on a tie the kind that comes first in the
    // enum stays.
    if (groupKinds[k] > most) {
      most = groupKinds[k];
      best = static_cast<AnswerKind>(k);
    }
  }
  // Only escapes, or only lone END lines: texts as far as anyone can tell.
  if (best == AnswerKind::kNoAnswer && (escapeShaped > 0 || loneEnds > 0)) best = AnswerKind::kText;
  return best;
}

bool QuestionTally::IsResponse() const {
  if (declared != nullptr) return declared->kind == QuestionKind::kResponse;
  return multiLine;
}

bool QuestionTally::ManyChoices() const {
  if (declared != nullptr) return declared->kind == QuestionKind::kChoices;
  return severalChoices;
}

std::uint64_t NameKey(std::string_view name) {
  // FNV-1a: the callers are counted by this key, not by a copy of every name.
  std::uint64_t h = 1469598103934665603ull;
  for (char c : name) {
    // Without the cast a code page 437 letter above 7Fh would be sign-extended where char is
    // signed, and the key would differ between platforms.
    h ^= static_cast<unsigned char>(c);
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
  // The mask stands in for a modulo, which holds only while the table size is a power of two.
  return static_cast<std::size_t>(key) & mask;
}

}  // namespace

void KeySet::Insert(std::uint64_t key) {
  // A zero in the table means an empty slot, so a real key 0 is remembered by the flag and counted
  // in size_ once.
  if (key == 0) {
    size_ += has_zero_ ? 0 : 1;
    has_zero_ = true;
    return;
  }
  // Growing before the probe keeps at least half of the slots empty, so the loop below, which has
  // no other end, meets either the key or a gap. 1024 slots take 512 keys; the next insert doubles
  // them. The first insert also allocates here, as 2 > 0.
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
  // Starts at a power of two and doubles, as the mask needs.
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint64_t key : old) {
    if (key == 0) continue;
    // The keys must be placed afresh because the mask has changed. They are distinct already, so
    // the first gap will do, and size_ stays as it is.
    std::size_t i = Slot(key, mask);
    while (slots_[i] != 0)
      i = (i + 1) & mask;
    slots_[i] = key;
  }
}

// Keeps the pointer, and the tallies point at questions inside the labels: these must outlive the
// tally and stay unchanged. Without labels there is still one segment, number 0.
ReportTally::ReportTally(const ScriptLabels* labels) : labels_(labels) {
  const std::size_t segments =
      labels != nullptr && !labels->segments.empty() ? labels->segments.size() : 1;
  // Each segment's tallies grow with the answer numbers met: most reports read one segment,
  // and a question's tally holds a table of its own.
  questions_.resize(segments);
  if (labels == nullptr) return;
  for (std::size_t s = 0; s < labels->segments.size(); ++s) {
    for (const auto& [number, questions] : labels->segments[s].byNumber) {
      if (number < 0 || static_cast<std::uint32_t>(number) >= kMaxNumber) continue;
      At(s, static_cast<std::uint32_t>(number)).declared =
          OnlyQuestion(labels->segments[s], number);
    }
  }
}

// The number must be below kMaxNumber, and the segment must exist. Growth goes to twice the
// number, between 32 and the limit: 5 gives 32 entries, 40 gives 80, 3000 gives 4096. Growing
// moves the tallies, so a reference returned earlier for the same segment must not be used after
// another call.
QuestionTally& ReportTally::At(std::size_t segment, std::uint32_t number) {
  std::vector<QuestionTally>& qs = questions_[segment];
  if (number >= qs.size())
    qs.resize(std::min<std::size_t>(kMaxNumber, std::max<std::size_t>(number * 2, 32)));
  return qs[number];
}

void ReportTally::Add(const bbs::CaptureBlock& block, std::size_t segment) {
  ++blocks_;
  callers_.Insert(NameKey(block.name));
  const int date = DateKey(block);
  // Dates are yyyymmdd numbers, so comparing them as integers gives calendar order; 0 stands for
  // no block yet.
  if (first_date_ == 0 || date < first_date_) first_date_ = date;
  if (date > last_date_) last_date_ = date;
  if (!block.endedEarly.empty()) {
    ++ended_early_;
    auto it = std::find_if(end_reasons_.begin(), end_reasons_.end(),
                           [&](const ValueCount& v) { return v.value == block.endedEarly; });
    if (it == end_reasons_.end()) {
      end_reasons_.push_back({std::string(block.endedEarly), 1});
    } else {
      ++it->count;
    }
  }
  const CaptureSegment* labels = labels_ != nullptr && segment < labels_->segments.size()
                                     ? &labels_->segments[segment]
                                     : nullptr;
  GroupAnswers(block, labels, groups_);
  for (const AnswerGroup& g : groups_) {
    if (g.number >= kMaxNumber) {
      // Counts the lines of the group, not one per answer.
      beyond_ += g.to - g.from;
      continue;
    }
    AddAnswer(At(segment, g.number), block, g);
  }
}

// The lines of one answer: a choice (with its details), a formatted answer, or text.
void ReportTally::AddAnswer(QuestionTally& q, const bbs::CaptureBlock& block,
                            const AnswerGroup& g) {
  // Counted before the answer is looked at, so empty answers are among the blocks too.
  ++q.blocks;
  auto line = [&](std::size_t i) {
    return engine::TrimRightBlanks(block.text(block.answers()[i]));
  };
  std::size_t to = g.to;
  joined_.clear();
  const std::string_view first = line(g.from);
  const AnswerKind first_kind = ClassifyAnswer(first);
  // The first line alone decides that the group is a choice; the lines after it are then items or
  // details.
  if (first_kind == AnswerKind::kChoice) {
    // Items, Quit, and the "Please specify" line after Other, taken as typed.
    int choices = 0;
    for (std::size_t i = g.from; i < to; ++i) {
      const std::string_view text = i == g.from ? first : line(i);
      const AnswerKind kind = i == g.from ? first_kind : ClassifyAnswer(text);
      if (kind == AnswerKind::kNoAnswer || IsQuitChoice(text)) continue;
      if (kind == AnswerKind::kChoice) {
        ++choices;
        // Each item counts in values, while the group counts once below: two items and Quit add 2
        // values, 1 choice answer, and set severalChoices.
        q.values.Add(text);
        continue;
      }
      if (!joined_.empty()) joined_ += kLineJoin;
      joined_ += text;
    }
    if (choices == 0) {
      ++q.noAnswer;
    } else {
      ++q.groupKinds[static_cast<int>(AnswerKind::kChoice)];
      if (choices > 1) q.severalChoices = true;
    }
  } else if (to - g.from == 1) {
    const std::string_view text = first;
    const AnswerKind kind = first_kind;
    switch (kind) {
      case AnswerKind::kNoAnswer:
        ++q.noAnswer;
        break;
      case AnswerKind::kText:
        if (engine::EndsResponse(text)) {
          // One block cannot tell an empty response from a typed "S", so these are kept apart and
          // left out of the texts; IsResponse() gives the distinction later.
          ++q.loneEnds;
          q.endWords.Add(text);
          return;
        }
        if (IsPictureEscape(text)) {
          // Kept out of groupKinds, so that Kind() falls back on these only when no other kind was
          // counted.
          ++q.escapeShaped;
        } else {
          ++q.groupKinds[static_cast<int>(kind)];
        }
        ++q.textGroups;
        joined_ = text;
        break;
      case AnswerKind::kNumber: {
        ++q.groupKinds[static_cast<int>(kind)];
        q.values.Add(text);
        std::int64_t n = 0;
        std::from_chars(text.data(), text.data() + text.size(), n);
        // The first number sets both ends; compared with the initial 0 instead, ages 34 and 21
        // would give a minimum of 0.
        if (q.numbers == 0 || n < q.numberMin) q.numberMin = n;
        if (q.numbers == 0 || n > q.numberMax) q.numberMax = n;
        q.numberSum += n;
        ++q.numbers;
        break;
      }
      default:
        ++q.groupKinds[static_cast<int>(kind)];
        q.values.Add(text);
        break;
    }
  } else {
    // A response: the END, Q or S that ended it is no part of what the caller wrote.
    q.multiLine = true;
    // Only the last line can be the end word. "Hello", "World", "END" becomes "Hello / World"; the
    // same word further up stays part of the text.
    if (engine::EndsResponse(line(to - 1))) --to;
    for (std::size_t i = g.from; i < to; ++i) {
      const std::string_view text = line(i);
      if (text == bbs::kNoAnswer) continue;
      if (!joined_.empty()) joined_ += kLineJoin;
      joined_ += text;
    }
    // Nothing but N/A, blank lines or the end word was there.
    if (joined_.empty()) {
      ++q.noAnswer;
    } else {
      ++q.groupKinds[static_cast<int>(AnswerKind::kText)];
      ++q.textGroups;
    }
  }
  // Reached by text answers and by the details of a choice alike, which is why textAnswers can
  // exceed textGroups.
  if (!joined_.empty()) {
    ++q.textAnswers;
    q.texts.Add(joined_);
    if (q.listed.size() < QuestionTally::kMaxListed) q.listed.push_back(joined_);
  }
}

std::vector<int> ReportTally::Numbers(std::size_t segment) const {
  std::vector<int> out;
  const std::vector<QuestionTally>& qs = questions_[segment];
  for (std::size_t n = 2; n < qs.size(); ++n) {
    // Entries also exist because the vector grew or the script declared them; only those that some
    // block answered are reported.
    if (qs[n].blocks > 0) out.push_back(static_cast<int>(n));
  }
  return out;
}

}  // namespace polldor::report
