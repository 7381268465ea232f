/*
 * Judges one condition in the order variable, operator, value, and hands back what its writer
 * should know. ConditionProblems() takes the split from engine::ParseCondition() and stops at the
 * first finding that leaves the rest without meaning; a forgotten operator still lets the value be
 * checked. Apart from that, NearestKeyword() compares a mistyped command word with the engine's
 * keyword table by edit distance. Both return plain values and keep no state between calls.
 */
#include "check/condition_check.h"

#include <algorithm>
#include <array>

#include "engine/condition.h"
#include "engine/keyword.h"
#include "engine/script_text.h"

namespace polldor::check {

namespace {

using engine::ConditionParts;

bool IsOperatorSymbol(char c) {
  return c == '<' || c == '=' || c == '>' || c == '!';
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// The run of operator characters at the start of `s`, blanks between them included.
std::string_view OperatorRun(std::string_view s) {
  // The end moves only past an operator character, so trailing blanks stay out of the result: "> =
  // 5" gives "> =".
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size() && (IsOperatorSymbol(s[i]) || s[i] == ' '); ++i) {
    if (s[i] != ' ') end = i + 1;
  }
  return s.substr(0, end);
}

std::string UnknownOperator(std::string_view written) {
  std::string text = "unknown operator " + Quoted(written) + " in condition";
  if (written == "=>") text += "; did you mean >=?";
  if (written == "=<") text += "; did you mean <=?";
  if (written == "<>" || written == "!=") text += "; for not equal write NOT before the variable";
  return text;
}

// These names are spared the number test on the value. Their shape is enough to go by, because
// ConditionProblems() has turned away unknown variables before it asks.
bool IsAnswerVariable(std::string_view name) {
  return name.size() == 2 && (name[0] == 'Q' || name[0] == 'A');
}

}  // namespace

std::vector<Problem> ConditionProblems(std::string_view condition) {
  std::vector<Problem> problems;
  const ConditionParts c = engine::ParseCondition(condition);
  if (c.name.empty()) {
    problems.push_back({Severity::kWarning, "condition without a variable"});
    return problems;
  }
  if (!engine::IsConditionVariable(c.name)) {
    problems.push_back(
        {Severity::kWarning, "unknown variable " + Quoted(c.nameText) + " in condition"});
    return problems;
  }
  static constexpr std::array<std::string_view, 6> kSymbolOperators = {"=",  "==", ">",
                                                                       ">=", "<",  "<="};
  const std::string_view value = c.value;
  if (!c.operatorText.empty()) {
    // An operator that starts with another character is not looked up here; only symbols are held
    // against the list above.
    const bool symbol = IsOperatorSymbol(c.operatorText.front());
    if (symbol && std::find(kSymbolOperators.begin(), kSymbolOperators.end(), c.operatorText) ==
                      kSymbolOperators.end()) {
      problems.push_back({Severity::kWarning, UnknownOperator(c.operatorText)});
      return problems;
    }
    if (!value.empty() && IsOperatorSymbol(value.front())) {
      // "> =": the blank ends the operator and the rest is taken as the value.
      const std::string_view rest =
          engine::SafeSub(condition, condition.find(c.operatorText.front()));
      // The search starts again from the whole condition, so that the message can show both halves
      // of the split operator.
      problems.push_back({Severity::kWarning, UnknownOperator(OperatorRun(rest))});
      return problems;
    }
  } else if (!value.empty()) {
    if (!IsAlnum(value.front()) && value.front() != '+' && value.front() != '-') {
      problems.push_back({Severity::kWarning, UnknownOperator(OperatorRun(value))});
      return problems;
    }
    // A blank inside the value means that a word stands where the operator belongs: for a value of
    // "EQ 5" the message names EQ.
    if (value.find(' ') != std::string_view::npos) {
      problems.push_back({Severity::kWarning, UnknownOperator(engine::Word(value, 1))});
      return problems;
    }
    // No return here: the door still compares, so the value is checked as well and one condition
    // can yield two findings.
    problems.push_back({Severity::kWarning,
                        "no operator after " + c.name + " in condition; the door compares with ="});
  }
  if (value.empty()) {
    problems.push_back(
        {Severity::kWarning, "condition without a value; the door compares " + c.name + " with 1"});
  } else if (!IsAnswerVariable(c.name) && engine::LookupKeyword(c.name) != engine::Keyword::kRepe &&
             !engine::ParseInt32(value)) {
    problems.push_back({Severity::kWarning,
                        "value " + Quoted(value) + " is no number; the door compares " + c.name +
                            " with " + std::to_string(engine::ConditionValue(value))});
  }
  return problems;
}

namespace {

// Edits between two words, a swap of neighbours counting as one. The words compared are
// short (a command word against each keyword), so the table is on the stack.
std::size_t Distance(std::string_view a, std::string_view b) {
  // Words of up to 16 letters need at most 17 * 17 = 289 cells, which the fixed array holds; one
  // longer word moves the table to the heap. The array starts uninitialised, so the two border
  // loops must run before the main loop reads it.
  constexpr std::size_t kShort = 16;
  std::array<std::size_t, (kShort + 1) * (kShort + 1)> fixed;
  std::vector<std::size_t> large;
  const std::size_t width = b.size() + 1;
  std::size_t* d = fixed.data();
  if (a.size() > kShort || b.size() > kShort) {
    large.resize((a.size() + 1) * width);
    d = large.data();
  }
  const auto at = [d, width](std::size_t i, std::size_t j) -> std::size_t& {
    return d[i * width + j];
  };
  for (std::size_t i = 0; i <= a.size(); ++i)
    at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j)
    at(0, j) = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
      // A swap costs one edit instead of two: GTOO against GOTO reaches this at i = 3, j = 3 and
      // takes at(1, 1) + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(a.size(), b.size());
}

}  // namespace

std::string NearestKeyword(std::string_view word) {
  const std::string upper = engine::UpperAscii(word.substr(0, 12));
  // The first four letters are also tried by themselves, so a long word with a wrong ending can
  // still come near a short key.
  const std::string_view head =
      std::string_view(upper).substr(0, std::min<std::size_t>(4, upper.size()));
  std::string best;
  std::size_t best_distance = 3;  // more than two edits is no hint
  for (std::size_t i = 0; i < engine::kKeywordCount; ++i) {
    if (static_cast<engine::Keyword>(i) == engine::Keyword::kNone) continue;
    const std::string_view key = engine::TrimRightBlanks(engine::kKeywordKeys[i]);
    // Words whose lengths differ by the best distance or more cannot come nearer.
    const auto nearer = [&](std::string_view a) {
      // The sizes are unsigned, so the smaller is taken from the larger to keep the difference
      // from wrapping.
      const std::size_t apart =
          a.size() > key.size() ? a.size() - key.size() : key.size() - a.size();
      return apart < best_distance ? Distance(a, key) : best_distance;
    };
    const std::size_t distance =
        std::min(nearer(head), upper.size() == head.size() ? best_distance : nearer(upper));
    // Strictly smaller, so of several keywords equally near the first in the table wins.
    if (distance < best_distance) {
      best_distance = distance;
      best = key;
    }
  }
  return best;
}

}  // namespace polldor::check
