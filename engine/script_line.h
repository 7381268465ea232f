#pragma once
// What a script line is, by its first character, and how a '!' line splits into its
// keyword and argument. The script reader and the questionnaire checker both read lines
// through these.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace polldor::engine {

// Longest line the reader takes; the rest of a longer line is skipped.
inline constexpr std::size_t kMaxScriptLine = 255;
// A command's argument (its second word) is cut to this many characters.
inline constexpr std::size_t kMaxArgument = 20;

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

}  // namespace polldor::engine
