#include "report/answer_groups.h"

#include "bbs/capture_format.h"
#include "engine/script_text.h"
#include "engine/text_question.h"
#include "report/answer_kind.h"

namespace polldor::report {

namespace {

std::string_view Line(const bbs::CaptureBlock& block, std::size_t i) {
  return engine::TrimRightBlanks(block.text(block.answers()[i]));
}

bool IsChoiceLine(std::string_view text) {
  return !ChoiceLabel(text).empty();
}

// A try that gave the door nothing to keep, so that it asked the question again.
bool IsEmptyTry(const bbs::CaptureBlock& block, const AnswerGroup& g, QuestionKind kind) {
  if (kind == QuestionKind::kTextLine) {
    return g.to - g.from == 1 && Line(block, g.from) == bbs::kNoAnswer;
  }
  // A response: empty lines, and perhaps the END, Q or S that ended it.
  for (std::size_t i = g.from; i < g.to; ++i) {
    const std::string_view line = Line(block, i);
    if (line == bbs::kNoAnswer) continue;
    if (i + 1 == g.to && engine::EndsResponse(line)) continue;
    return false;
  }
  return true;
}

// True when the door cannot have written these lines for a question of this kind.
bool CannotAnswer(const bbs::CaptureBlock& block, const AnswerGroup& g, QuestionKind kind) {
  const std::size_t lines = g.to - g.from;
  const std::string_view first = Line(block, g.from);
  switch (kind) {
    case QuestionKind::kYesNo:
      return lines != 1 || (first != "Yes" && first != "No");
    case QuestionKind::kPhone:
    case QuestionKind::kDate:
      // Written with dashes, never empty.
      return lines != 1 || first == bbs::kNoAnswer;
    case QuestionKind::kOneChoice:
    case QuestionKind::kChoices:
      return !IsChoiceLine(first) && first != bbs::kNoAnswer;
    case QuestionKind::kTextLine:
      return lines != 1;
    case QuestionKind::kResponse:
      return false;
  }
  return false;
}

int LastLabelled(const CaptureSegment& s) {
  return s.byNumber.empty() ? 0 : s.byNumber.rbegin()->first;
}

}  // namespace

bool IsQuitChoice(std::string_view line) {
  if (!line.ends_with("] Quit")) return false;
  const std::string_view label = ChoiceLabel(line);
  return !label.empty() && line.substr(label.size() + 2) == " Quit" &&
         (label == "Q" || (label.front() >= '0' && label.front() <= '9'));
}

void GroupAnswers(const bbs::CaptureBlock& block, const CaptureSegment* labels,
                  std::vector<AnswerGroup>& out) {
  out.clear();
  const auto& answers = block.answers();
  for (std::size_t i = 0; i < answers.size();) {
    std::size_t j = i + 1;
    while (j < answers.size() && answers[j].number == answers[i].number)
      ++j;
    out.push_back({answers[i].number, i, j});
    i = j;
  }
  if (labels == nullptr) return;
  // A required question asked again: its empty try, then a group that may be its answer
  // and cannot be the next question's. Such tries are dropped and what follows moves up.
  std::size_t kept = 0;
  std::uint32_t shift = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    AnswerGroup g = out[i];
    g.number -= shift;
    const QuestionLabel* q = OnlyQuestion(*labels, static_cast<int>(g.number));
    if (q != nullptr && q->required && i + 1 < out.size() && IsEmptyTry(block, g, q->kind) &&
        !CannotAnswer(block, out[i + 1], q->kind)) {
      const int next_number = static_cast<int>(g.number) + 1;
      const QuestionLabel* next = OnlyQuestion(*labels, next_number);
      const bool certain = next != nullptr
                               ? CannotAnswer(block, out[i + 1], next->kind)
                               : labels->unlabelledFrom == 0 && next_number > LastLabelled(*labels);
      if (certain) {
        ++shift;
        continue;
      }
    }
    out[kept++] = g;
  }
  out.resize(kept);
}

}  // namespace polldor::report
