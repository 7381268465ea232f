#pragma once
// The display files the benchmarks send: plain text and ANSI art of a given size.

#include <cstddef>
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

// ANSI art: colour changes, cursor moves and code-page-437 blocks and frames, as a
// drawing program saves them.
inline std::string AnsiArt(std::size_t size) {
  std::string art;
  const char* colours[] = {"\033[0;1;33;44m", "\033[0;36m", "\033[1;37;41m", "\033[0;32;40m"};
  unsigned n = 0;
  while (art.size() < size) {
    if (n % 25 == 0) art += "\033[2J\033[H";
    std::string line = "\033[" + std::to_string(n % 24 + 1) + ";1H";
    for (int block = 0; block < 8; ++block) {
      line += colours[(n + static_cast<unsigned>(block)) % 4];
      for (int i = 0; i < 9; ++i)
        line += static_cast<char>(0xB0 + (n + static_cast<unsigned>(i)) % 4);
      line += static_cast<char>(0xBA);
    }
    line += "\033[0m\r\n";
    art += line;
    ++n;
  }
  return art;
}

}  // namespace polldor::bench
