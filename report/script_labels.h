#pragma once
// Which question of a script each answer number of its capture blocks belongs to, read from
// the script's order with the door's own line reader. Each capture the script opens writes
// a block of its own, numbered from 2 again: a segment. Where the path through the script
// decides the numbers (a block that asks questions only sometimes, a jump, a called
// script), the numbers from there on are not labelled, and the reason is kept.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace polldor::report {

// What a question writes to the capture file.
enum class QuestionKind : std::uint8_t {
  kYesNo,     // "Yes" or "No"
  kTextLine,  // one typed line (":" or ";" with responses off)
  kResponse,  // lines under one number, ended by an empty line, END, Q or S
  kPhone,     // digits with dashes, or the question's own text when escaped
  kDate,
  kOneChoice,  // LIST, MENU: one item, and the "Please specify" line after Other
  kChoices,    // MULT: items one after the other, then Quit
};

struct QuestionLabel {
  std::string text;  // the question as the script writes it (code page 437)
  int line = 0;      // its line in the script
  QuestionKind kind = QuestionKind::kTextLine;
  bool required = false;  // ":": asked again after an empty answer
};

struct CaptureSegment {
  std::string file;    // the capture file it writes to, in capitals; empty: not known
  int line = 0;        // the line that opened it; 0 before any
  std::string script;  // the script that line is in
  // Per answer number, the questions that may have given it: one, or one per branch of an
  // IF/ELSE or a Yes/No pair of sections that ask as many questions each.
  std::map<int, std::vector<QuestionLabel>> byNumber;
  int unlabelledFrom = 0;  // 0, or the first answer number the script cannot tell
  std::string why;         // why it cannot, e.g. "the IF block of line 12 asks questions"
};

struct ScriptLabels {
  std::vector<CaptureSegment> segments;  // in the script's order, at least one once read
  std::vector<std::string> notes;        // what may shift numbers in some blocks
};

// Reads the script `name` (a DOS name, resolved in the current directory). 0 or the DOS
// error number of the open.
[[nodiscard]] int ReadScriptLabels(std::string_view name, ScriptLabels& labels);

// The label shown for an answer number: the question text, "A | B" for branches; empty
// when the number has none.
std::string LabelText(const CaptureSegment& segment, int number);

// The one question that gives this number whatever the branch; null where branches differ
// in kind or the number has no label.
const QuestionLabel* OnlyQuestion(const CaptureSegment& segment, int number);

}  // namespace polldor::report
