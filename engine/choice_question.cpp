#include "engine/choice_question.h"

#include <string>

#include "engine/condition.h"
#include "engine/menu.h"
#include "engine/script_state.h"
#include "engine/script_text.h"

namespace polldor::engine {

bool IsChoiceEndLine(std::string_view line) {
  return LookupKeyword(TrimLeft(SafeSub(line, 1))) == Keyword::kEndl;
}

// In any case.
std::size_t ItemFilterStart(std::string_view line) {
  return UpperAscii(line).find(",SEC");
}

namespace {

void ReadItems(ScriptState& state, bbs::SharedTextFile& script, Menu& menu) {
  while (!script.Eof()) {
    const std::string line = script.ReadLine();
    // A last line of the file without an end line is no item.
    if (IsChoiceEndLine(line) || script.Eof()) return;
    const std::size_t filter = ItemFilterStart(line);
    if (filter == std::string::npos) {
      menu.AddItem(line);
    } else if (EvaluateCondition(std::string_view(line).substr(filter + 1), state)) {
      menu.AddItem(TrimRightBlanks(std::string_view(line).substr(0, filter)));
    }
  }
}

}  // namespace

// !LIST [title] / !MENU [title] / !MULT [title], item lines, !ENDLIST
void AskChoice(ScriptState& state, bbs::SharedTextFile& script, std::string_view command_text,
               Keyword keyword) {
  terminal::DoorTerminal& t = state.Terminal;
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
  if (menu.itemCount() > 0) menu.EndItems();

  do {
    menu.Choose();
    state.Answers[0] = static_cast<char>(t.LastKey);
    t.LogAnswer(menu.ChosenItemText());
    --t.AnswerNumber;
    menu.RemoveItem(t.LastKey);
  } while (keyword == Keyword::kMult && t.LastKey != 'Q' && t.EndReason == terminal::kEndNone);
  ++t.AnswerNumber;

  if (state.AskOtherDetail && state.Answers[0] == 'O') {
    --t.AnswerNumber;
    t.WriteLine("Please specify (1 line only)");
    std::string detail;
    t.LineInput(detail, static_cast<std::uint8_t>(t.ScreenColumns - 2));
  }
}

}  // namespace polldor::engine
