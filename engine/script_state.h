#pragma once
// The run state of a questionnaire and the script reader that runs it line by line.

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "bbs/shared_text_file.h"
#include "terminal/door_terminal.h"

namespace polldor::engine {

struct ScriptState {
  terminal::DoorTerminal& Terminal;
  std::uint8_t MaxLines = 255;
  std::uint8_t ResultCode = 0;
  bool StopRun = false;
  bool AllowEscape = false;
  bool Border = false;
  bool Capturing = false;
  bool AskOtherDetail = false;
  bool ShowLineNumbers = false;
  bool AnswerExitCode = false;
  bool FullInfo = false;
  bool NumberedChoices = false;
  bool OfferOther = false;
  bool MultiLine = false;
  bool SwapOnExec = false;
  bool UseCrcList = false;
  char YesNoDefault = '\0';
  char PromptChar = '>';
  std::uint8_t BlockDepth = 0;
  // A caller whose call ended early may answer again: only complete blocks count for the
  // CRC list and REPE. False: every block counts, the CRC record is added at CAPT.
  bool AllowRetakes = true;
  std::array<char, 10> Answers = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  int NestingLevel = 0;  // nested runs now active, guarded against runaway recursion
  // Script lines (file, line number) whose faults the sysop has been told of, so a line
  // that a loop passes again is not reported again.
  std::set<std::pair<std::string, std::uint32_t>> ReportedLines{};
};

// Creates the state with its defaults, runs POLLDOR.CFG when it exists, and opens the
// questionnaire on `script`. A non-zero ResultCode afterwards means the questionnaire is
// not to be run.
// `allow_retakes` is the board's RETAKE setting, known before POLLDOR.CFG runs.
std::unique_ptr<ScriptState> CreateRunState(terminal::DoorTerminal& terminal,
                                            std::string_view script_name,
                                            bbs::SharedTextFile& script, bool allow_retakes = true);

// Reads and handles lines of the open script until it ends, the run stops or a block ends.
void RunScript(bbs::SharedTextFile& script, std::string_view params, ScriptState& state);

// Closes the capture file if one is open and the script file; releases the state.
void FinishRunState(std::unique_ptr<ScriptState> state, bbs::SharedTextFile& script);

}  // namespace polldor::engine
