#pragma once
// Finding the next byte that needs attention in a run of text, eight bytes a step: display
// files are mostly plain characters, and each layer has only a few special ones, all of
// them control characters.

#include <cstdint>
#include <cstring>

namespace polldor::platform {

// The first byte of [p, end) whose value is below `limit` (at most 128), or `end`.
inline const char* FindByteBelow(const char* p, const char* end, unsigned limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const std::uint64_t below = kOnes * limit;
  while (end - p >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    // Not zero exactly when one of the eight bytes is below the limit.
    if (((word - below) & ~word & kHighBits) != 0) break;
    p += 8;
  }
  while (p < end && static_cast<unsigned char>(*p) >= limit)
    ++p;
  return p;
}

}  // namespace polldor::platform
