/*
 * Cuts script text into words and trimmed pieces and reads numbers from it. The pieces are views
 * into the caller's text, which must outlive them. Both number readers go through ParseWide for
 * the form and ParseRange for the limits, and give nothing instead of a wrong value.
 */
#include "engine/script_text.h"

#include <charconv>
#include <limits>

namespace polldor::engine {

std::string_view TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlankOrControl(s[i]))
    ++i;
  return s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  return TrimRight(TrimLeft(s));
}

std::string_view TrimRightBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

// Only the blank separates words; a tab is part of one. Word("EXEC A B", 2) is "A".
std::string_view Word(std::string_view s, int n) {
  std::size_t i = 0;
  for (int k = 1;; ++k) {
    while (i < s.size() && s[i] == ' ')
      ++i;
    if (i >= s.size()) return {};
    std::size_t end = s.find(' ', i);
    if (end == std::string_view::npos) end = s.size();
    if (k == n) return s.substr(i, end - i);
    i = end;
  }
}

// With fewer than `n` words `i` stops at the end and the result is empty; it never passes size(),
// so substr cannot throw.
std::string_view AfterWords(std::string_view s, int n) {
  std::size_t i = 0;
  for (int k = 0; k < n; ++k) {
    while (i < s.size() && s[i] == ' ')
      ++i;
    while (i < s.size() && s[i] != ' ')
      ++i;
  }
  while (i < s.size() && s[i] == ' ')
    ++i;
  return s.substr(i);
}

namespace {

std::optional<std::int64_t> ParseWide(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a '+'.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Twelve characters always fit 64 bits. Asking for a digit first refuses "--5", whose second
  // minus from_chars would take.
  if (s.empty() || s.size() > 12 || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Stopping short of the end means other text follows, as in "12a".
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -value : value;
}

template <typename T>
std::optional<T> ParseRange(std::string_view s) {
  auto v = ParseWide(s);
  // A number outside the type is refused, not wrapped: ParseInt16 gives nothing for 40000.
  if (!v || *v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max()) {
    return std::nullopt;
  }
  return static_cast<T>(*v);
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view s) {
  return ParseRange<std::int32_t>(s);
}
std::optional<std::int16_t> ParseInt16(std::string_view s) {
  return ParseRange<std::int16_t>(s);
}

}  // namespace polldor::engine
