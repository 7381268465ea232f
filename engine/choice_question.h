#pragma once
// LIST, MENU and MULT: a choice from the item lines that follow the command, up to the
// line whose text after its first character begins with ENDL.

#include <cstddef>
#include <string_view>

#include "bbs/shared_text_file.h"
#include "engine/keyword.h"
#include "engine/script_line.h"

namespace polldor::engine {

struct ScriptState;

// Reads the items and the end line from `script`, asks, and logs each choice; all choices
// of one MULT share one answer number. An item line may end in a filter ",SECU >= 50":
// the item is offered only when the condition holds, and the filter is not shown.
void AskChoice(ScriptState& state, bbs::SharedTextFile& script, std::string_view command_text,
               Keyword keyword);

}  // namespace polldor::engine
