/*
 * Splits the captured text at line feeds; a final line feed adds no empty entry, and an unfinished
 * last line is kept.
 */
#include "tests/support/captured_console.h"

namespace polldor::test {

std::vector<std::string> CapturedConsole::lines() const {
  std::vector<std::string> out;
  std::string_view rest = text_;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    out.emplace_back(rest.substr(0, lf));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return out;
}

}  // namespace polldor::test
