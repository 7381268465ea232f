#include "platform/base/cp437.h"

#include <gtest/gtest.h>

namespace polldor::platform {
namespace {

TEST(Cp437, PrintableTextShowsEveryControlCodeAsItsGlyph) {
  struct Row {
    std::string_view cp437;
    std::string_view utf8;
  };
  const Row rows[] = {
      {"plain text", "plain text"},
      {"\x1b[2J", "\u2190[2J"},  // ESC cannot clear the reader's screen
      {"a\r\nb\tc\a", "a\u266a\u25d9b\u25cbc\u2022"},
      {"\xfe \x84\x7f", "\u25a0 \u00e4\u2302"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cp437);
    EXPECT_EQ(Cp437ToUtf8Printable(r.cp437), r.utf8);
  }
  // The plain conversion keeps line controls and ESC, for the door's own console.
  EXPECT_EQ(Cp437ToUtf8("\x1b[2J\r\n", true), "\x1b[2J\r\n");
}

}  // namespace
}  // namespace polldor::platform
