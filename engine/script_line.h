#pragma once
// What a script line means: its kind by the first character, how a '!' line splits into its
// keyword and argument, which lines end a choice list or a skipped block, and
// where the lines of a script file end. The script reader and the questionnaire checker
// both read scripts through these, so they cannot come to read a line differently.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/shared_text_file.h"
#include "engine/keyword.h"

namespace polldor::engine {

// Longest line the reader takes; the rest of a longer line is skipped.
inline constexpr std::size_t kMaxScriptLine = 255;
// A command's argument (its second word) is cut to this many characters.
inline constexpr std::size_t kMaxArgument = 20;
// Deepest nesting of runs (a script, its blocks and the scripts it calls); a run beyond it is
// not started: the door stops with a message.
inline constexpr int kMaxNesting = 64;

// Opens a script for reading (0 or the DOS error). Its lines end as its first line does: in
// a CR LF file a lone LF (Ctrl-J) is the upload-count macro; an LF-only file reads by LF.
[[nodiscard]] int OpenScript(bbs::SharedTextFile& file, std::string_view name);

enum class LineKind : std::uint8_t {
  kCommand,       // !
  kYesNo,         // ?
  kTextRequired,  // :
  kTextOptional,  // ;
  kPhone,         // #
  kDate,          // @
  kYesSection,    // +
  kNoSection,     // -
  kSecurity,      // ^
  kAddMinutes,    // &
  kHangUp,        // ~
  kText,          // anything else, and the empty line
};

LineKind ClassifyLine(std::string_view line);

// The text of a '!' line: without the '!', trimmed of leading blanks and control characters.
std::string_view CommandText(std::string_view line);
// The argument of a command text: its second word, cut to kMaxArgument characters.
std::string_view CommandArgument(std::string_view command_text);
// The keyword of a line as it runs: of a '!' line its command, of any other line kNone.
Keyword RunningKeyword(std::string_view line);

// A '+' or '-' line: the bare sign (trailing blanks do not count), a B block ("+B"), or
// any other text ("+E"), which ends a block.
enum class SectionMark : std::uint8_t { kNone, kBare, kBlock, kBlockEnd };
SectionMark MarkOf(std::string_view line);

// The keyword of a line read while a block is skipped: without a leading '!', trimmed. Any
// line kind counts, so a text line beginning with Else ends a skipped IF part.
Keyword SkippedLineKeyword(std::string_view line);

// Reading past an IF part whose condition is false (`else_runs`: its ELSE part is run), or
// past the ELSE part of one that ran, one line at a time.
class IfSkip {
 public:
  enum class Step : std::uint8_t { kGoOn, kElse, kEnd };
  explicit IfSkip(bool else_runs) : else_runs_(else_runs) {}
  // kElse: the ELSE part runs from the next line; kEnd: the line ended the block.
  Step Next(std::string_view line);

 private:
  bool else_runs_;
  int level_ = 1;
};

// Reading past a simple section that is not taken: the line that starts with its sign ends
// it (and is read too).
bool EndsSkippedSection(char sign, std::string_view line);

// Reading past a B block that is not taken: nested B blocks count, a bare sign ends them all.
class BlockSkip {
 public:
  // True when the line ended the block.
  bool Next(std::string_view line);

 private:
  int level_ = 1;
};

// The line that ends the items: its text after the first character begins with ENDL.
bool IsChoiceEndLine(std::string_view line);
// Where an item line's filter (",SEC" in capitals and the condition from its "S" on)
// starts, or npos.
std::size_t ItemFilterStart(std::string_view line);

// The label a GOTO finds on this line: any line whose text after its first character
// begins with LABE; the label is all of the text after its first blank, upper-cased.
std::optional<std::string> LabelOfLine(std::string_view line);

}  // namespace polldor::engine
