#pragma once
// One run of the script reader over an open script: the main questionnaire, a block of it
// (run by recursion on the same file) or a called script. Internal to the engine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/shared_text_file.h"
#include "engine/keyword.h"
#include "engine/script_line.h"
#include "engine/script_state.h"

namespace polldor::engine {

class ScriptRun {
 public:
  enum class End {
    kFinished,  // end of the file or StopRun; the end-of-run step was done
    kReturned,  // a closing line or a GOTO returned to the enclosing run
  };

  ScriptRun(bbs::SharedTextFile& file, std::string_view params, ScriptState& state);
  End Run();

 private:
  enum class Next { kGoOn, kReturn };

  Next HandleLine();
  Next HandleCommand(std::string_view command_text);
  void EndOfLineChecks();
  void EndOfRun();
  void AskYesNoQuestion(std::string_view question);
  void CallScript(std::string_view command_text, std::string_view name);
  static void ChangeCounter(std::string_view argument, std::int32_t& count,
                            std::int32_t& kilobytes);

  // Control flow (control_flow.cpp).
  End RunNested();
  Next HandleIf(std::string_view condition);
  Next HandleElse();
  Next HandleEndIf();
  Next HandleSection(char sign);
  Next HandleGoto(std::string_view label);
  void SkipIfBlock(bool else_runs);
  void GotoLabel(std::string_view label);
  std::string ReadSkippedLine();

  bbs::SharedTextFile& file_;
  std::string params_;
  ScriptState& state_;
  terminal::DoorTerminal& t_;
  std::uint8_t last_yes_no_ = 2;  // 0 No, 1 Yes, 2 no question yet in this run
  Keyword last_keyword_ = Keyword::kNone;
  std::string line_;
};

}  // namespace polldor::engine
