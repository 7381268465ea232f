#pragma once
// The display files the benchmarks send: plain text and ANSI art of a given size.

#include <cstddef>
#include <cstdint>
#include <string>

namespace polldor::bench {

// Lines of 79 printable characters, as a display file has them.
inline std::string PlainText(std::size_t size) {
  std::string big;
  const std::string line =
      "The quick brown fox jumps over the lazy dog; 0123456789 ~!@#$%^&*()_+ ABCDEFGH.\r\n";
  while (big.size() < size)
    big += line;
  return big;
}

// ANSI art as a drawing program saves it: colour changes from all 128 pairs of foreground,
// background and brightness (whole ones that begin with a reset, and short ones that change
// one colour), cursor moves, and code-page-437 blocks, shades and frames. The picks come from
// a fixed sequence of pseudo-random numbers, so no small set of changes repeats in turn.
inline std::string AnsiArt(std::size_t size) {
  static constexpr char kGlyphs[] = "\xB0\xB1\xB2\xDB\xDC\xDF\xC4\xCD\xBA\xB3\xFE .oO";
  std::string art;
  std::uint32_t seed = 1;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  unsigned row = 0;
  while (art.size() < size) {
    if (row % 25 == 0) art += "\033[2J\033[H";
    std::string line = "\033[" + std::to_string(row % 24 + 1) + ";1H";
    int column = 1;
    while (column < 76) {
      const std::uint32_t fg = 30 + next(8);
      const std::uint32_t bg = 40 + next(8);
      switch (next(4)) {
        case 0:
        case 1:
          line += "\033[0;" + std::string(next(2) ? "1;" : "") + std::to_string(fg) + ";" +
                  std::to_string(bg) + "m";
          break;
        case 2:
          line += "\033[" + std::to_string(fg) + "m";
          break;
        default:
          line += "\033[1;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
          break;
      }
      if (next(6) == 0) {
        const std::uint32_t skip = 1 + next(3);
        line += "\033[" + std::to_string(skip) + "C";
        column += static_cast<int>(skip);
      }
      const std::uint32_t run = 2 + next(7);
      for (std::uint32_t i = 0; i < run && column < 80; ++i, ++column)
        line += kGlyphs[next(sizeof kGlyphs - 1)];
    }
    if (next(8) == 0) line += "\033[s\033[A\033[u";
    line += "\033[0m\r\n";
    art += line;
    ++row;
  }
  return art;
}

}  // namespace polldor::bench
