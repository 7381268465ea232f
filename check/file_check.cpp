#include "check/file_check.h"

#include <utility>

#include "check/condition_check.h"
#include "engine/choice_question.h"
#include "engine/condition.h"
#include "engine/program_runner.h"
#include "engine/script_line.h"
#include "engine/script_run.h"
#include "engine/script_text.h"
#include "platform/dos/dos.h"
#include "platform/process/run_program.h"

namespace polldor::check {

namespace {

using engine::Keyword;

// A text line goes out with its CR LF within the terminal's 255 characters.
constexpr std::size_t kMaxShownText = 253;
// Choice items take the next-letter hot keys from A; the menu knows keys up to 127.
constexpr int kMaxItems = 127 - 'A' + 1;
constexpr int kOtherItem = 'O' - 'A' + 1;  // the item whose hot key is Other's
constexpr int kQuitItem = 'Q' - 'A' + 1;   // the item whose hot key is Quit's
constexpr std::string_view kDefaultCaptureFile = "POLLDOR.CAP";

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

std::string KeywordName(Keyword k) {
  switch (k) {
    case Keyword::kIf:
      return "IF";
    case Keyword::kEndi:
      return "ENDIF";
    default:
      return std::string(engine::kKeywordKeys[static_cast<std::size_t>(k)]);
  }
}

bool HasLetter(std::string_view s) {
  for (char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return false;
}

bool HasParameter(std::string_view name) {
  return name.find('%') != std::string_view::npos;
}

std::string WritableProblem(int err) {
  switch (err) {
    case platform::kDosPathNotFound:
      return "its directory does not exist";
    case platform::kDosAccessDenied:
      return "access denied";
    default:
      return "DOS error " + std::to_string(err);
  }
}

}  // namespace

FileCheck::FileCheck(DiagnosticLog& log, std::string shown, bool follow, CheckedSettings& settings)
    : log_(log), shown_(std::move(shown)), follow_(follow), settings_(settings) {}

std::string FileCheck::ReadLine(bbs::SharedTextFile& file) {
  std::string line = file.ReadLine(engine::kMaxScriptLine);
  ++line_no_;
  line_cut_ = file.lastLineLength() > engine::kMaxScriptLine;
  if (line_cut_) {
    Error("line is " + std::to_string(file.lastLineLength()) +
          " characters long; the door reads only the first " +
          std::to_string(engine::kMaxScriptLine));
  }
  return line;
}

void FileCheck::Run(bbs::SharedTextFile& file) {
  while (!file.Eof()) {
    const std::string line = ReadLine(file);
    CheckLine(file, line);
  }
  Finish();
}

const FileCheck::OpenBlock* FileCheck::InnermostIf() const {
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (it->kind == Open::kIf) return &*it;
  }
  return nullptr;
}

std::string FileCheck::Describe(const OpenBlock& b) const {
  const std::string at = " of line " + std::to_string(b.line);
  switch (b.kind) {
    case Open::kIf:
      return "the IF block" + at;
    case Open::kBlock:
      return std::string("the ") + b.sign + "B block" + at;
    case Open::kSection:
      return std::string("the ") + b.sign + " section" + at;
  }
  return {};
}

// While an IF block is skipped, every line is looked up as a keyword, text lines too.
void FileCheck::CheckSkippedReading(const std::string& line) {
  const OpenBlock* block = InnermostIf();
  if (block == nullptr) return;
  const Keyword k = engine::SkippedLineKeyword(line);
  if (k != Keyword::kIf && k != Keyword::kElse && k != Keyword::kEndi) return;
  Warning("line reads as " + KeywordName(k) + " while " + Describe(*block) + " is skipped");
}

void FileCheck::RecordLabel(const std::string& line) {
  const auto label = engine::LabelOfLine(line);
  if (!label) return;
  unreachable_after_ = 0;
  const auto [it, added] = labels_.emplace(*label, line_no_);
  if (!added) {
    Warning("label " + Quoted(*label) + " defined twice; GOTO goes to the first, at line " +
            std::to_string(it->second));
  }
}

void FileCheck::CheckLine(bbs::SharedTextFile& file, const std::string& line) {
  const bool label = engine::LabelOfLine(line).has_value();
  if (label) {
    RecordLabel(line);
  } else if (unreachable_after_ != 0 && !line.empty()) {
    Warning("line cannot be reached: the GOTO at line " + std::to_string(unreachable_after_) +
            " jumps away and no label follows");
    unreachable_after_ = 0;
  }
  const engine::LineKind kind = engine::ClassifyLine(line);
  switch (kind) {
    case engine::LineKind::kCommand:
      CheckCommand(file, line, engine::CommandText(line));
      break;
    case engine::LineKind::kYesSection:
    case engine::LineKind::kNoSection:
      CheckSection(line.front(), engine::TrimRight(engine::SafeSub(line, 1)));
      break;
    case engine::LineKind::kHangUp:
      if (!engine::Trim(engine::SafeSub(line, 1)).empty()) {
        Warning(
            "a line starting with \"~\" hangs up on the caller; a text line cannot start "
            "with \"~\"");
      }
      break;
    case engine::LineKind::kPhone:
      if (HasLetter(engine::SafeSub(line, 1))) {
        Warning(
            "a line starting with \"#\" asks for a phone number, its text is not shown; a "
            "text line cannot start with \"#\"");
      }
      break;
    case engine::LineKind::kDate:
      if (HasLetter(engine::SafeSub(line, 1))) {
        Warning(
            "a line starting with \"@\" asks for a birth date, its text is not shown; a "
            "text line cannot start with \"@\"");
      }
      break;
    case engine::LineKind::kSecurity:
    case engine::LineKind::kAddMinutes:
      if (!engine::ParseInt32(engine::SafeSub(line, 1))) {
        Warning(std::string("\"") + line.front() + "\" line without a number; the door ignores it");
      }
      break;
    case engine::LineKind::kText:
      CheckSkippedReading(line);
      if (line.size() > kMaxShownText && !line_cut_) {
        Warning("text line of " + std::to_string(line.size()) +
                " characters; the door shows only the first " + std::to_string(kMaxShownText));
      }
      break;
    default:
      break;
  }
}

void FileCheck::CheckCommand(bbs::SharedTextFile& file, const std::string& line,
                             std::string_view text) {
  const Keyword keyword = engine::LookupCommand(text);
  const std::string arg(engine::CommandArgument(text));
  if (keyword == Keyword::kNone) {
    const std::string word(engine::Word(text, 1));
    if (word.empty()) {
      Error("\"!\" without a command");
    } else if (engine::UpperAscii(word.substr(0, 4)) != "NONE") {
      const std::string hint = NearestKeyword(word);
      Error("unknown command " + Quoted(word) +
            (hint.empty() ? "" : "; did you mean " + hint + "?"));
    }
    return;
  }
  switch (keyword) {
    case Keyword::kIf:
      open_.push_back({Open::kIf, ' ', line_no_});
      CheckCondition(engine::SafeSub(text, 2), {});
      break;
    case Keyword::kElse:
      if (engine::UpperAscii(engine::Word(text, 1)).starts_with("ELSEIF")) {
        Warning(
            "ELSEIF is ELSE for the door (only four letters count): the condition after it "
            "is not read");
      }
      CheckElse();
      break;
    case Keyword::kEndi:
      CheckEndIf();
      break;
    case Keyword::kGoto:
      CheckGoto(text);
      break;
    case Keyword::kLabe:
      if (!engine::LabelOfLine(line)) {
        Warning("GOTO cannot find this label: no blank may stand between \"!\" and LABEL");
      }
      break;
    case Keyword::kList:
    case Keyword::kMenu:
    case Keyword::kMult:
      CheckChoice(file, keyword);
      break;
    case Keyword::kCall:
    case Keyword::kFile:
    case Keyword::kExec:
      CheckNamedFiles(text, keyword);
      break;
    case Keyword::kCapt: {
      CheckCutArgument(text, 2);
      CheckCutArgument(text, 3);
      const bool names_file = arg.find('.') != std::string::npos;
      if (!names_file && !engine::ParseSwitch(arg)) break;
      const std::string name = names_file ? arg : std::string(kDefaultCaptureFile);
      if (!follow_ || HasParameter(name)) break;
      if (const int err = platform::CheckWritable(name); err != 0) {
        Warning("capture file " + Quoted(name) + " cannot be created: " + WritableProblem(err));
      }
      break;
    }
    case Keyword::kOthe:
      settings_.offerOther = engine::ParseSwitch(arg);
      break;
    case Keyword::kReme:
      if (!arg.empty() && arg.back() >= '1' && arg.back() <= '9') {
        settings_.remembered.set(static_cast<std::size_t>(arg.back() - '0'));
      } else {
        Warning("REMEMBER needs a digit 1 to 9; the door ignores " + Quoted(arg));
      }
      break;
    case Keyword::kAddt:
      CheckNumber("ADDTIME", arg, false);
      break;
    case Keyword::kSecu:
      CheckNumber("SECURITY", arg, false);
      break;
    case Keyword::kMaxl:
      CheckNumber("MAXLINES", arg, true);
      break;
    case Keyword::kErro:
      if (const auto n = engine::ParseInt32(arg)) {
        if (!engine::ParseInt16(arg)) {
          Warning("ERRORLEVEL " + arg +
                  " is no 16-bit number: the door reads it as a switch and does not stop");
        } else if (*n < 0 || *n > 255) {
          Warning("ERRORLEVEL " + arg + " is taken as " + std::to_string(*n & 0xFF) +
                  " (the number modulo 256)");
        }
      }
      break;
    case Keyword::kUplo:
      CheckCounter("UPLOAD", arg);
      break;
    case Keyword::kDown:
      CheckCounter("DOWNLOAD", arg);
      break;
    case Keyword::kYeso:
      if (engine::Trim(engine::AfterWords(text, 1)).empty()) {
        Warning("YESORNO without a question text");
      }
      break;
    case Keyword::kAllo:
      settings_.allowEscape = engine::ParseSwitch(arg);
      break;
    default:
      break;
  }
}

void FileCheck::CheckCondition(std::string_view condition, std::string_view filter_text) {
  const std::vector<Problem> problems = ConditionProblems(condition);
  if (problems.empty()) {
    // Q1..Q9 (and A1..A9) hold only what REMEMBER stored; Q0 is the latest answer.
    const std::string name = engine::ParseCondition(condition).name;
    if (name.size() == 2 && (name[0] == 'Q' || name[0] == 'A') && name[1] >= '1' &&
        name[1] <= '9' && !settings_.remembered.test(static_cast<std::size_t>(name[1] - '0'))) {
      Warning(name + " holds an answer only after !REMEMBER " + name.substr(1) +
              ", and no line before this one stores it (the latest answer is " + name[0] + "0)");
    }
  }
  for (const Problem& p : problems) {
    if (filter_text.empty()) {
      log_.Report(shown_, line_no_, p.severity, p.text);
    } else {
      Warning("filter " + Quoted(filter_text) + " is not a valid condition: " + p.text);
    }
  }
}

void FileCheck::CheckCutArgument(std::string_view text, int word) {
  const std::string_view w = engine::Word(text, word);
  if (w.size() > engine::kMaxArgument) {
    Warning("the door cuts " + Quoted(w) + " to its first " + std::to_string(engine::kMaxArgument) +
            " characters");
  }
}

void FileCheck::CheckNumber(std::string_view what, std::string_view argument, bool sixteen_bits) {
  const bool number = sixteen_bits ? engine::ParseInt16(argument).has_value()
                                   : engine::ParseInt32(argument).has_value();
  if (!number) {
    Warning(std::string(what) + " needs a number; the door ignores " + Quoted(argument));
    return;
  }
  if (sixteen_bits) {
    const int n = *engine::ParseInt16(argument);
    if (n < 0 || n > 255) {
      Warning(std::string(what) + " " + std::string(argument) + " is taken as " +
              std::to_string(n & 0xFF) + " (the number modulo 256)");
    }
  }
}

// !UPLO / !DOWN sign kind number, as in +#2 or -K150
void FileCheck::CheckCounter(std::string_view what, std::string_view argument) {
  const bool kind =
      argument.size() >= 2 && (argument[1] == '#' || argument[1] == 'K' || argument[1] == 'k');
  if (!kind || !engine::ParseInt32(engine::SafeSub(argument, 2))) {
    Warning(std::string(what) + " needs a sign, # or K and a number, as in +#2; the door ignores " +
            Quoted(argument));
  }
}

// "+" / "-" (section or its end), "+B" / "-B" (block), "+E" ... (end of a block)
void FileCheck::CheckSection(char sign, std::string_view rest) {
  const OpenBlock* top = Top();
  const std::string mark = std::string(1, sign) + std::string(rest.substr(0, 1));
  if (rest.empty()) {
    if (top == nullptr) {
      open_.push_back({Open::kSection, sign, line_no_});
    } else if (top->kind == Open::kSection) {
      if (top->sign != sign) {
        Error(std::string("\"") + sign + "\" closes " + Describe(*top) + "; close it with \"" +
              top->sign + "\"");
      }
      open_.pop_back();
    } else if (top->kind == Open::kBlock) {
      open_.pop_back();
      if (!open_.empty() && open_.back().kind == Open::kBlock) {
        Warning(std::string("a bare \"") + sign +
                "\" ends every open B block when they are skipped; end this one with \"" + sign +
                "E\"");
      }
    } else {
      Error(std::string("a bare \"") + sign + "\" inside " + Describe(*top) +
            " ends that block, it opens no section; use \"" + sign + "B\" and \"" + sign +
            "E\" inside a block");
      open_.push_back({Open::kSection, sign, line_no_});
    }
    return;
  }
  if (rest.front() == 'B' || rest.front() == 'b') {
    if (top != nullptr && top->kind == Open::kSection && top->sign == sign) {
      Warning("\"" + mark + "\" ends " + Describe(*top) + " when that section is skipped");
    }
    open_.push_back({Open::kBlock, sign, line_no_});
    return;
  }
  if (top == nullptr) {
    Warning(std::string("\"") + sign +
            "\" line outside a block does nothing; a text line cannot start with \"" + sign + "\"");
  } else if (top->kind == Open::kBlock) {
    open_.pop_back();
  } else if (top->kind == Open::kSection) {
    if (top->sign != sign) {
      Error("\"" + mark + "\" closes " + Describe(*top) + "; close it with \"" + top->sign + "\"");
    }
    open_.pop_back();
  } else {
    Error("\"" + mark + "\" inside " + Describe(*top) + " ends that block; no B block is open");
  }
}

void FileCheck::CheckElse() {
  const OpenBlock* top = Top();
  if (InnermostIf() == nullptr) {
    Error("ELSE without IF");
  } else if (top->kind != Open::kIf) {
    Error("ELSE inside " + Describe(*top) + "; close it first");
  } else if (top->elseSeen) {
    Error("second ELSE for " + Describe(*top));
  } else {
    open_.back().elseSeen = true;
  }
}

void FileCheck::CheckEndIf() {
  const OpenBlock* top = Top();
  if (InnermostIf() == nullptr) {
    Error("ENDIF without IF");
    return;
  }
  if (top->kind != Open::kIf) Error("ENDIF inside " + Describe(*top) + "; close it first");
  // Go on from the IF this ENDIF was meant for.
  while (open_.back().kind != Open::kIf)
    open_.pop_back();
  open_.pop_back();
}

void FileCheck::CheckGoto(std::string_view text) {
  const std::string label = engine::UpperAscii(engine::CommandArgument(text));
  if (label.empty()) {
    Error("GOTO without a label");
    return;
  }
  CheckCutArgument(text, 2);
  if (open_.size() >= 2) {
    Warning("GOTO inside two nested blocks does nothing");
    return;
  }
  jumps_.push_back({label, line_no_});
  if (open_.empty()) unreachable_after_ = line_no_;
}

// !LIST [title] / !MENU [title] / !MULT [title], item lines, !ENDLIST
void FileCheck::CheckChoice(bbs::SharedTextFile& file, Keyword keyword) {
  const int start = line_no_;
  const std::string name = KeywordName(keyword);
  int items = 0;
  bool ended = false;
  while (!file.Eof()) {
    const std::string line = ReadLine(file);
    if (engine::IsChoiceEndLine(line)) {
      ended = true;
      break;
    }
    if (file.Eof()) break;  // the door takes a last line without an end line as no item
    ++items;
    CheckSkippedReading(line);
    const std::size_t filter = engine::ItemFilterStart(line);
    if (filter != std::string::npos) {
      const std::string_view condition = engine::SafeSub(line, filter + 1);
      CheckCondition(condition, engine::SafeSub(line, filter));
    }
  }
  const bool quit =
      keyword == Keyword::kMult || (keyword == Keyword::kMenu && settings_.allowEscape);
  const auto at_start = [&](std::string_view message) { log_.Error(shown_, start, message); };
  if (!ended) {
    at_start(name + " without an end line (!ENDLIST); its items run to the end of the file");
  }
  if (items > kMaxItems) {
    at_start(name + " has " + std::to_string(items) + " items, more than its " +
             std::to_string(kMaxItems) + " hot keys");
    return;
  }
  if (settings_.offerOther && items >= kOtherItem) {
    at_start("duplicate hot key O: item " + std::to_string(kOtherItem) + " and Other");
  }
  if (quit && items >= kQuitItem) {
    at_start("duplicate hot key Q: item " + std::to_string(kQuitItem) + " and Quit");
  }
}

void FileCheck::CheckNamedFiles(std::string_view text, Keyword keyword) {
  if (keyword == Keyword::kExec) {
    const std::string program(engine::ProgramName(text));
    if (program.empty()) {
      Warning("EXEC without a program name");
    } else if (follow_ && !HasParameter(program) && platform::FindProgram(program).empty()) {
      Warning("EXEC program " + Quoted(program) + " not found");
    }
    return;
  }
  const std::string what = keyword == Keyword::kCall ? "CALL" : "FILE";
  const std::string arg(engine::CommandArgument(text));
  if (arg.empty()) {
    Error(what + (keyword == Keyword::kCall ? " without a script name" : " without a file name"));
    return;
  }
  CheckCutArgument(text, 2);
  if (!follow_ || HasParameter(arg)) return;
  if (keyword == Keyword::kCall) {
    if (!platform::FileExists(arg)) {
      Error("CALL target " + Quoted(arg) + " not found");
    } else {
      calls_.push_back({arg, settings_});
    }
    return;
  }
  if (!platform::FileExists(arg) && !platform::FileExists(arg + ".CLR") &&
      !platform::FileExists(arg + ".BBS")) {
    Error("display file " + Quoted(arg) + " not found (nor " + arg + ".CLR or " + arg + ".BBS)");
  }
}

void FileCheck::Finish() {
  for (const OpenBlock& b : open_) {
    switch (b.kind) {
      case Open::kIf:
        log_.Error(shown_, b.line, "IF without ENDIF");
        break;
      case Open::kBlock:
        log_.Error(
            shown_, b.line,
            std::string("\"") + b.sign + "B\" block without its end line (\"" + b.sign + "E\")");
        break;
      case Open::kSection:
        log_.Error(
            shown_, b.line,
            std::string("\"") + b.sign + "\" section without its closing \"" + b.sign + "\"");
        break;
    }
  }
  for (const Jump& j : jumps_) {
    if (labels_.count(j.label) != 0) continue;
    std::string text = "GOTO to a missing label " + Quoted(j.label);
    for (const auto& [label, line] : labels_) {
      if (engine::TrimRightBlanks(label) == j.label) {
        text += " (the label at line " + std::to_string(line) + " has a blank after its name)";
        break;
      }
    }
    log_.Error(shown_, j.line, text);
  }
}

}  // namespace polldor::check
