/*
 * Reads the meaning of a script line from its first characters, without touching the state of a
 * run. Most results are marks or views into the line passed in, so the views last no longer than
 * that line. IfSkip and BlockSkip carry a nesting level from call to call: use a new object for
 * each skipped block and feed it every line in order until it reports an end.
 */
#include "engine/script_line.h"

#include "engine/script_text.h"

namespace polldor::engine {

int OpenScript(bbs::SharedTextFile& file, std::string_view name) {
  file.Assign(name);
  // The line-end rule is set before Reset opens the file, so it already holds for the first read.
  file.SetLineEnds(bbs::SharedTextFile::LineEnds::kAsFirstLine);
  return file.Reset();
}

LineKind ClassifyLine(std::string_view line) {
  if (line.empty()) return LineKind::kText;
  switch (line.front()) {
    case '!':
      return LineKind::kCommand;
    case '?':
      return LineKind::kYesNo;
    case ':':
      return LineKind::kTextRequired;
    case ';':
      return LineKind::kTextOptional;
    case '#':
      return LineKind::kPhone;
    case '@':
      return LineKind::kDate;
    case '+':
      return LineKind::kYesSection;
    case '-':
      return LineKind::kNoSection;
    case '^':
      return LineKind::kSecurity;
    case '&':
      return LineKind::kAddMinutes;
    case '~':
      return LineKind::kHangUp;
    default:
      return LineKind::kText;
  }
}

std::string_view CommandText(std::string_view line) {
  return TrimLeft(SafeSub(line, 1));
}

std::string_view CommandArgument(std::string_view command_text) {
  return Word(command_text, 2).substr(0, kMaxArgument);
}

Keyword RunningKeyword(std::string_view line) {
  if (ClassifyLine(line) != LineKind::kCommand) return Keyword::kNone;
  return LookupCommand(CommandText(line));
}

SectionMark MarkOf(std::string_view line) {
  const LineKind kind = ClassifyLine(line);
  if (kind != LineKind::kYesSection && kind != LineKind::kNoSection) return SectionMark::kNone;
  // Only the right side is trimmed and only one character looked at: "+Bonus" opens a block, while
  // "+ B" counts as a block end.
  const std::string_view rest = TrimRight(line.substr(1));
  if (rest.empty()) return SectionMark::kBare;
  if (rest.front() == 'B' || rest.front() == 'b') return SectionMark::kBlock;
  return SectionMark::kBlockEnd;
}

Keyword SkippedLineKeyword(std::string_view line) {
  // LookupCommand takes "!IF x" with its single blank. Without the '!', "If so" gives the key "IF
  // S", which matches nothing and leaves the level alone.
  if (!line.empty() && line.front() == '!') return LookupCommand(TrimLeft(line.substr(1)));
  return LookupKeyword(TrimLeft(line));
}

IfSkip::Step IfSkip::Next(std::string_view line) {
  switch (SkippedLineKeyword(line)) {
    case Keyword::kIf:
      ++level_;
      break;
    case Keyword::kEndi:
      if (--level_ == 0) return Step::kEnd;
      break;
    case Keyword::kElse:
      // An ELSE at level 2 or deeper belongs to an IF inside the skipped part and is passed over.
      if (else_runs_ && level_ == 1) {
        level_ = 0;
        return Step::kElse;
      }
      break;
    default:
      break;
  }
  return Step::kGoOn;
}

bool EndsSkippedSection(char sign, std::string_view line) {
  return !line.empty() && line.front() == sign;
}

// Either sign counts: "+B" then "-E" goes from 1 to 2 and back to 1, and one more "+E" ends the
// block.
bool BlockSkip::Next(std::string_view line) {
  switch (MarkOf(line)) {
    case SectionMark::kBare:
      level_ = 0;
      break;
    case SectionMark::kBlock:
      ++level_;
      break;
    case SectionMark::kBlockEnd:
      --level_;
      break;
    case SectionMark::kNone:
      break;
  }
  return level_ == 0;
}

bool IsChoiceEndLine(std::string_view line) {
  return LookupKeyword(TrimLeft(SafeSub(line, 1))) == Keyword::kEndl;
}

// Written in capitals, as the filter always is: an item text such as "Fast,secure" holds
// no filter.
std::size_t ItemFilterStart(std::string_view line) {
  return line.find(",SEC");
}

// "!LABEL next part" gives "NEXT PART", and a line without a blank gives an empty label. Nothing
// is trimmed, so "! LABE x" is no label.
std::optional<std::string> LabelOfLine(std::string_view line) {
  const std::string_view text = SafeSub(line, 1);
  if (LookupKeyword(text) != Keyword::kLabe) return std::nullopt;
  const std::size_t blank = text.find(' ');
  return blank == std::string_view::npos ? std::string() : UpperAscii(text.substr(blank + 1));
}

}  // namespace polldor::engine
