/*
 * Finds keywords by their first four characters, so longer spellings of a word match too, and
 * reads on/off arguments.
 */
#include "engine/keyword.h"

#include <string>

#include "engine/script_text.h"

namespace polldor::engine {

Keyword LookupKeyword(std::string_view text) {
  std::string key = UpperAscii(text.substr(0, 4));
  key.resize(4, ' ');
  for (std::size_t i = 0; i < kKeywordCount; ++i) {
    if (kKeywordKeys[i] == key) return static_cast<Keyword>(i);
  }
  return Keyword::kNone;
}

Keyword LookupCommand(std::string_view command_text) {
  Keyword k = LookupKeyword(command_text);
  // "IF SECU" is cut to "IF S", which matches no key, so the table alone finds only a bare or
  // blank-padded IF.
  if (k == Keyword::kNone && command_text.size() >= 3 && command_text[2] == ' ' &&
      UpperAscii(command_text.substr(0, 2)) == "IF") {
    return Keyword::kIf;
  }
  return k;
}

bool ParseSwitch(std::string_view argument) {
  std::string a = UpperAscii(argument);
  return !(a == "OFF" || a == "0" || a == "NO" || a == "N");
}

}  // namespace polldor::engine
