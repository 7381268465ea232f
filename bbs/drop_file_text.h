#pragma once
// The text of a drop file of today's boards (DOOR32.SYS, DOOR.SYS): one field a line, lines
// ended by CR LF or LF alone, maybe more lines than the reader needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace polldor::bbs {

// Why a drop file could not be read as its format; line 0 when no one line is at fault.
struct DropFileProblem {
  int line = 0;
  std::string reason;
};

class DropFileText {
 public:
  // A Ctrl-Z ends the text, as DOS programs write it.
  explicit DropFileText(std::string_view bytes);

  std::size_t LineCount() const { return lines_.size(); }
  bool Has(int number) const {
    return number >= 1 && static_cast<std::size_t>(number) <= lines_.size();
  }
  // Line `number` (1-based) without its line end and trailing blanks; empty past the end.
  std::string_view Line(int number) const;

  // The lines the readers interpret; each records the first problem it meets and gives a
  // neutral value then, so a reader can go on and report the first fault.
  std::string Text(int number, std::size_t max);
  std::int32_t Number(int number);
  // A required line missing is reported as the end of the file at that line.
  void Require(int last_line, std::string_view format);

  const std::optional<DropFileProblem>& problem() const { return problem_; }
  void Report(int line, std::string reason);

 private:
  std::vector<std::string_view> lines_;
  std::optional<DropFileProblem> problem_;
};

// A decimal number with an optional sign and blanks around it, as a 32-bit value.
std::optional<std::int32_t> ParseDropFileNumber(std::string_view text);

}  // namespace polldor::bbs
