#pragma once
// Small text operations of the script language: trimming, blank-separated words and the
// number reader that keyword arguments, '^' and '&' lines and conditions share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/ascii.h"

namespace polldor::engine {

// Characters 0..32: blanks and control characters, as the script reader trims them.
inline bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

std::string_view TrimLeft(std::string_view s);   // blanks and control characters
std::string_view TrimRight(std::string_view s);  // blanks and control characters
std::string_view Trim(std::string_view s);       // blanks and control characters, both ends
std::string_view TrimRightBlanks(std::string_view s);

// The n-th word (from 1) of runs of non-blank characters; empty when there are fewer.
std::string_view Word(std::string_view s, int n);
// Everything after the first `n` words and the blanks that follow them.
std::string_view AfterWords(std::string_view s, int n);

// A signed decimal number, blanks allowed before and after; nothing else.
std::optional<std::int32_t> ParseInt32(std::string_view s);
std::optional<std::int16_t> ParseInt16(std::string_view s);

using platform::UpperAscii;

// s.substr(pos, n) that never throws.
inline std::string_view SafeSub(std::string_view s, std::size_t pos,
                                std::size_t n = std::string_view::npos) {
  return pos >= s.size() ? std::string_view() : s.substr(pos, n);
}

}  // namespace polldor::engine
