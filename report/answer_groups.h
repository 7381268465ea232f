#pragma once
// A block's lines grouped by the question they answer. Every line of one answer shares a
// number; with the script's labels, the tries of a required question that the door asked
// again (each try takes a number of its own) are folded back, so that later answers stand
// under their own questions again, where the script leaves no doubt.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bbs/capture_reader.h"
#include "report/script_labels.h"

namespace polldor::report {

struct AnswerGroup {
  std::uint32_t number;  // the question's answer number
  std::size_t from, to;  // the block's answer lines [from, to)
};

// Null labels: the numbers as the block has them.
void GroupAnswers(const bbs::CaptureBlock& block, const CaptureSegment* labels,
                  std::vector<AnswerGroup>& out);

// "[Q] Quit", the Quit item the door adds to a MULT (and a MENU that allows escape): the
// caller chose nothing more. With numbered choices its label is a number.
bool IsQuitChoice(std::string_view line);

}  // namespace polldor::report
