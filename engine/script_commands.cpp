// The '!' command lines: one keyword of the table, its argument the second word.

#include <string>

#include "engine/capture.h"
#include "engine/choice_question.h"
#include "engine/formatted_input.h"
#include "engine/program_runner.h"
#include "engine/script_line.h"
#include "engine/script_run.h"
#include "engine/script_text.h"

namespace polldor::engine {

// !UPLO / !DOWN sign kind number, as in +#2 or -K150
void ScriptRun::ChangeCounter(std::string_view argument, std::int32_t& count,
                              std::int32_t& kilobytes) {
  // In -K150 the sign is at 0, the kind at 1 and the number starts at 2.
  auto n = ParseInt32(SafeSub(argument, 2));
  if (!n || argument.size() < 2) return;
  // The counters are the BBS's 32-bit fields; they wrap as they always did, and so does
  // taking away the most negative number.
  const auto magnitude = static_cast<std::uint32_t>(*n);
  // Subtracting is adding the two's complement: for -K150 delta is 2^32 - 150, and a field of 500
  // wraps round to 350. A first character other than '-' adds.
  const std::uint32_t delta = argument[0] == '-' ? 0u - magnitude : magnitude;
  auto add = [delta](std::int32_t& field) {
    field = static_cast<std::int32_t>(static_cast<std::uint32_t>(field) + delta);
  };
  if (argument[1] == '#') {
    add(count);
  } else if (argument[1] == 'K' || argument[1] == 'k') {
    add(kilobytes);
  }
}

// !CALL name [parameters]
void ScriptRun::CallScript(std::string_view command_text, std::string_view name) {
  if (name.empty()) {
    // A missing name shows only in the result code; StopRun stays as it was and the calling script
    // goes on.
    state_.ResultCode = 1;
    return;
  }
  bbs::SharedTextFile called;
  const int err = OpenScript(called, name);
  state_.ResultCode = static_cast<std::uint8_t>(err);
  if (err != 0) {
    // These are DOS error numbers: 2 and 3 are file and path not found, 4 is too many open files.
    // A failed open likewise does not stop the calling script.
    if (err >= 1 && err <= 3) {
      t_.WriteLine("File " + std::string(name) + " not found!");
    } else if (err == 4) {
      t_.WriteLine("Too many files open!");
    } else {
      t_.WriteLine("Error with " + std::string(name));
    }
    return;
  }
  const std::uint8_t saved_depth = state_.BlockDepth;
  // The called script counts its blocks from zero, and the caller's depth is put back afterwards,
  // so a block left open in there cannot upset the ELSE and ENDI handling here.
  state_.BlockDepth = 0;
  RunScript(called, AfterWords(command_text, 2), state_);
  called.Close();
  state_.BlockDepth = saved_depth;
  // ResultCode was 0 when the called script started, so a value now was left by that run, through
  // ERRO or a failing EXEC for instance. It stops this script as well, and so passes up through
  // nested calls.
  if (state_.ResultCode != 0) state_.StopRun = true;
}

// Runs one command. IF, ELSE, ENDI and GOTO return the step their handlers choose; all other
// keywords fall out of the switch and go on with the next line. For switch commands a bare keyword
// means on, because ParseSwitch takes the empty text as true.
ScriptRun::Next ScriptRun::HandleCommand(std::string_view text) {
  const Keyword keyword = LookupCommand(text);
  last_keyword_ = keyword;
  const std::string arg(CommandArgument(text));
  bbs::DoorInfo& info = t_.Info;
  switch (keyword) {
    case Keyword::kAddt:
      if (auto n = ParseInt32(arg)) t_.AddMinutes(*n);
      break;
    case Keyword::kAllo:
      state_.AllowEscape = ParseSwitch(arg);
      break;
    case Keyword::kBord:
      state_.Border = ParseSwitch(arg);
      break;
    case Keyword::kCall:
      CallScript(text, arg);
      break;
    case Keyword::kCapt:
      CaptureCommand(state_, arg, Word(text, 3).substr(0, kMaxArgument));
      break;
    // `value` is dropped after the question; the answer lives on only in what AskPhoneOrDate logs.
    // The same holds for PHON.
    case Keyword::kDate: {
      std::string value = arg;
      AskPhoneOrDate(t_, PictureMode::kDate, value);
      break;
    }
    case Keyword::kDefa:
      // Without a letter the default goes back to No.
      state_.YesNoDefault = arg.empty() ? '\0' : UpperAscii(arg[0]);
      break;
    case Keyword::kDeta:
      state_.AskOtherDetail = ParseSwitch(arg);
      break;
    case Keyword::kDisp:
      state_.ShowLineNumbers = ParseSwitch(arg);
      break;
    case Keyword::kDown:
      ChangeCounter(arg, info.downloads, info.downloadK);
      break;
    case Keyword::kElse:
      return HandleElse();
    case Keyword::kEndi:
      return HandleEndIf();
    case Keyword::kErro:
      // The number is tried before the switch, so "ERRO 0" ends the run with code 0, while "ERRO
      // OFF" only clears the flag. Only the low eight bits are kept: 256 becomes 0.
      if (auto n = ParseInt16(arg)) {
        state_.ResultCode = static_cast<std::uint8_t>(*n);
        state_.AnswerExitCode = true;
        state_.StopRun = true;
      } else {
        state_.AnswerExitCode = ParseSwitch(arg);
      }
      break;
    case Keyword::kExec:
      state_.ResultCode = RunProgram(t_, text, state_.SwapOnExec);
      break;
    case Keyword::kFile:
      (void)t_.DisplayFile(arg);
      break;
    case Keyword::kFull:
      state_.FullInfo = ParseSwitch(arg);
      break;
    case Keyword::kGoto:
      return HandleGoto(arg);
    case Keyword::kIf:
      return HandleIf(SafeSub(text, 2));
    case Keyword::kLett:
      // The reverse of NUMB on the same field: a bare LETT selects letters, and LETT OFF selects
      // numbers.
      state_.NumberedChoices = !ParseSwitch(arg);
      break;
    case Keyword::kList:
    // The items stand on the script's following lines, so the open file goes along with the
    // command.
    case Keyword::kMenu:
    case Keyword::kMult:
      AskChoice(state_, file_, text, keyword);
      break;
    case Keyword::kMaxl:
      // Cut to eight bits: 300 becomes 44.
      if (auto n = ParseInt16(arg)) state_.MaxLines = static_cast<std::uint8_t>(*n);
      break;
    case Keyword::kNumb:
      state_.NumberedChoices = ParseSwitch(arg);
      break;
    case Keyword::kOthe:
      state_.OfferOther = ParseSwitch(arg);
      break;
    case Keyword::kPhon: {
      std::string value = arg;
      AskPhoneOrDate(t_, PictureMode::kPhone, value);
      break;
    }
    case Keyword::kProm:
      // Without a character the prompt goes back to '>'.
      state_.PromptChar = arg.empty() ? '>' : arg[0];
      break;
    case Keyword::kReme:
      // Only the last character picks the slot, so "3" and "%3" both copy answer 0 to answer 3,
      // and "12" copies it to 2.
      if (!arg.empty() && arg.back() >= '1' && arg.back() <= '9') {
        state_.Answers[arg.back() - '0'] = state_.Answers[0];
      }
      break;
    case Keyword::kResp:
      state_.MultiLine = ParseSwitch(arg);
      break;
    case Keyword::kSecu:
      if (auto n = ParseInt32(arg)) {
        // Normally the level only rises: at level 100, "SECU 50" changes nothing. A '<' anywhere
        // in the text, as in "SECU 50 <", lets it fall to 50.
        if (*n > info.securityLevel ||
            (*n < info.securityLevel && text.find('<') != std::string_view::npos)) {
          info.securityLevel = *n;
        }
      }
      break;
    case Keyword::kSwap:
      state_.SwapOnExec = ParseSwitch(arg);
      break;
    case Keyword::kUplo:
      ChangeCounter(arg, info.uploads, info.uploadK);
      break;
    case Keyword::kUsec:
      state_.UseCrcList = ParseSwitch(arg);
      break;
    case Keyword::kYeso: {
      // The added blank makes the search succeed for a bare YESO too, which then asks " ". The
      // question keeps its leading blank.
      const std::string padded = std::string(text) + " ";
      AskYesNoQuestion(std::string_view(padded).substr(padded.find(' ')));
      break;
    }
    // Accepted and without effect: settings of old versions, condition variables, the
    // end of a choice list, jump targets, CANC (handled after the line), unknown keys.
    case Keyword::kBaud:
    case Keyword::kCanc:
    case Keyword::kComm:
    case Keyword::kDigi:
    case Keyword::kEndl:
    case Keyword::kLabe:
    case Keyword::kNode:
    case Keyword::kPrin:
    case Keyword::kRepe:
    case Keyword::kTime:
    case Keyword::kNone:
      break;
  }
  return Next::kGoOn;
}

}  // namespace polldor::engine
