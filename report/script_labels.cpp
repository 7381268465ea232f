/*
 * Works out which question stands behind each answer number by walking the script's lines in
 * order, without running it. ReadScriptLabels sends the global script and then the questionnaire
 * through one LabelWalk, so numbering and switches carry over between them. Each captured question
 * takes the next number; the two parts of an IF or of a Yes/No pair are numbered from the same
 * start and must ask equally many. Where the count depends on the run, StopAt drops the labels
 * from that number on, until a CAPTURE outside any block starts a new segment. OnlyQuestion and
 * LabelText read the finished labels.
 */
#include "report/script_labels.h"

#include "bbs/shared_text_file.h"
#include "engine/choice_question.h"
#include "engine/keyword.h"
#include "engine/script_line.h"
#include "engine/script_text.h"
#include "platform/dos/dos.h"

namespace polldor::report {

namespace {

using engine::Keyword;

constexpr std::string_view kGlobalScript = "POLLDOR.CFG";

// Follows the answer numbers through a script in its order.
class LabelWalk {
 public:
  // Adds a segment at once, so that segments.back() is valid even for a script without a CAPTURE.
  explicit LabelWalk(ScriptLabels& out) : out_(out) { out_.segments.emplace_back(); }

  void Run(bbs::SharedTextFile& file) {
    // Line numbers start again with each file, while the answer number, open blocks and switches
    // carry on.
    line_ = 0;
    script_ = file.name();
    while (!file.Eof()) {
      const std::string line = file.ReadLine(engine::kMaxScriptLine);
      ++line_;
      Handle(file, line);
    }
  }

 private:
  enum class Kind { kIf, kSection, kBlock };
  struct Open {
    Kind kind;
    char sign;
    int line;
    int start;  // the answer number the construct started at
    bool inElse = false;
    int firstCount = 0;   // questions of the IF part, once in the ELSE part
    bool paired = false;  // the other answer's part of a Yes/No pair
    int pairedCount = 0;
  };
  // A closed Yes or No part, waiting to see whether the other answer's part follows it.
  struct Closed {
    char sign = 0;
    int line = 0, start = 0, count = 0;
    // Nesting depth at which the part closed. Its partner has to open at the same depth.
    std::size_t level = 0;
    bool valid = false;
  };

  void Handle(bbs::SharedTextFile& file, const std::string& line) {
    const std::string_view rest = engine::SafeSub(line, 1);
    switch (engine::ClassifyLine(line)) {
      case engine::LineKind::kYesNo:
        Question(rest, QuestionKind::kYesNo);
        break;
      case engine::LineKind::kTextRequired:
        // The note matters only where answers are being numbered: outside a capture, after a stop
        // or in multi-line mode it is left out.
        if (!multi_line_ && capturing_ && !stopped_) {
          out_.notes.push_back("the required question at line " + std::to_string(line_) +
                               " is asked again after an empty answer, and each empty try "
                               "takes an answer number: later answers of such a block shift, "
                               "and are put back under their questions where the script "
                               "leaves no doubt");
        }
        Question(rest, TextKind(), true);
        break;
      case engine::LineKind::kTextOptional:
        Question(rest, TextKind());
        break;
      case engine::LineKind::kPhone:
        Question("Phone number", QuestionKind::kPhone);
        break;
      case engine::LineKind::kDate:
        Question("Birth date", QuestionKind::kDate);
        break;
      case engine::LineKind::kYesSection:
      case engine::LineKind::kNoSection:
        Section(line.front(), engine::TrimRight(rest));
        break;
      case engine::LineKind::kCommand:
        Command(file, engine::CommandText(line));
        break;
      default:
        break;
    }
  }

  void Command(bbs::SharedTextFile& file, std::string_view text) {
    const Keyword k = engine::LookupCommand(text);
    const std::string arg(engine::CommandArgument(text));
    switch (k) {
      case Keyword::kYeso:
        Question(engine::Trim(engine::AfterWords(text, 1)), QuestionKind::kYesNo);
        break;
      case Keyword::kPhon:
        Question("Phone number", QuestionKind::kPhone);
        break;
      case Keyword::kDate:
        Question("Birth date", QuestionKind::kDate);
        break;
      case Keyword::kList:
      case Keyword::kMenu:
      case Keyword::kMult: {
        const std::string_view title = engine::Trim(engine::AfterWords(text, 1));
        // A question without a title is named by its keyword and line. This runs before the items
        // are read, so line_ is still the command's own line.
        Question(title.empty() ? std::string(engine::kKeywordKeys[static_cast<int>(k)]) +
                                     " at line " + std::to_string(line_)
                               : std::string(title),
                 k == Keyword::kMult ? QuestionKind::kChoices : QuestionKind::kOneChoice);
        // The items are consumed here, even if the question took no number; Handle would otherwise
        // read them as script lines.
        while (!file.Eof()) {
          const std::string item = file.ReadLine(engine::kMaxScriptLine);
          ++line_;
          if (engine::IsChoiceEndLine(item)) break;
        }
        break;
      }
      case Keyword::kIf:
        // An IF cannot be the partner of a closed Yes or No part, so that part is settled first.
        Construct();
        open_.push_back({Kind::kIf, ' ', line_, next_});
        break;
      case Keyword::kElse:
        if (!open_.empty() && open_.back().kind == Kind::kIf && !open_.back().inElse) {
          Open& o = open_.back();
          o.inElse = true;
          // With an IF part asking numbers 5 and 6, next_ is 7 and firstCount 2. Numbering returns
          // to 5, and the ELSE part adds its questions beside the first ones.
          o.firstCount = next_ - o.start;
          next_ = o.start;
        }
        break;
      case Keyword::kEndi:
        if (!open_.empty() && open_.back().kind == Kind::kIf) {
          const Open o = open_.back();
          open_.pop_back();
          const int count = next_ - o.start;
          // Equal counts let the numbering go on behind both parts. With 2 questions against 1,
          // later numbers would depend on the condition, so labels end at the block's start.
          if (o.inElse && count != o.firstCount) {
            StopAt(o.start, "the IF block of line " + std::to_string(o.line) +
                                " asks a different number of questions in its two parts");
          } else if (!o.inElse && count > 0) {
            // An IF without ELSE does no harm as long as it asks nothing.
            StopAt(o.start, "the IF block of line " + std::to_string(o.line) +
                                " asks questions only when its condition holds");
          } else if (o.inElse) {
            next_ = o.start + count;
          }
        }
        break;
      case Keyword::kGoto:
        // Does not stop the labels yet: a jump matters only if another question follows, and
        // Question checks for that.
        Doubt("the GOTO at line " + std::to_string(line_) + " changes the order of questions");
        break;
      case Keyword::kCall:
        Doubt("the script called at line " + std::to_string(line_) + " may ask questions");
        break;
      case Keyword::kResp:
        multi_line_ = engine::ParseSwitch(arg);
        break;
      case Keyword::kCapt:
        // An argument with a dot is a file name, one without is read as a switch. Switching off
        // keeps the segment, but questions take no numbers meanwhile.
        if (arg.find('.') == std::string::npos && !engine::ParseSwitch(arg)) {
          capturing_ = false;
        } else if (open_.empty()) {
          // A new block: its numbers start again after the header. Questions before the
          // first capture the script opens went nowhere, unless POLLDOR.CFG opened one.
          capturing_ = true;
          next_ = 2;
          stopped_ = false;
          // The first CAPTURE clears the segment made at the start; each later one adds its own.
          if (opened_) {
            out_.segments.emplace_back();
          } else {
            out_.segments.back() = {};
          }
          opened_ = true;
          out_.segments.back().file = CaptureName(arg);
          out_.segments.back().line = line_;
          out_.segments.back().script = script_;
        } else {
          capturing_ = true;
          // Whether this capture opens depends on the surrounding block, so no new segment is
          // started and the next question ends the labels.
          Doubt("the capture opened inside a block at line " + std::to_string(line_));
        }
        break;
      default:
        break;
    }
  }

  // "+" / "-" (section or its end), "+B" / "-B" (block), "+E" ... (end of a block)
  void Section(char sign, std::string_view rest) {
    const bool opens_block = !rest.empty() && (rest.front() == 'B' || rest.front() == 'b');
    // A bare sign has two meanings: with nothing open it starts a section, otherwise it ends the
    // innermost part. "B" starts a block at any depth.
    if (opens_block || (rest.empty() && open_.empty())) {
      OpenPart(opens_block ? Kind::kBlock : Kind::kSection, sign);
      return;
    }
    // An end with no Yes or No part innermost is ignored; an IF is closed by its own command.
    if (open_.empty() || open_.back().kind == Kind::kIf) return;
    const Open o = open_.back();
    open_.pop_back();
    const int count = next_ - o.start;
    if (o.paired) {
      // The second part was numbered from the first part's start, so the counts must agree: 2
      // questions after Yes and 1 after No would leave the following numbers open.
      if (count != o.pairedCount) {
        StopAt(o.start, "the Yes and No parts ending at line " + std::to_string(line_) +
                            " ask different numbers of questions");
      } else {
        next_ = o.start + count;
      }
      return;
    }
    // Taken after the pop, so the level is the depth at which a partner would open.
    closed_ = {o.sign, o.line, o.start, count, open_.size(), true};
  }

  void OpenPart(Kind kind, char sign) {
    // A pair needs the opposite sign, the same depth and nothing in between that called Construct.
    if (closed_.valid && closed_.level == open_.size() && closed_.sign != sign) {
      // The other answer's part: numbered from where the first part started.
      Open o{kind, sign, line_, closed_.start};
      o.paired = true;
      o.pairedCount = closed_.count;
      closed_.valid = false;
      // If the Yes part took 5 and 6, the No part starts at 5 again and its labels stand beside
      // the first ones.
      next_ = o.start;
      open_.push_back(o);
      return;
    }
    Construct();
    open_.push_back({kind, sign, line_, next_});
  }

  // Something that is no Yes/No pair follows a closed part: that part asked only sometimes.
  void Construct() {
    // A part without questions shifts no numbers and is simply forgotten.
    if (closed_.valid && closed_.count > 0) {
      StopAt(closed_.start, std::string("the ") + closed_.sign + " part of line " +
                                std::to_string(closed_.line) +
                                " asks questions for one answer only");
    }
    closed_.valid = false;
  }

  QuestionKind TextKind() const {
    return multi_line_ ? QuestionKind::kResponse : QuestionKind::kTextLine;
  }

  // The file a CAPTURE with this argument writes to, as the door names it.
  static std::string CaptureName(const std::string& arg) {
    const std::string name = arg.find('.') == std::string::npos ? "POLLDOR.CAP" : arg;
    // With no separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name. "C:\DATA\quiz.cap" becomes "QUIZ.CAP".
    return engine::UpperAscii(name.substr(name.find_last_of("/\\:") + 1));
  }

  void Question(std::string_view text, QuestionKind kind, bool required = false) {
    if (!capturing_ || stopped_) return;
    Construct();
    // Construct may just have stopped the labels, so the flag is checked a second time before a
    // number is given out.
    if (stopped_) return;
    if (!doubt_.empty()) {
      StopAt(next_, doubt_);
      return;
    }
    // A number holds a list, because the parts of an IF or a pair put alternative questions under
    // it.
    out_.segments.back().byNumber[next_].push_back({std::string(text), line_, kind, required});
    ++next_;
  }

  void Doubt(std::string why) {
    // The first reason is kept, as it names the earliest place where the order became uncertain.
    if (doubt_.empty()) doubt_ = std::move(why);
  }

  void StopAt(int from, std::string why) {
    if (stopped_) return;
    stopped_ = true;
    CaptureSegment& s = out_.segments.back();
    s.unlabelledFrom = from;
    s.why = std::move(why);
    // `from` can lie below numbers already labelled: stopping at 5 removes 5 and 6 and keeps 2 to
    // 4.
    s.byNumber.erase(s.byNumber.lower_bound(from), s.byNumber.end());
  }

  ScriptLabels& out_;
  int line_ = 0;
  std::string script_;
  int next_ = 2;
  // True from the start, so a script without any CAPTURE still gets its questions numbered.
  bool capturing_ = true;
  bool multi_line_ = false;
  bool stopped_ = false;
  bool opened_ = false;  // a CAPTURE seen
  std::string doubt_;
  std::vector<Open> open_;
  Closed closed_;
};

}  // namespace

int ReadScriptLabels(std::string_view name, ScriptLabels& labels) {
  // Must come before the walk is built, because its constructor adds the first segment.
  labels = {};
  LabelWalk walk(labels);
  // The global script beside the questionnaire runs first and may set RESP or CAPT.
  const std::string host(name);
  const std::size_t slash = host.find_last_of('/');
  const std::string global =
      (slash == std::string::npos ? std::string() : host.substr(0, slash + 1)) +
      std::string(kGlobalScript);
  // If the questionnaire is itself the global script, walking both would number its questions
  // twice. Full paths are compared, since one file can be named in different ways.
  if (platform::FileExists(global) && platform::FullPath(platform::ResolveDosName(global)) !=
                                          platform::FullPath(platform::ResolveDosName(host))) {
    bbs::SharedTextFile cfg;
    // A global script that does not open is passed over; a questionnaire that does not open is an
    // error for the caller.
    if (engine::OpenScript(cfg, global) == 0) walk.Run(cfg);
  }
  // Opened as the door opens it, so its lines end where the door's do.
  bbs::SharedTextFile file;
  if (const int err = engine::OpenScript(file, name); err != 0) return err;
  walk.Run(file);
  return 0;
}

const QuestionLabel* OnlyQuestion(const CaptureSegment& segment, int number) {
  const auto it = segment.byNumber.find(number);
  if (it == segment.byNumber.end() || it->second.empty()) return nullptr;
  for (const QuestionLabel& q : it->second) {
    // Alternatives under one number are accepted if they agree in kind and in being required, and
    // the first then stands for all. Otherwise the result is null, as for a number without a
    // label. The pointer leads into the segment and lasts as long as its labels are unchanged.
    if (q.kind != it->second.front().kind || q.required != it->second.front().required) {
      return nullptr;
    }
  }
  return &it->second.front();
}

std::string LabelText(const CaptureSegment& segment, int number) {
  const auto it = segment.byNumber.find(number);
  if (it == segment.byNumber.end()) return {};
  std::string text;
  for (const QuestionLabel& q : it->second) {
    // Alternatives are joined in script order: "Own a door?" in the IF part and "Want a door?" in
    // the ELSE part give "Own a door? | Want a door?".
    if (!text.empty()) text += " | ";
    text += std::string(engine::Trim(q.text));
  }
  return text;
}

}  // namespace polldor::report
