// Random bytes where CHARSET=AUTO looks for the terminal's cursor report, and through the
// caller's key decoder that later swallows one that came late. A report found is a whole
// one inside the bytes; the decoder never invents a key from a sequence's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/line/charset_backend.h"
#include "terminal/caller_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  int column = -1;
  const std::size_t length = polldor::platform::ParseCursorReport(s, column);
  if (length > 0) {
    if (length > size || length < 4 || s[0] != 0x1B || s[1] != '[' || s[length - 1] != 'R') {
      std::abort();
    }
    const std::size_t semicolon = s.find(';');
    if (semicolon == std::string_view::npos || semicolon >= length) std::abort();
    int expected = 0;
    for (std::size_t i = semicolon + 1; i + 1 < length; ++i)
      expected = expected * 10 + (s[i] - '0');
    if (column != expected) std::abort();
  }

  polldor::terminal::CallerKeys keys;
  std::size_t produced = 0;
  for (std::size_t i = 0; i < size; ++i) {
    keys.Feed(data[i]);
    while (auto key = keys.Next()) {
      // Plain bytes come as themselves; every other word is the terminal key.
      if (*key > 0xFF && *key != polldor::terminal::kCallerTerminalKey) std::abort();
      ++produced;
    }
  }
  keys.Expire();
  while (keys.Next())
    ++produced;
  if (keys.Incomplete() || produced > size) std::abort();
  // A whole report at the start is never a key.
  if (length == size && size > 0 && produced != 0) std::abort();
  return 0;
}
