#pragma once
// Which question of a script each answer number of its capture blocks belongs to, read from
// the script's order with the door's own line reader. Where the path through the script
// decides the numbers (a block that asks questions only sometimes, a jump, a called
// script), the numbers from there on are not labelled, and the reason is kept.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace polldor::report {

struct QuestionLabel {
  std::string text;  // the question as the script writes it (code page 437)
  int line = 0;      // its line in the script
};

struct ScriptLabels {
  // Per answer number, the questions that may have given it: one, or one per branch of an
  // IF/ELSE or a Yes/No pair of sections that ask as many questions each.
  std::map<int, std::vector<QuestionLabel>> byNumber;
  int unlabelledFrom = 0;          // 0, or the first answer number the script cannot tell
  std::string why;                 // why it cannot, e.g. "the IF block of line 12 asks questions"
  std::vector<std::string> notes;  // what may shift numbers in some blocks
};

// Reads the script `name` (a DOS name, resolved in the current directory). 0 or the DOS
// error number of the open.
[[nodiscard]] int ReadScriptLabels(std::string_view name, ScriptLabels& labels);

// The label shown for an answer number: the question text, "A | B" for branches; empty
// when the number has none.
std::string LabelText(const ScriptLabels& labels, int number);

}  // namespace polldor::report
