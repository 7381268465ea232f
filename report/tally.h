#pragma once
// The counts a report is made of, gathered block by block in memory that does not grow
// with the number of blocks: per question the kinds of its answers and the most frequent
// values (distinct values beyond a limit are only counted), a few free-text answers to
// list, the callers and the dates covered.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bbs/capture_reader.h"
#include "report/answer_groups.h"
#include "report/answer_kind.h"
#include "report/script_labels.h"

namespace polldor::report {

struct ValueCount {
  std::string value;
  std::uint64_t count = 0;
};

// Counts of distinct texts, at most kMaxDistinct of them; later new texts count as others.
class ValueTally {
 public:
  static constexpr std::size_t kMaxDistinct = 4096;

  void Add(std::string_view value, std::uint64_t times = 1);
  // The values, most frequent first (equal counts in text order).
  std::vector<ValueCount> ByCount() const;
  // The values in text order.
  std::vector<ValueCount> ByValue() const;
  std::uint64_t others() const { return others_; }
  std::size_t distinct() const { return counts_.size(); }
  std::uint64_t total() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, std::uint64_t, Hash, std::equal_to<>> counts_;
  std::uint64_t others_ = 0;
};

// One question's answers. Each block that holds the question's number adds one answer;
// what kind of question it was is decided at the end, from the script or from what most
// blocks answered.
struct QuestionTally {
  static constexpr std::size_t kMaxListed = 200;  // free-text answers kept for listing

  std::uint64_t blocks = 0;                              // blocks that hold this answer number
  std::uint64_t noAnswer = 0;                            // of them, N/A alone (or Quit alone)
  std::array<std::uint64_t, kAnswerKinds> groupKinds{};  // answers by kind (escapes aside)
  std::uint64_t escapeShaped = 0;   // one-line texts shaped like a phone or date escape
  bool severalChoices = false;      // some block chose more than one item
  bool multiLine = false;           // some text answer has more than one line
  ValueTally values;                // chosen items, yes/no, numbers, phone numbers, dates
  ValueTally texts;                 // free-text answers and details, the lines joined
  std::vector<std::string> listed;  // the first free-text answers, in file order
  std::uint64_t textAnswers = 0;    // texts added (details of a choice among them)
  std::uint64_t textGroups = 0;     // answers that are text alone
  std::uint64_t loneEnds = 0;       // answers of one END, Q or S line and nothing else
  ValueTally endWords;              // their texts
  std::int64_t numberSum = 0, numberMin = 0, numberMax = 0;
  std::uint64_t numbers = 0;
  const QuestionLabel* declared = nullptr;  // the script's question, where it is certain

  AnswerKind Kind() const;
  // A response of several lines, where a lone END, Q or S means nothing was written.
  bool IsResponse() const;
  // "choices, several per caller"
  bool ManyChoices() const;
};

// The text the lines of one answer are joined with, in the CSV and in listings.
inline constexpr std::string_view kLineJoin = " / ";

// A set of 64-bit keys, open addressing: the callers are counted with one probe a block.
class KeySet {
 public:
  void Insert(std::uint64_t key);
  std::size_t size() const { return size_; }

 private:
  void Grow();
  std::vector<std::uint64_t> slots_;  // 0 is an empty slot; the key 0 is kept aside
  std::size_t size_ = 0;
  bool has_zero_ = false;
};

class ReportTally {
 public:
  // Answer numbers beyond this are counted, not charted.
  static constexpr std::uint32_t kMaxNumber = 4096;

  // Labels may be null (no script); otherwise one tally per capture segment of the script.
  explicit ReportTally(const ScriptLabels* labels = nullptr);

  void Add(const bbs::CaptureBlock& block, std::size_t segment = 0);

  std::size_t segments() const { return questions_.size(); }
  std::uint64_t blocks() const { return blocks_; }
  std::uint64_t callers() const { return callers_.size(); }
  std::uint64_t endedEarly() const { return ended_early_; }
  // "carrier lost" and the others, with their counts, in the order first seen.
  const std::vector<ValueCount>& endReasons() const { return end_reasons_; }
  std::uint64_t answersBeyondLimit() const { return beyond_; }
  // yyyymmdd of the first and last call, 0 when there is none.
  int firstDate() const { return first_date_; }
  int lastDate() const { return last_date_; }
  // Answer numbers that occur in a segment, in order (2 up).
  std::vector<int> Numbers(std::size_t segment = 0) const;
  const QuestionTally& question(int number, std::size_t segment = 0) const {
    return questions_[segment][static_cast<std::size_t>(number)];
  }

 private:
  void AddAnswer(QuestionTally& q, const bbs::CaptureBlock& block, const AnswerGroup& g);
  QuestionTally& At(std::size_t segment, std::uint32_t number);

  const ScriptLabels* labels_;
  std::vector<std::vector<QuestionTally>> questions_;  // per segment, per answer number
  std::uint64_t blocks_ = 0;
  std::uint64_t ended_early_ = 0;
  std::vector<ValueCount> end_reasons_;
  std::uint64_t beyond_ = 0;
  KeySet callers_;
  int first_date_ = 0, last_date_ = 0;
  std::vector<AnswerGroup> groups_;
  std::string joined_;
};

// A caller's key: a hash of the name exactly as written, as the door's REPE and CRC list
// tell callers apart (case matters).
std::uint64_t NameKey(std::string_view name);
inline int DateKey(const bbs::CaptureBlock& b) {
  return b.year * 10000 + b.month * 100 + b.day;
}

}  // namespace polldor::report
