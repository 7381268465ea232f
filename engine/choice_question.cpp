#include "engine/choice_question.h"

#include <string>

#include "engine/capture.h"
#include "engine/condition.h"
#include "engine/menu.h"
#include "engine/script_state.h"
#include "engine/script_text.h"
#include "platform/base/console_output.h"

namespace polldor::engine {

namespace {

// "line 12 of POLLDOR.DAT"
std::string WhereInScript(const bbs::SharedTextFile& script, std::uint32_t line) {
  return "line " + std::to_string(line) + " of " + script.name();
}

// Tells the sysop of a fault in a script line, once for each line.
void ReportScriptFault(ScriptState& state, const bbs::SharedTextFile& script, std::uint32_t line,
                       std::string_view what) {
  if (!state.ReportedLines.emplace(script.name(), line).second) return;
  platform::ConsoleWriteLine("\376 " + std::string(what));
}

void ReadItems(ScriptState& state, bbs::SharedTextFile& script, Menu& menu) {
  while (!script.Eof()) {
    const std::string line = script.ReadLine();
    // A last line of the file without an end line is no item.
    if (IsChoiceEndLine(line) || script.Eof()) return;
    const std::size_t filter = ItemFilterStart(line);
    if (filter == std::string::npos) {
      menu.AddItem(line);
      continue;
    }
    const std::uint32_t number = script.lineNumber();
    const auto invalid = [&](std::string_view name) {
      ReportScriptFault(state, script, number,
                        "Invalid variable in the item filter of " + WhereInScript(script, number) +
                            ": " + std::string(name));
    };
    if (EvaluateCondition(std::string_view(line).substr(filter + 1), state, invalid)) {
      menu.AddItem(TrimRightBlanks(std::string_view(line).substr(0, filter)));
    }
  }
}

}  // namespace

// !LIST [title] / !MENU [title] / !MULT [title], item lines, !ENDLIST
void AskChoice(ScriptState& state, bbs::SharedTextFile& script, std::string_view command_text,
               Keyword keyword) {
  terminal::DoorTerminal& t = state.Terminal;
  const std::uint32_t command_line = script.lineNumber();
  std::uint16_t options = 16;
  if (state.FullInfo) options |= Menu::kFullInfo;
  if (state.Border) options |= Menu::kBorder;
  if (state.NumberedChoices) options |= Menu::kNumbered;
  Menu menu(t, options);

  const std::size_t blank = command_text.find(' ');
  const std::string_view title =
      blank == std::string_view::npos ? std::string_view() : Trim(command_text.substr(blank));
  if (!title.empty()) menu.SetTitle(title);

  ReadItems(state, script, menu);
  if (state.OfferOther) menu.AddItem("Other", 'O');
  if (keyword == Keyword::kMult || (keyword == Keyword::kMenu && state.AllowEscape)) {
    menu.AddItem("Quit", 'Q');
  }
  if (!menu.fault().empty()) {
    // Asked anyway, every later wait would return at once and the capture would fill
    // with answers the caller never gave.
    ReportScriptFault(state, script, command_line,
                      "The menu of " + WhereInScript(script, command_line) + " " + menu.fault() +
                          ": run stopped");
    state.StopRun = true;
    return;
  }
  if (menu.itemCount() > 0) menu.EndItems();

  AnswerLines lines(t);
  std::uint8_t chosen = 0;
  do {
    menu.Choose();
    chosen = t.LastKey;
    state.Answers[0] = static_cast<char>(chosen);
    t.LogAnswer(menu.ChosenItemText());
    lines.Written();
    menu.RemoveItem(chosen);
    // Asked at once, also in a MULT, which would otherwise always end on Quit.
    if (state.AskOtherDetail && state.OfferOther && chosen == 'O') {
      t.WriteLine("Please specify (1 line only)");
      std::string detail;
      t.LineInput(detail, static_cast<std::uint8_t>(t.ScreenColumns - 2));
      lines.Written();
    }
  } while (keyword == Keyword::kMult && chosen != 'Q' && t.EndReason == terminal::kEndNone);
  lines.Done();
}

}  // namespace polldor::engine
