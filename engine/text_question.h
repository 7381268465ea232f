#pragma once
// Questions answered with typed text: one line, or a response of several lines with line
// numbers and a word carried to the next line when the caller types past the end.

#include <string>
#include <string_view>
#include <vector>

namespace polldor::engine {

struct ScriptState;

// How often a required answer may come back empty (each time logged) before the
// question is left unanswered: a caller holding Enter down must not fill the disk.
inline constexpr int kMostEmptyAnswers = 10;

// ":" (required) and ";" (optional) lines: the question is asked again while a required
// answer stays empty, kMostEmptyAnswers times at most.
void AskTextQuestion(ScriptState& state, std::string_view question, bool required);

// A multi-line response; every line is logged under the one number of the answer. Gives
// back the lines kept (END, Q or S as a short line ends it and is not kept). Each line that
// leaves a required response empty counts in `empty_answers`; the response ends when it
// reaches kMostEmptyAnswers.
std::vector<std::string> ReadResponse(ScriptState& state, bool required, int& empty_answers);

// The line that ends a multi-line response (captured, not kept): shorter than four
// characters with Q or S first, or END, in any case.
bool EndsResponse(std::string_view line);

}  // namespace polldor::engine
