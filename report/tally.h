#pragma once
// The counts a report is made of, gathered block by block in memory that does not grow
// with the number of blocks: per answer number the kinds of its lines and the most
// frequent values (distinct values beyond a limit are only counted), a few free-text
// answers to list, the callers and the dates covered.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bbs/capture_reader.h"
#include "report/answer_kind.h"

namespace polldor::report {

struct ValueCount {
  std::string value;
  std::uint64_t count = 0;
};

// Counts of distinct texts, at most kMaxDistinct of them; later new texts count as others.
class ValueTally {
 public:
  static constexpr std::size_t kMaxDistinct = 4096;

  void Add(std::string_view value);
  // The values, most frequent first (equal counts in text order).
  std::vector<ValueCount> ByCount() const;
  // The values in text order.
  std::vector<ValueCount> ByValue() const;
  std::uint64_t others() const { return others_; }
  std::size_t distinct() const { return counts_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, std::uint64_t, Hash, std::equal_to<>> counts_;
  std::uint64_t others_ = 0;
};

struct QuestionTally {
  static constexpr std::size_t kMaxListed = 200;  // free-text answers kept for listing

  std::uint64_t blocks = 0;    // blocks that hold this answer number
  std::uint64_t noAnswer = 0;  // of them, answered with N/A alone
  std::array<std::uint64_t, kAnswerKinds> kindLines{};
  bool severalLines = false;        // some block has more than one line under this number
  ValueTally values;                // choice lines, yes/no, numbers, phone numbers, dates
  ValueTally texts;                 // free-text answers, the lines of one answer joined
  std::vector<std::string> listed;  // the first free-text answers, in file order
  std::uint64_t textAnswers = 0;
  std::int64_t numberSum = 0, numberMin = 0, numberMax = 0;
  std::uint64_t numbers = 0;

  // The kind most of its answered lines have.
  AnswerKind Kind() const;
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
  void Add(const bbs::CaptureBlock& block);

  std::uint64_t blocks() const { return blocks_; }
  std::uint64_t callers() const { return callers_.size(); }
  // yyyymmdd of the first and last call, 0 when there is none.
  int firstDate() const { return first_date_; }
  int lastDate() const { return last_date_; }
  // Answer numbers that occur, in order (2 up; 0 never, blocks that wrap are skipped).
  std::vector<int> Numbers() const;
  const QuestionTally& question(int number) const { return questions_[number]; }
  int highestNumber() const { return highest_; }

 private:
  void AddAnswer(QuestionTally& q, const bbs::CaptureBlock& block, std::size_t from,
                 std::size_t to);

  std::array<QuestionTally, 256> questions_;
  std::uint64_t blocks_ = 0;
  KeySet callers_;  // hashes of the names in capitals
  int first_date_ = 0, last_date_ = 0;
  int highest_ = 1;
  std::string joined_;
};

// A caller's key: a hash of the name in capitals (code page 437), so that ANN and Ann are
// one caller.
std::uint64_t NameKey(std::string_view name);
inline int DateKey(const bbs::CaptureBlock& b) {
  return b.year * 10000 + b.month * 100 + b.day;
}

}  // namespace polldor::report
