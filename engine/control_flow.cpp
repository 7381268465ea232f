// IF/ELSE/ENDI blocks, answer sections, GOTO and labels. A block that is entered runs as a
// nested run on the same file; one that is not is read past without carrying anything out.

#include <optional>
#include <string>

#include "engine/condition.h"
#include "engine/script_run.h"
#include "engine/script_text.h"
#include "platform/dos/dos.h"

namespace polldor::engine {

Keyword SkippedLineKeyword(std::string_view line) {
  if (!line.empty() && line.front() == '!') return LookupCommand(TrimLeft(line.substr(1)));
  return LookupKeyword(TrimLeft(line));
}

std::optional<std::string> LabelOfLine(std::string_view line) {
  const std::string_view text = SafeSub(line, 1);
  if (LookupKeyword(text) != Keyword::kLabe) return std::nullopt;
  const std::size_t blank = text.find(' ');
  return blank == std::string_view::npos ? std::string() : UpperAscii(text.substr(blank + 1));
}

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
  int level = 1;
  while (level > 0 && !file_.Eof()) {
    switch (SkippedLineKeyword(ReadSkippedLine())) {
      case Keyword::kIf:
        ++level;
        break;
      case Keyword::kEndi:
        --level;
        break;
      case Keyword::kElse:
        if (else_runs && level == 1) {
          ++state_.BlockDepth;
          RunNested();
          level = 0;
        }
        break;
      default:
        break;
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
  const std::string_view rest = TrimRight(SafeSub(line_, 1));
  if (rest.empty()) {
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
      const std::string skipped = ReadSkippedLine();
      if (!skipped.empty() && skipped.front() == sign) break;
    }
    return Next::kGoOn;
  }
  if (rest.front() == 'B' || rest.front() == 'b') {
    if (last_yes_no_ == want) {
      ++state_.BlockDepth;
      RunNested();
      return Next::kGoOn;
    }
    int level = 1;
    while (level > 0 && !file_.Eof()) {
      const std::string skipped = ReadSkippedLine();
      if (skipped.empty() || (skipped.front() != '+' && skipped.front() != '-')) continue;
      const std::string_view mark = TrimRight(std::string_view(skipped).substr(1));
      if (mark.empty()) {
        level = 0;
      } else if (mark.front() == 'B' || mark.front() == 'b') {
        ++level;
      } else {
        --level;
      }
    }
    return Next::kGoOn;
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
