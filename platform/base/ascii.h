#pragma once
// ASCII letter case, for keywords, settings, hot keys and option texts: only a-z and A-Z
// change, so a code-page-437 byte above 7Fh is never folded. DOS file names fold through
// the country table instead (platform/dos).

#include <optional>
#include <string>
#include <string_view>

namespace polldor::platform {

constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = UpperAscii(c);
  return out;
}
inline std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = LowerAscii(c);
  return out;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

constexpr bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// A setting's whole yes/no word (YES Y TRUE ON 1, NO N FALSE OFF 0, any case), for settings
// that may hold a file name instead: a name that starts like a word (NODES.LOG) is none.
constexpr std::optional<bool> YesNoWord(std::string_view value) {
  for (std::string_view no : {"NO", "N", "FALSE", "OFF", "0"}) {
    if (EqualsIgnoringAsciiCase(value, no)) return false;
  }
  for (std::string_view yes : {"YES", "Y", "TRUE", "ON", "1"}) {
    if (EqualsIgnoringAsciiCase(value, yes)) return true;
  }
  return std::nullopt;
}

}  // namespace polldor::platform
