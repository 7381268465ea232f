/*
 * Walks a questionnaire script line by line, much as the door would, and reports what would
 * surprise its writer. Run() loads all lines first, because a skipped block has to be followed
 * past the current line; Next() then hands them out, both to CheckLine() and to CheckChoice(),
 * which eats the item lines of a list. A stack of open blocks tells where each line stands, and
 * when a block closes, the Follow functions compare its end when run with its end when skipped.
 * Labels, jumps and calls are collected on the way, and Finish() judges what only the whole script
 * can show.
 */
#include "check/file_check.h"

#include <algorithm>
#include <utility>

#include "check/condition_check.h"
#include "engine/condition.h"
#include "engine/program_runner.h"
#include "engine/script_line.h"
#include "engine/script_text.h"
#include "platform/dos/dos.h"
#include "platform/process/run_program.h"

namespace polldor::check {

namespace {

using engine::Keyword;

// Hot keys from the 33rd item on are lower-case letters; the caller's key is read in capitals.
constexpr int kFirstLowerCaseItem = 'a' - 'A' + 1;
// A text line goes out with its CR LF within the terminal's 255 characters.
constexpr std::size_t kMaxShownText = 253;
// Choice items take the next-letter hot keys from A; the menu knows keys up to 127.
constexpr int kMaxItems = 127 - 'A' + 1;
// 'O' - 'A' + 1 is 15, so a list of 15 items already gives its last one the key O.
constexpr int kOtherItem = 'O' - 'A' + 1;  // the item whose hot key is Other's
constexpr int kQuitItem = 'Q' - 'A' + 1;   // the item whose hot key is Quit's
// The name checked when capture is switched on without naming a file.
constexpr std::string_view kDefaultCaptureFile = "POLLDOR.CAP";

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// IF and ENDIF are spelled out as a script writer knows them; the other names come from the table
// as they stand there.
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

// A name with a percent sign is not looked up on disk, since its final form is not known while
// checking.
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

// The follow flag gates the checks that look at the disk. The global flag matters only in
// CheckStop(), where a stop in the configuration script is an error.
FileCheck::FileCheck(DiagnosticLog& log, std::string shown, bool follow, bool global,
                     CheckedSettings& settings)
    : log_(log), shown_(std::move(shown)), follow_(follow), global_(global), settings_(settings) {}

void FileCheck::Run(bbs::SharedTextFile& file) {
  while (!file.Eof()) {
    lines_.push_back(file.ReadLine(engine::kMaxScriptLine));
    // The line itself may have been cut to kMaxScriptLine, so its full length is kept beside it at
    // the same index. Next() and the text check in CheckLine() both depend on the two lists
    // staying in step.
    lengths_.push_back(file.lastLineLength());
  }
  while (Next())
    CheckLine();
  Finish();
}

// Line numbers count from 1, the lists from 0. Whoever calls this moves the one shared position,
// so a line eaten by CheckChoice() is not seen again by CheckLine().
bool FileCheck::Next() {
  if (line_no_ >= LineCount()) return false;
  ++line_no_;
  line_ = Line(line_no_);
  const std::size_t length = lengths_[static_cast<std::size_t>(line_no_ - 1)];
  if (length > engine::kMaxScriptLine) {
    Warning("line is " + std::to_string(length) +
            " characters long; the door reads only the first " +
            std::to_string(engine::kMaxScriptLine));
  }
  return true;
}

// The pointer leads into the stack of open blocks and must not be used after a push or pop.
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

// The depth is compared after the push. The list gets this line only when the new depth has
// reached its size, so going back to a shallower level does not add to it.
void FileCheck::Push(OpenBlock block) {
  open_.push_back(block);
  if (open_.size() >= depth_lines_.size()) depth_lines_.push_back(line_no_);
}

// Only the innermost run is marked. A question inside a block does not count for the script or
// block around it.
void FileCheck::Asked() {
  if (open_.empty()) {
    top_asked_ = true;
  } else {
    open_.back().asked = true;
  }
}

// Each run of the reader, a script's and each block's, starts without a yes/no answer, so
// a section or block before the run's first question is always passed over. (A label before
// it may bring a jump there after a question.)
void FileCheck::CheckSectionRuns(char sign, bool block) {
  // Must be called before the new section or block is pushed, as the question asked is about the
  // run that surrounds it.
  if (AskedInThisRun() || !labels_.empty()) return;
  const std::string what = std::string("the ") + sign + (block ? "B block" : " section");
  if (open_.empty()) {
    Warning(what +
            " never runs: no yes/no question is asked before it in this script, and a script "
            "starts without an answer");
  } else {
    Warning(what + " never runs: no yes/no question is asked before it inside " +
            Describe(open_.back()) + ", and a block starts without an answer");
  }
}

// Lines after which the door may not go on to the next one: a later line is not certain to run.
void FileCheck::CheckStop(std::string_view what) {
  // A stop before this one, taken or not, keeps the questionnaire from running all the same;
  // only a jump may lead past this line.
  if (global_ && open_.empty() && !jumped_) {
    Error("POLLDOR.CFG stops here (" + std::string(what) +
          ") on every call, so the door never runs a questionnaire");
  }
  // From here on a later CALL no longer counts as certain to run, even at the top level.
  may_leave_ = true;
}

void FileCheck::RecordLabel(const std::string& label) {
  // A label can be jumped to, so the lines after it are within reach again.
  unreachable_after_ = 0;
  // Emplace leaves an existing entry alone, so the map keeps the line of the first definition,
  // which is also where the jump goes.
  const auto [it, added] = labels_.emplace(label, line_no_);
  if (!added) {
    Warning("label " + Quoted(label) + " defined twice; GOTO goes to the first, at line " +
            std::to_string(it->second));
  }
}

void FileCheck::CheckLine() {
  const std::string& line = line_;
  // Labels are looked at before the line is classified, and a label line still goes on to the
  // switch below, where the LABE command has a check of its own.
  if (const auto label = engine::LabelOfLine(line)) {
    RecordLabel(*label);
  } else if (unreachable_after_ != 0 && !line.empty()) {
    Warning("line cannot be reached: the GOTO at line " + std::to_string(unreachable_after_) +
            " jumps away and no label follows");
    // Cleared after the first such line, so one GOTO gives one warning and not one for each line
    // behind it.
    unreachable_after_ = 0;
  }
  switch (engine::ClassifyLine(line)) {
    case engine::LineKind::kCommand:
      CheckCommand(engine::CommandText(line));
      break;
    case engine::LineKind::kYesNo:
      Asked();
      break;
    case engine::LineKind::kYesSection:
    case engine::LineKind::kNoSection:
      CheckSection(line.front());
      break;
    case engine::LineKind::kHangUp:
      // The mark alone is a plain hang-up; only text after it hints that a text line was meant.
      if (!engine::Trim(engine::SafeSub(line, 1)).empty()) {
        Warning(
            "a line starting with \"~\" hangs up on the caller; a text line cannot start "
            "with \"~\"");
      }
      break;
    case engine::LineKind::kPhone:
      CheckHiddenPrompt(line, "a phone number");
      break;
    case engine::LineKind::kDate:
      CheckHiddenPrompt(line, "a birth date");
      break;
    case engine::LineKind::kSecurity:
    case engine::LineKind::kAddMinutes:
      if (!engine::ParseInt32(engine::SafeSub(line, 1))) {
        Warning(std::string("\"") + line.front() + "\" line without a number; the door ignores it");
      }
      break;
    case engine::LineKind::kText:
      // Lines longer than kMaxScriptLine are left out here, because Next() has already warned
      // about their length.
      if (line.size() > kMaxShownText &&
          lengths_[static_cast<std::size_t>(line_no_ - 1)] <= engine::kMaxScriptLine) {
        Warning("text line of " + std::to_string(line.size()) +
                " characters; the door shows only the first " + std::to_string(kMaxShownText));
      }
      break;
    default:
      break;
  }
}

void FileCheck::CheckHiddenPrompt(std::string_view line, std::string_view asks_for) {
  // A letter after the mark is the sign of a text line gone wrong. The mark alone, or followed
  // only by digits and punctuation, passes without a word.
  if (!HasLetter(engine::SafeSub(line, 1))) return;
  const std::string mark = "\"" + std::string(1, line.front()) + "\"";
  Warning("a line starting with " + mark + " asks for " + std::string(asks_for) +
          ", its text is not shown; a text line cannot start with " + mark);
}

void FileCheck::CheckCommand(std::string_view text) {
  const Keyword keyword = engine::LookupCommand(text);
  const std::string arg(engine::CommandArgument(text));
  if (keyword == Keyword::kNone) {
    const std::string word(engine::Word(text, 1));
    // The lookup gives kNone for a missing word, for an unknown one and for NONE itself, so the
    // three are told apart here. NONE, judged by its first four letters, is accepted in silence.
    if (word.empty()) {
      Warning("\"!\" without a command");
    } else if (engine::UpperAscii(word.substr(0, 4)) != "NONE") {
      const std::string hint = NearestKeyword(word);
      Warning("unknown command " + Quoted(word) +
              (hint.empty() ? "" : "; did you mean " + hint + "?"));
    }
    return;
  }
  switch (keyword) {
    case Keyword::kIf:
      Push({Open::kIf, ' ', line_no_});
      CheckCondition(engine::SafeSub(text, 2), {});
      break;
    case Keyword::kElse:
      if (engine::UpperAscii(engine::Word(text, 1)).starts_with("ELSEIF")) {
        Warning(
            "ELSEIF is ELSE for the door (only four letters count): the condition after it "
            "is not read");
      }
      // An ELSEIF goes this way too, after its warning, so the block is tracked as the door takes
      // it.
      CheckElse();
      break;
    case Keyword::kEndi:
      CheckEndIf();
      break;
    case Keyword::kGoto:
      CheckGoto(text);
      break;
    case Keyword::kLabe:
      if (!engine::LabelOfLine(line_)) {
        Warning("GOTO cannot find this label: no blank may stand between \"!\" and LABEL");
      }
      break;
    case Keyword::kList:
    case Keyword::kMenu:
    case Keyword::kMult:
      // Reads on through the item lines, so the current line is a later one when this returns.
      CheckChoice(keyword);
      break;
    case Keyword::kCall:
      // The call is recorded before may_leave_ is set. The other way round, a first call at the
      // top level would count as uncertain because of itself.
      CheckNamedFiles(text, keyword);
      may_leave_ = true;  // a called script's result code stops this one
      break;
    case Keyword::kFile:
    case Keyword::kExec:
      CheckNamedFiles(text, keyword);
      break;
    case Keyword::kCapt: {
      CheckCutArgument(text, 2);
      CheckCutArgument(text, 3);
      // A dot makes the argument a file name; without one it is read as a switch. Switching
      // capture off opens no file, so there is nothing to test in that case.
      const bool names_file = arg.find('.') != std::string::npos;
      if (!names_file && !engine::ParseSwitch(arg)) break;
      const std::string name = names_file ? arg : std::string(kDefaultCaptureFile);
      if (!follow_ || HasParameter(name)) break;
      // Zero means the file can be written; other values are DOS error numbers.
      if (const int err = platform::CheckWritable(name); err != 0) {
        Error("capture file " + Quoted(name) + " cannot be created: " + WritableProblem(err) +
              "; the door stops with an I/O error");
      }
      break;
    }
    case Keyword::kOthe:
      // Settings are taken in reading order, even from a line in a block that may be skipped, and
      // hold for the lists that follow.
      settings_.offerOther = engine::ParseSwitch(arg);
      break;
    case Keyword::kReme:
      // Only the last character decides: both "3" and "Q3" set bit 3, which CheckCondition() looks
      // up when a condition uses Q3 or A3.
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
    case Keyword::kCanc:
      CheckStop("CANCEL");
      break;
    case Keyword::kLett:
      // The opposite of NUMBERED: both commands set the one flag, and the later line wins.
      settings_.numbered = !engine::ParseSwitch(arg);
      break;
    case Keyword::kNumb:
      settings_.numbered = engine::ParseSwitch(arg);
      break;
    case Keyword::kErro:
      // Only a 16-bit number stops the door. The wider parse that follows is for the message:
      // 70000 fits 32 bits but not 16 and gets the warning about a switch, while 300 does stop and
      // is taken as 300 & 0xFF = 44.
      if (engine::ParseInt16(arg)) CheckStop("ERRORLEVEL " + arg);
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
      // Counts as a question even when its text is missing, so the sections after it are not
      // reported as never running.
      Asked();
      if (engine::Trim(engine::AfterWords(text, 1)).empty()) {
        Warning("YESORNO without a question text");
      }
      break;
    case Keyword::kAllo:
      // Decides whether a MENU gets a Quit entry in CheckChoiceItems().
      settings_.allowEscape = engine::ParseSwitch(arg);
      break;
    default:
      break;
  }
}

// An empty filter text means the condition of an IF line, whose findings go out as they are. For a
// choice item the text is quoted in front of each finding, to show which part of the item was read
// as a condition.
void FileCheck::CheckCondition(std::string_view condition, std::string_view filter_text) {
  const std::vector<Problem> problems = ConditionProblems(condition);
  // The hint about stored answers is given only for a condition that is otherwise in order, so it
  // does not pile up on a more basic finding.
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

// Words count from 1 and the command is the first, so 2 is its first argument.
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
    // Parsing again cannot fail, as the test above has returned for anything that is no 16-bit
    // number.
    const int n = *engine::ParseInt16(argument);
    if (n < 0 || n > 255) {
      Warning(std::string(what) + " " + std::string(argument) + " is taken as " +
              std::to_string(n & 0xFF) + " (the number modulo 256)");
    }
  }
}

// !UPLO / !DOWN sign kind number, as in +#2 or -K150
void FileCheck::CheckCounter(std::string_view what, std::string_view argument) {
  // The kind stands at index 1 and the number starts at index 2: "+#2" splits into "+", "#" and 2,
  // "-K150" into "-", "K" and 150. The size is tested first to keep the index in range.
  const bool kind =
      argument.size() >= 2 && (argument[1] == '#' || argument[1] == 'K' || argument[1] == 'k');
  if (!kind || !engine::ParseInt32(engine::SafeSub(argument, 2))) {
    Warning(std::string(what) + " needs a sign, # or K and a number, as in +#2; the door ignores " +
            Quoted(argument));
  }
}

// "+" / "-" (section or its end), "+B" / "-B" (block), "+E" ... (end of a block)
void FileCheck::CheckSection(char sign) {
  const OpenBlock* top = Top();
  const engine::SectionMark mark = engine::MarkOf(line_);
  const std::string written = std::string(1, sign) + std::string(engine::SafeSub(line_, 1, 1));
  // The block is copied before it is popped, since a reference into the stack would dangle. Used
  // only when the top is a section or a B block; an IF is closed by its ENDIF.
  const auto close = [this] {
    const OpenBlock b = open_.back();
    open_.pop_back();
    if (b.kind == Open::kSection) {
      FollowSkippedSection(b, line_no_);
    } else {
      FollowSkippedBlock(b, line_no_);
    }
  };
  // A bare sign opens a section at the top level, but ends whatever section or B block is open,
  // whichever of the two signs it has.
  if (mark == engine::SectionMark::kBare) {
    if (top == nullptr) {
      CheckSectionRuns(sign, false);
      Push({Open::kSection, sign, line_no_});
    } else if (top->kind != Open::kIf) {
      close();
    } else {
      Warning(std::string("a bare \"") + sign + "\" inside " + Describe(*top) +
              " ends that block, it opens no section; use \"" + sign + "B\" and \"" + sign +
              "E\" inside a block");
      // Taken as an opened section all the same, so that the bare sign meant to close it finds its
      // partner.
      Push({Open::kSection, sign, line_no_});
    }
    return;
  }
  if (mark == engine::SectionMark::kBlock) {
    // Asked before the push, while the top of the stack is still the run that surrounds the new
    // block.
    CheckSectionRuns(sign, true);
    Push({Open::kBlock, sign, line_no_});
    return;
  }
  // What is left are the other marks, such as "+E". They can only end something, so they need an
  // open section or B block on top.
  if (top == nullptr) {
    Warning(std::string("\"") + sign +
            "\" line outside a block does nothing; a text line cannot start with \"" + sign + "\"");
  } else if (top->kind != Open::kIf) {
    close();
  } else {
    Warning("\"" + written + "\" inside " + Describe(*top) +
            " ends that block; no B block is open");
  }
}

void FileCheck::CheckElse() {
  const OpenBlock* top = Top();
  // With an IF somewhere on the stack the stack is not empty, so the top pointer can be used in
  // the branches that follow.
  if (InnermostIf() == nullptr) {
    Warning("ELSE without IF");
  } else if (top->kind != Open::kIf) {
    Warning("ELSE inside " + Describe(*top) + "; close it first");
  } else if (top->elseLine != 0) {
    Warning("second ELSE for " + Describe(*top));
  } else {
    open_.back().elseLine = line_no_;
    // Without this a question in the IF part would hide a section in the ELSE part that never
    // runs.
    open_.back().asked = false;  // the ELSE part is a run of its own
  }
}

void FileCheck::CheckEndIf() {
  const OpenBlock* top = Top();
  if (InnermostIf() == nullptr) {
    Warning("ENDIF without IF");
    return;
  }
  const bool proper = top->kind == Open::kIf;
  // The message is built before the loop below pops blocks, as the top pointer is stale after
  // that. The loop ends because an IF is known to be on the stack.
  if (!proper) Warning("ENDIF inside " + Describe(*top) + "; close it first");
  // Go on from the IF this ENDIF was meant for.
  while (open_.back().kind != Open::kIf)
    open_.pop_back();
  const OpenBlock b = open_.back();
  open_.pop_back();
  // Blocks left open inside the IF have been reported already, so the skip is followed only for an
  // IF that was closed in order.
  if (proper) FollowSkippedIf(b, line_no_);
}

// Compares where the door lands when it skips a part with where the script's own nesting ends it.
// An ENDIF line of 0 stands for an IF that is never closed, and then the skip is expected to reach
// the end of the file, which is 0 as well.
void FileCheck::FollowSkippedIf(const OpenBlock& b, int endif_line) {
  // The line where the door's skip from `from` on stops (at an ELSE it runs, or the ENDIF),
  // or 0 at the end of the file.
  const auto follow = [this](int from, bool else_runs) {
    engine::IfSkip skip(else_runs);
    for (int n = from + 1; n <= LineCount(); ++n) {
      if (skip.Next(Line(n)) != engine::IfSkip::Step::kGoOn) return n;
    }
    return 0;
  };
  // Picks the earlier of two lines, with 0 meaning none: 0 and 40 give 40, 12 and 40 give 12. Only
  // the lines up to there can hold the cause of the difference.
  const auto upto = [](int a, int c) { return a == 0 ? c : (c == 0 ? a : std::min(a, c)); };
  // A false condition: the door reads past the IF part to the ELSE (run) or the ENDIF.
  const int no = follow(b.line, true);
  const int wanted = b.elseLine != 0 ? b.elseLine : endif_line;
  if (no != wanted) ReportSkipReading(b.line, upto(no, wanted), Describe(b) + " is skipped");
  // A true one: after the IF part the door reads past the ELSE part to the ENDIF.
  if (b.elseLine == 0) return;
  const int yes = follow(b.elseLine, false);
  if (yes != endif_line) {
    ReportSkipReading(b.elseLine, upto(yes, endif_line),
                      "the ELSE part of " + Describe(b) + " is skipped");
  }
}

// Reading forward, every line kind is taken by its first four letters: the first line
// between `from` and `upto` that reads as IF, ELSE or ENDIF without being that command is
// where the door's way parts from the script's.
void FileCheck::ReportSkipReading(int from, int upto, const std::string& what) {
  if (upto == 0) upto = LineCount();
  for (int n = from + 1; n <= upto; ++n) {
    const std::string& line = Line(n);
    const Keyword k = engine::SkippedLineKeyword(line);
    // A line is the culprit only if it steers a skip and is not the same command when run. Real
    // IF, ELSE and ENDIF lines read alike both ways and are passed over.
    if (k != Keyword::kIf && k != Keyword::kElse && k != Keyword::kEndi) continue;
    if (engine::RunningKeyword(line) == k) continue;
    // The set is shared by all the Follow functions, so a line that misleads several enclosing
    // blocks is reported once. The search ends at the first culprit either way, since later ones
    // only follow from it.
    if (skip_warned_.insert(n).second) {
      WarningAt(n, "line reads as " + KeywordName(k) + " while " + what);
    }
    return;
  }
}

// A skipped section ends at the next line that starts with its sign.
void FileCheck::FollowSkippedSection(const OpenBlock& b, int close_line) {
  int end = 0;
  for (int n = b.line + 1; n <= LineCount() && end == 0; ++n) {
    if (engine::EndsSkippedSection(b.sign, Line(n))) end = n;
  }
  // Run or skipped, the section ends at the same line, or it ends at neither.
  if (end == close_line) return;
  // The script closes the section before the skip would end, as when a "+" section is closed by a
  // bare "-": the skip reads on to the next line with "+". In the other branch the skip ends
  // first, and its end cannot be 0 there, so reading that line is in range.
  if (close_line != 0 && (end == 0 || end > close_line)) {
    WarningAt(close_line,
              Quoted(engine::TrimRight(Line(close_line)).substr(0, 2)) + " closes " + Describe(b) +
                  " when it runs; when it is skipped the door reads on to " +
                  (end == 0 ? std::string("the end of the file") : "line " + std::to_string(end)));
  } else if (skip_warned_.insert(end).second) {
    WarningAt(end, Quoted(engine::TrimRight(Line(end)).substr(0, 2)) + " ends " + Describe(b) +
                       " when that section is skipped");
  }
}

// A skipped B block ends where nested B blocks and their ends balance, or at a bare sign.
void FileCheck::FollowSkippedBlock(const OpenBlock& b, int close_line) {
  // The skip keeps its count of nested blocks from line to line, so each block needs a fresh one,
  // fed from the line after its opening.
  engine::BlockSkip skip;
  int end = 0;
  for (int n = b.line + 1; n <= LineCount() && end == 0; ++n) {
    if (skip.Next(Line(n))) end = n;
  }
  if (end == close_line) return;
  // The skip stops too early, at a line inside the block, or the block has no end line at all. The
  // branch below is the opposite case: it runs past the line that closes the block.
  if (end != 0 && (close_line == 0 || end < close_line)) {
    if (skip_warned_.insert(end).second) {
      WarningAt(end, Quoted(engine::TrimRight(Line(end)).substr(0, 2)) + " ends " + Describe(b) +
                         " when that block is skipped; end the blocks inside it with \"" +
                         std::string(1, b.sign) + "E\"");
    }
  } else if (close_line != 0) {
    WarningAt(close_line,
              "line closes " + Describe(b) +
                  " when it runs; when it is skipped the door reads on to " +
                  (end == 0 ? std::string("the end of the file") : "line " + std::to_string(end)));
  }
}

void FileCheck::CheckGoto(std::string_view text) {
  const std::string label = engine::UpperAscii(engine::CommandArgument(text));
  if (label.empty()) {
    Warning("GOTO without a label");
    // Even without a label the command may end the run, so the lines after it are not certain.
    may_leave_ = jumped_ = true;
    return;
  }
  CheckCutArgument(text, 2);
  // The door ignores a GOTO this deep, so it is neither kept as a jump nor allowed to make later
  // lines uncertain.
  if (open_.size() >= 2) {
    Warning("GOTO inside two nested blocks does nothing");
    return;
  }
  may_leave_ = jumped_ = true;
  // The label may be defined further down, so it is looked up only in Finish().
  jumps_.push_back({label, line_no_});
  // Only at the top level is the jump sure to be taken. Inside a block the lines after it can
  // still be reached when the block is skipped.
  if (open_.empty()) unreachable_after_ = line_no_;
}

// !LIST [title] / !MENU [title] / !MULT [title], item lines, !ENDLIST
void FileCheck::CheckChoice(Keyword keyword) {
  // The position moves on with each item, so the line of the command is kept for messages about
  // the list as a whole.
  const int start = line_no_;
  int items = 0;
  int lower_case = 0;
  bool ended = false;
  while (Next()) {
    if (engine::IsChoiceEndLine(line_)) {
      ended = true;
      const std::string word = engine::UpperAscii(engine::Word(engine::SafeSub(line_, 1), 1));
      // An item such as "AEndless fun" lands here: without its first character its first word is
      // ENDLESS, which ends the list though no end line was meant.
      if (line_.front() != '!' && word != "ENDL" && word != "ENDLIST") {
        Warning(
            "item line ends the list: its text after the first character begins with ENDL; "
            "the door runs the lines after it as script lines");
      }
      break;
    }
    if (line_no_ == LineCount())
      break;  // the door takes a last line without an end line as no item
    ++items;
    // Equality holds for just one item, the 33rd, so this keeps the line where the lower-case keys
    // begin. Numbered lists are left at 0, which means none.
    if (items == kFirstLowerCaseItem && !settings_.numbered) lower_case = line_no_;
    const std::size_t filter = engine::ItemFilterStart(line_);
    if (filter != std::string::npos) {
      // One past the start of the filter, so its opening character is not read as part of the
      // condition, while the message still quotes it.
      const std::string_view condition = engine::SafeSub(line_, filter + 1);
      CheckCondition(condition, engine::SafeSub(line_, filter));
    }
  }
  if (!ended) {
    log_.Warning(shown_, start,
                 KeywordName(keyword) +
                     " without an end line (!ENDLIST); its items run to the end of the file");
  }
  CheckChoiceItems(keyword, start, items, lower_case);
}

void FileCheck::CheckChoiceItems(Keyword keyword, int start, int items, int lower_case) {
  const std::string name = KeywordName(keyword);
  // MULT has its Quit entry whatever the settings say; MENU has it only while escape is allowed.
  const bool quit =
      keyword == Keyword::kMult || (keyword == Keyword::kMenu && settings_.allowEscape);
  // The door stops the run at a menu whose hot keys run out or clash.
  const auto stops = [&](std::string_view message) {
    log_.Error(shown_, start, std::string(message) + "; the door stops the run");
  };
  if (items > kMaxItems) {
    stops(name + " has " + std::to_string(items) + " items, more than its " +
          std::to_string(kMaxItems) + " hot keys");
    // With the keys run out the door has stopped already, so clashes further on are of no
    // interest.
    return;
  }
  if (settings_.offerOther && items >= kOtherItem) {
    stops("duplicate hot key O: item " + std::to_string(kOtherItem) + " and Other");
  }
  if (quit && items >= kQuitItem) {
    stops("duplicate hot key Q: item " + std::to_string(kQuitItem) + " and Quit");
  }
  if (lower_case != 0) {
    log_.Warning(shown_, lower_case,
                 "this item and those after it get lower-case hot keys (a, b, ...), and a "
                 "caller's key is read in capitals: no caller can choose them (!NUMBERED ON "
                 "numbers the items)");
  }
  // A menu of fewer than two items is not shown: the question captures N/A.
  const int added = (settings_.offerOther ? 1 : 0) + (quit ? 1 : 0);
  // Other and Quit count as entries: one item with Other makes two and is shown, one item by
  // itself is not.
  if (items + added < 2) {
    log_.Warning(shown_, start,
                 name + " with fewer than two items is never shown; the door captures N/A for it");
  }
}

void FileCheck::CheckNamedFiles(std::string_view text, Keyword keyword) {
  if (keyword == Keyword::kExec) {
    // The program's name is taken apart by its own function, and the search goes through
    // FindProgram(), not a plain test for a file.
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
    if (keyword == Keyword::kCall) {
      Error("CALL without a script name; the door ends the script with result code 1");
    } else {
      Warning("FILE without a file name");
    }
    return;
  }
  CheckCutArgument(text, 2);
  if (!follow_ || HasParameter(arg)) return;
  if (keyword == Keyword::kCall) {
    if (!platform::FileExists(arg)) {
      Error("CALL target " + Quoted(arg) + " not found; the door shows the caller \"File " + arg +
            " not found!\" and ends with result code 2");
    } else {
      // The record carries the settings as they stand at this line, the depth of the blocks around
      // it, and whether the call is certain: at the top level, with nothing before it that may
      // leave the script.
      calls_.push_back(
          {arg, settings_, line_no_, static_cast<int>(open_.size()), open_.empty() && !may_leave_});
    }
    return;
  }
  // The name is tried as written and then with each of the two endings, and one hit is enough.
  if (!platform::FileExists(arg) && !platform::FileExists(arg + ".CLR") &&
      !platform::FileExists(arg + ".BBS")) {
    Warning("display file " + Quoted(arg) + " not found (nor " + arg + ".CLR or " + arg + ".BBS)");
  }
}

void FileCheck::Finish() {
  for (const OpenBlock& b : open_) {
    switch (b.kind) {
      case Open::kIf:
        log_.Warning(shown_, b.line, "IF without ENDIF");
        // The 0 says that there is no closing line, so the skip is expected to run to the end of
        // the file; an earlier stop is reported at the line that causes it.
        FollowSkippedIf(b, 0);
        break;
      case Open::kBlock:
        log_.Warning(
            shown_, b.line,
            std::string("\"") + b.sign + "B\" block without its end line (\"" + b.sign + "E\")");
        FollowSkippedBlock(b, 0);
        break;
      case Open::kSection:
        log_.Warning(
            shown_, b.line,
            std::string("\"") + b.sign + "\" section without its closing \"" + b.sign + "\"");
        FollowSkippedSection(b, 0);
        break;
    }
  }
  // Runs after the last line, when all labels are known, so jumps forward are judged like jumps
  // back.
  for (const Jump& j : jumps_) {
    if (labels_.count(j.label) != 0) continue;
    std::string text = "GOTO to a missing label " + Quoted(j.label);
    for (const auto& [label, line] : labels_) {
      // A label keeps the blank after its name, so it does not equal the name in the GOTO.
      // Comparing without that blank finds the near miss, and the first one is enough for the
      // message.
      if (engine::TrimRightBlanks(label) == j.label) {
        text += " (the label at line " + std::to_string(line) + " has a blank after its name)";
        break;
      }
    }
    log_.Warning(shown_, j.line, text + "; the door ends the run there");
  }
}

}  // namespace polldor::check
