// IF/ELSE/ENDI blocks, answer sections, GOTO and labels. A block that is entered runs as a
// nested run on the same file; one that is not is read past without carrying anything out.

#include <optional>
#include <string>

#include "engine/condition.h"
#include "engine/script_line.h"
#include "engine/script_run.h"
#include "engine/script_text.h"
#include "platform/dos/dos.h"

namespace polldor::engine {

ScriptRun::End ScriptRun::RunNested() {
  return ScriptRun(file_, params_, state_).Run();
}

std::string ScriptRun::ReadSkippedLine() {
  return file_.ReadLine();
}

// !IF condition
ScriptRun::Next ScriptRun::HandleIf(std::string_view condition) {
  if (EvaluateCondition(condition, state_)) {
    ++state_.BlockDepth;
    RunNested();
  } else {
    SkipIfBlock(true);
  }
  return Next::kGoOn;
}

// Reads past the lines of an IF block to its ENDIF, nested IF blocks included. With
// `else_runs` (the condition was false), an ELSE of this block runs its part instead.
void ScriptRun::SkipIfBlock(bool else_runs) {
  IfSkip skip(else_runs);
  while (!file_.Eof()) {
    const IfSkip::Step step = skip.Next(ReadSkippedLine());
    if (step == IfSkip::Step::kEnd) return;
    if (step == IfSkip::Step::kElse) {
      ++state_.BlockDepth;
      RunNested();
      return;
    }
  }
}

// !ELSE: the IF part has just run; the ELSE part is read past.
ScriptRun::Next ScriptRun::HandleElse() {
  if (state_.BlockDepth == 0) return Next::kGoOn;
  --state_.BlockDepth;
  SkipIfBlock(false);
  return Next::kReturn;
}

// !ENDIF
ScriptRun::Next ScriptRun::HandleEndIf() {
  if (state_.BlockDepth == 0) return Next::kGoOn;
  --state_.BlockDepth;
  return Next::kReturn;
}

// "+" / "-" (simple section or its end), "+B" / "-B" (block), "+E" ... (end of a block).
// Trailing blanks do not count, so "+ " is a bare sign.
ScriptRun::Next ScriptRun::HandleSection(char sign) {
  const std::uint8_t want = sign == '+' ? 1 : 0;
  switch (MarkOf(line_)) {
    case SectionMark::kBare:
      if (state_.BlockDepth > 0) {
        --state_.BlockDepth;
        return Next::kReturn;
      }
      if (last_yes_no_ == want) {
        state_.BlockDepth = 1;
        RunNested();
        return Next::kGoOn;
      }
      while (!file_.Eof()) {
        if (EndsSkippedSection(sign, ReadSkippedLine())) break;
      }
      return Next::kGoOn;
    case SectionMark::kBlock: {
      if (last_yes_no_ == want) {
        ++state_.BlockDepth;
        RunNested();
        return Next::kGoOn;
      }
      BlockSkip skip;
      while (!file_.Eof()) {
        if (skip.Next(ReadSkippedLine())) break;
      }
      return Next::kGoOn;
    }
    case SectionMark::kBlockEnd:
    case SectionMark::kNone:
      break;
  }
  if (state_.BlockDepth > 0) {
    --state_.BlockDepth;
    return Next::kReturn;
  }
  return Next::kGoOn;
}

// !GOTO label: works from the outermost run and from one block deep.
ScriptRun::Next ScriptRun::HandleGoto(std::string_view label) {
  if (state_.BlockDepth >= 2) return Next::kGoOn;
  // A jump is how a script loops; a loop must not outlive the call, also when its waits
  // return at once (a line error) or it asks nothing at all, and the sysop's keys work in
  // it as at any question.
  if (t_.ServeSysopKeys()) {
    state_.StopRun = true;
    return Next::kGoOn;
  }
  GotoLabel(label);
  if (state_.BlockDepth == 1) {
    state_.BlockDepth = 0;
    return Next::kReturn;
  }
  return Next::kGoOn;
}

// Rewinds and reads forward to just after "?LABEL name"; at the end of the file when no
// label matches, which ends the run.
void ScriptRun::GotoLabel(std::string_view label) {
  const std::string wanted = UpperAscii(label);
  if (int err = file_.Reset(); err != 0) {
    throw platform::FatalIoError(err, "cannot rewind " + file_.name());
  }
  while (!file_.Eof()) {
    if (LabelOfLine(ReadSkippedLine()) == wanted) return;
  }
}

}  // namespace polldor::engine
