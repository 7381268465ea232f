#pragma once
// Questions answered with typed text: one line, or a response of several lines with line
// numbers and a word carried to the next line when the caller types past the end.

#include <string>
#include <string_view>
#include <vector>

namespace polldor::engine {

struct ScriptState;

// ":" (required) and ";" (optional) lines: the question is asked again while a required
// answer stays empty.
void AskTextQuestion(ScriptState& state, std::string_view question, bool required);

// A multi-line response; every line is logged under the one number of the answer. Gives
// back the lines kept (END, Q or S as a short line ends it and is not kept).
std::vector<std::string> ReadResponse(ScriptState& state, bool required);

// The line that ends a multi-line response (captured, not kept): shorter than four
// characters with Q or S first, or END, in any case.
bool EndsResponse(std::string_view line);

}  // namespace polldor::engine
