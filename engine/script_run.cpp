/*
 * Reads an open script line by line, fills in its parameters and acts on what kind of line it is:
 * a question, a change to the terminal, text to show or a command. Runs share one ScriptState, so
 * settings, answers, the result code and StopRun pass between them, while the parameters and the
 * current line belong to a single run. CreateRunState comes first, RunScript then works on the
 * file it opened, and FinishRunState closes everything.
 */
#include "engine/script_run.h"

#include <string>

#include "engine/choice_question.h"
#include "engine/expand_params.h"
#include "engine/formatted_input.h"
#include "engine/script_line.h"
#include "engine/script_text.h"
#include "engine/text_question.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"
#include "terminal/control_codes.h"

namespace polldor::engine {

namespace {

constexpr std::string_view kGlobalScript = "POLLDOR.CFG";

// Counts the nested runs now active, so a runaway recursion stops in good order.
class NestingGuard {
 public:
  // Counting down in the destructor keeps NestingLevel right on every way out of Run, an exception
  // included.
  explicit NestingGuard(ScriptState& state) : state_(state) { ++state_.NestingLevel; }
  ~NestingGuard() { --state_.NestingLevel; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  ScriptState& state_;
};

}  // namespace

ScriptRun::ScriptRun(bbs::SharedTextFile& file, std::string_view params, ScriptState& state)
    : file_(file), params_(params), state_(state), t_(state.Terminal) {}

ScriptRun::End ScriptRun::Run() {
  // With the call already over, nothing is read and EndOfRun is skipped, so ResultCode stays as it
  // was.
  if (t_.EndReason != terminal::kEndNone) return End::kFinished;
  // Tested before the guard counts this run, so a refused run leaves NestingLevel alone. StopRun
  // is shared, which makes the enclosing runs stop as well.
  if (state_.NestingLevel >= kMaxNesting) {
    platform::ConsoleWriteLine("\376 Blocks and called scripts nested too deeply: run stopped");
    state_.StopRun = true;
    return End::kFinished;
  }
  NestingGuard guard(state_);
  while (!file_.Eof() && !state_.StopRun) {
    line_ = file_.ReadLine();
    // Parameters go in before the line is classified, so a value at the start of a line can decide
    // its kind.
    if (!line_.empty()) line_ = ExpandParams(line_, params_);
    // Returning to the enclosing run skips both EndOfLineChecks and EndOfRun.
    if (HandleLine() == Next::kReturn) return End::kReturned;
    EndOfLineChecks();
  }
  EndOfRun();
  return End::kFinished;
}

void ScriptRun::EndOfLineChecks() {
  if ((state_.AllowEscape && t_.KeyClass == terminal::kClassEscape) ||
      last_keyword_ == Keyword::kCanc) {
    state_.StopRun = true;
  }
  switch (t_.EndReason) {
    case terminal::kEndCarrierLost:
    case terminal::kEndInactivity:
    case terminal::kEndTimeUp:
    case terminal::kEndSysopHangUp:
    case terminal::kEndDuplicateHotKey:  // a script fault: what follows cannot be asked
      state_.StopRun = true;
      break;
    default:
      break;
  }
}

void ScriptRun::EndOfRun() {
  if (!state_.AnswerExitCode) return;
  // A code already set is kept: with ResultCode 0 and LastResult 3 the code becomes 3, but a 2
  // stays 2. An ended call overrides either with 255, so that test must come last.
  if (state_.ResultCode == 0) state_.ResultCode = static_cast<std::uint8_t>(t_.LastResult);
  if (t_.EndReason != terminal::kEndNone) state_.ResultCode = 255;
}

void ScriptRun::AskYesNoQuestion(std::string_view question) {
  // Only a capital 'Y' preselects Yes; the initial '\0' counts as No.
  bool yes = state_.YesNoDefault == 'Y';
  AskYesNo(t_, question, yes);
  last_yes_no_ = yes ? 1 : 0;
  state_.Answers[0] = yes ? 'Y' : 'N';
}

ScriptRun::Next ScriptRun::HandleLine() {
  const std::string_view rest = SafeSub(line_, 1);
  switch (ClassifyLine(line_)) {
    case LineKind::kCommand:
      return HandleCommand(CommandText(line_));
    case LineKind::kYesNo:
      AskYesNoQuestion(rest);
      break;
    case LineKind::kTextRequired:
      AskTextQuestion(state_, rest, true);
      break;
    case LineKind::kTextOptional:
      AskTextQuestion(state_, rest, false);
      break;
    case LineKind::kPhone: {
      // The whole line is passed, first character included, unlike the other questions; working on
      // a copy leaves line_ as it was read.
      std::string value = line_;
      AskPhoneOrDate(t_, PictureMode::kPhone, value);
      break;
    }
    case LineKind::kDate: {
      std::string value = line_;
      AskPhoneOrDate(t_, PictureMode::kDate, value);
      break;
    }
    case LineKind::kYesSection:
      return HandleSection('+');
    case LineKind::kNoSection:
      return HandleSection('-');
    case LineKind::kSecurity:
      // Text that is not a plain number, such as "12x", leaves the level unchanged.
      if (auto level = ParseInt32(rest)) t_.Info.securityLevel = *level;
      break;
    case LineKind::kAddMinutes:
      if (auto minutes = ParseInt32(rest)) t_.AddMinutes(*minutes);
      break;
    case LineKind::kHangUp:
      t_.HangUp(true, 3);
      break;
    case LineKind::kText:
      t_.WriteLine(terminal::ExpandControlCodes(line_, t_.Info, t_.CallTimer, t_.TerminalFlags,
                                                t_.LineCount));
      break;
  }
  return Next::kGoOn;
}

std::unique_ptr<ScriptState> CreateRunState(terminal::DoorTerminal& terminal,
                                            std::string_view script_name,
                                            bbs::SharedTextFile& script, bool allow_retakes) {
  // The state holds a reference to the terminal, which must therefore outlive it.
  auto state = std::make_unique<ScriptState>(ScriptState{terminal});
  state->AllowRetakes = allow_retakes;
  terminal.InputMode = 0;
  if (platform::FileExists(kGlobalScript)) {
    bbs::SharedTextFile global;
    if (int err = OpenScript(global, kGlobalScript); err != 0) {
      throw platform::FatalIoError(err, "cannot open " + std::string(kGlobalScript));
    }
    // The global script runs on the same state, so the settings it makes are in force when the
    // questionnaire starts.
    RunScript(global, "", *state);
    global.Close();
  }
  if (OpenScript(script, script_name) != 0) {
    terminal.WriteLine("File " + std::string(script_name) + " not found!");
    state->ResultCode = 1;
  }
  return state;
}

void RunScript(bbs::SharedTextFile& script, std::string_view params, ScriptState& state) {
  ScriptRun(script, params, state).Run();
}

// Takes over the state and destroys it on return; a null state is accepted, and the script is
// closed all the same.
void FinishRunState(std::unique_ptr<ScriptState> state, bbs::SharedTextFile& script) {
  if (state && state->Capturing) {
    state->Terminal.CloseCapture();
    state->Capturing = false;
  }
  script.Close();
}

}  // namespace polldor::engine
