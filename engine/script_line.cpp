/*
 * Sorts a script line by its first character alone and cuts a command line into its parts. The
 * parts are views into the caller's line, so that line must stay unchanged while they are used.
 */
#include "engine/script_line.h"

#include "engine/script_text.h"

namespace polldor::engine {

LineKind ClassifyLine(std::string_view line) {
  // Must come first, as front() is undefined on an empty view.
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
  // "!  EXEC X" gives "EXEC X"; a lone "!" gives an empty text.
  return TrimLeft(SafeSub(line, 1));
}

std::string_view CommandArgument(std::string_view command_text) {
  return Word(command_text, 2).substr(0, kMaxArgument);
}

}  // namespace polldor::engine
