#include "report/answer_kind.h"

#include <algorithm>

#include "bbs/capture_format.h"

namespace polldor::report {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits in groups of the given sizes, joined by dashes: 3-3-4 for a phone, 2-2-2 for a date.
bool IsDashed(std::string_view s, std::initializer_list<std::size_t> groups) {
  std::size_t i = 0;
  bool first = true;
  for (std::size_t g : groups) {
    if (!first) {
      if (i >= s.size() || s[i] != '-') return false;
      ++i;
    }
    first = false;
    for (std::size_t k = 0; k < g; ++k, ++i) {
      if (i >= s.size() || !IsDigit(s[i])) return false;
    }
  }
  // Anything left over after the last group rejects the text: 555-123-45678 fits 3-3-4 up to its
  // last digit and still fails.
  return i == s.size();
}

bool IsNumber(std::string_view s) {
  // One leading minus is dropped before the length test, so -1234567890 passes with its ten digits
  // and a lone - fails as empty.
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty() || s.size() > 10) return false;
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

}  // namespace

std::string_view ChoiceLabel(std::string_view text) {
  // "[" + label + "] " + item text; the label is the hot key or the item's number.
  if (text.size() < 4 || text[0] != '[') return {};
  const std::size_t close = text.find("] ", 1);
  // The bracket may close at index 2 to 4, giving labels of one to three characters; [12] closes
  // at 3.
  if (close == std::string_view::npos || close == 1 || close > 4) return {};
  return text.substr(1, close - 1);
}

AnswerKind ClassifyAnswer(std::string_view text) {
  if (text == bbs::kNoAnswer) return AnswerKind::kNoAnswer;
  if (text == "Yes" || text == "No") return AnswerKind::kYesNo;
  if (!ChoiceLabel(text).empty()) return AnswerKind::kChoice;
  if (IsDashed(text, {3, 3, 4})) return AnswerKind::kPhone;
  if (IsDashed(text, {2, 2, 2})) return AnswerKind::kDate;
  if (IsNumber(text)) return AnswerKind::kNumber;
  return AnswerKind::kText;
}

bool IsPictureEscape(std::string_view text) {
  if (text.size() < 2 || text.size() > 14) return false;
  const std::size_t kept = text.size() - 2;
  // The dashes follow the third and sixth digit of a phone, the second and fourth of a date.
  for (std::size_t first : {3u, 2u}) {
    const std::size_t a = std::min(first, kept);
    const std::size_t b = a + 1 + std::min(first, kept - a);
    if (text[a] == '-' && text[b] == '-') return true;
  }
  return false;
}

const char* KindName(AnswerKind kind) {
  switch (kind) {
    case AnswerKind::kNoAnswer:
      return "no answer";
    case AnswerKind::kYesNo:
      return "yes/no";
    case AnswerKind::kChoice:
      return "choice";
    case AnswerKind::kPhone:
      return "phone number";
    case AnswerKind::kDate:
      return "date";
    case AnswerKind::kNumber:
      return "number";
    case AnswerKind::kText:
      return "text";
  }
  return "";
}

}  // namespace polldor::report
