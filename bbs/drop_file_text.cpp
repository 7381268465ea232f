/*
 * Splits the bytes into lines once, then hands them out by 1-based number as text or 32-bit
 * values. The lines are views into the caller's bytes, which must outlive the object. A fault does
 * not stop the reading: the first is kept in problem_ and later ones are dropped.
 */
#include "bbs/drop_file_text.h"

#include <charconv>
#include <limits>

namespace polldor::bbs {
namespace {

constexpr char kCtrlZ = 0x1A;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

}  // namespace

DropFileText::DropFileText(std::string_view bytes) {
  if (const std::size_t z = bytes.find(kCtrlZ); z != std::string_view::npos) {
    bytes = bytes.substr(0, z);
  }
  // A line end at the very end adds no empty line: "a\r\nb\r\n" and "a\r\nb" both give two lines.
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.push_back(line);
    if (nl == std::string_view::npos) break;
    bytes.remove_prefix(nl + 1);
  }
}

std::string_view DropFileText::Line(int number) const {
  if (!Has(number)) return {};
  std::string_view line = lines_[static_cast<std::size_t>(number - 1)];
  while (!line.empty() && (IsBlank(line.back()) || line.back() == '\r'))
    line.remove_suffix(1);
  return line;
}

void DropFileText::Report(int line, std::string reason) {
  if (!problem_) problem_ = DropFileProblem{line, std::move(reason)};
}

void DropFileText::Require(int last_line, std::string_view format) {
  if (Has(last_line)) return;
  Report(static_cast<int>(lines_.size()) + 1, "the file ends here; " + std::string(format) +
                                                  " has at least " + std::to_string(last_line) +
                                                  " lines");
}

std::string DropFileText::Text(int number, std::size_t max) {
  return std::string(Line(number).substr(0, max));
}

std::int32_t DropFileText::Number(int number) {
  // A missing line gives 0 and no problem, so only Require reports it; a blank line that exists is
  // a fault.
  if (!Has(number)) return 0;
  if (auto value = ParseDropFileNumber(Line(number))) return *value;
  // The text itself is not repeated: on a file whose lines have slipped it may be the
  // caller's password.
  Report(number, "not a number");
  return 0;
}

std::optional<std::int32_t> ParseDropFileNumber(std::string_view text) {
  text = Trim(text);
  // from_chars takes a minus but no plus, so the plus goes first; without the inner test "+-5"
  // would pass as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses "12x", ec refuses 2147483648.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace polldor::bbs
