/*
 * Asks questions that are answered in typed text and repeats a required one while its answer stays
 * empty. AskTextQuestion reads a single line itself or, with MultiLine set, leaves the reading to
 * ReadResponse; both add to the same count of empty answers, so the limit holds over all repeats
 * together.
 */
#include "engine/text_question.h"

#include <string>

#include "engine/capture.h"
#include "engine/script_state.h"
#include "engine/script_text.h"

namespace polldor::engine {

bool EndsResponse(std::string_view line) {
  // Four characters or more are ordinary text: "Stop" is kept, "Sto" ends the response. Ruling out
  // an empty line here also keeps front() valid below.
  if (line.empty() || line.size() >= 4) return false;
  const char first = UpperAscii(line.front());
  return first == 'Q' || first == 'S' || UpperAscii(line) == "END";
}

void AskTextQuestion(ScriptState& state, std::string_view question, bool required) {
  terminal::DoorTerminal& t = state.Terminal;
  const std::string text(question);
  int empty_answers = 0;
  for (;;) {
    t.WriteLine(text);
    bool empty;
    if (state.MultiLine) {
      empty = ReadResponse(state, required, empty_answers).empty();
    } else {
      std::string answer;
      t.LineInput(answer, static_cast<std::uint8_t>(t.ScreenColumns - 2));
      empty = answer.empty();
      if (empty) ++empty_answers;
    }
    if (!empty || !required || t.EndReason != terminal::kEndNone ||
        (state.AllowEscape && t.KeyClass == terminal::kClassEscape) ||
        empty_answers >= kMostEmptyAnswers) {
      return;
    }
  }
}

std::vector<std::string> ReadResponse(ScriptState& state, bool required, int& empty_answers) {
  terminal::DoorTerminal& t = state.Terminal;
  std::size_t width = t.ScreenColumns;
  if (state.ShowLineNumbers) width -= state.MaxLines < 10 ? 2 : 3;
  const std::size_t number_width = t.ScreenColumns - width - (state.ShowLineNumbers ? 1 : 0);
  if (t.Info.ansi) --width;

  AnswerLines lines(t);
  std::vector<std::string> kept;
  std::string carry;
  int count = 0;
  for (bool done = false; !done;) {
    if (state.ShowLineNumbers) {
      std::string number = std::to_string(count + 1);
      if (number.size() < number_width) number.insert(0, number_width - number.size(), ' ');
      t.WriteText(number + state.PromptChar);
    }
    // The last line a response may have does not wrap: a word carried past it would be
    // taken off the screen and never captured.
    const bool last_line = count + 1 == state.MaxLines;
    t.InputMode |= terminal::kModeCtrlZEnds;
    if (!last_line) t.InputMode |= terminal::kModeWordWrap;
    std::string line;
    if (!carry.empty()) {
      t.InputMode |= terminal::kModeKeepText;
      line = carry;
    }
    t.LineInput(line, static_cast<std::uint8_t>(width));
    lines.Written();
    // A line of blanks becomes empty here and is treated as no answer.
    line.resize(TrimRightBlanks(line).size());

    carry.clear();
    if (line.empty()) {
      // An empty line ends the response once something is kept or when no answer is required. It
      // does not raise count, so the same line number is prompted again.
      done = !kept.empty() || !required;
      if (!done && ++empty_answers >= kMostEmptyAnswers) done = true;
    } else {
      ++count;
      if (EndsResponse(line)) {
        done = true;
        // An ending word as the first line gives back an empty response, which makes
        // AskTextQuestion ask again until the limit is reached.
        if (kept.empty() && required) ++empty_answers;
      } else {
        std::size_t blank = line.rfind(' ');
        // A full line is taken as cut inside a word. At width 10, "the big ca" keeps "the big" and
        // carries "ca" into the next input; without a blank the line is kept whole.
        if (!last_line && line.size() == width && blank != std::string::npos) {
          carry = line.substr(blank + 1);
          kept.emplace_back(TrimRightBlanks(std::string_view(line).substr(0, blank)));
        } else {
          kept.push_back(line);
        }
      }
    }
    // Every wait returns at once once the call has ended, whatever the reason.
    if (t.EndReason != terminal::kEndNone || count == state.MaxLines ||
        t.KeyClass == terminal::kClassCtrlZ ||
        (state.AllowEscape && t.KeyClass == terminal::kClassEscape)) {
      done = true;
    }
  }
  lines.Done();
  return kept;
}

}  // namespace polldor::engine
