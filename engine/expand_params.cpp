/*
 * Fills the words in, in order from 1 to 9, holding the text to 255 characters before the first
 * replacement and after each one.
 */
#include "engine/expand_params.h"

#include "engine/script_text.h"

namespace polldor::engine {

std::string ExpandParams(std::string_view line, std::string_view params) {
  std::string out(line.substr(0, 255));
  for (char n = '1'; n <= '9'; ++n) {
    const char marker[2] = {'%', n};
    std::size_t p = out.find(std::string_view(marker, 2));
    if (p == std::string::npos) continue;
    out.replace(p, 2, Word(params, n - '0'));
    if (out.size() > 255) out.resize(255);
  }
  return out;
}

}  // namespace polldor::engine
