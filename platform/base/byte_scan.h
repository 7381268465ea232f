#pragma once
// Finding the next byte that needs attention in a run of text, sixteen (or eight) bytes a
// step: display files are mostly plain characters, and each layer has only a few special
// ones, all of them control characters.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace polldor::platform {

// The first byte of [p, end) whose value is below `limit` (1 to 128), or `end`.
inline const char* FindByteBelow(const char* p, const char* end, unsigned limit) {
#if defined(__SSE2__)
  // x < limit exactly when min(x, limit - 1) == x, unsigned.
  const __m128i highest = _mm_set1_epi8(static_cast<char>(limit - 1));
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, highest), x));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    p += 16;
  }
#endif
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

// The first byte of [p, end) that is `a` or `b`, or `end`.
inline const char* FindEitherByte(const char* p, const char* end, char a, char b) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    p += 16;
  }
#endif
  while (p < end && *p != a && *p != b)
    ++p;
  return p;
}

}  // namespace polldor::platform
