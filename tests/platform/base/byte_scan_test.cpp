#include "platform/base/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace polldor::platform {
namespace {

// Every length across the wide and narrow steps, the byte sought at every place, and the
// bytes around it from the top half of the code page, which a signed comparison takes for
// small ones.
TEST(ByteScan, FindsTheFirstWantedByteAtEveryPlaceOfEveryLength) {
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::string text(length, '\0');
      for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(i % 2 == 0 ? 0xB0 + i % 64 : 'A' + i % 26);
      if (at < length) text[at] = '\r';
      const char* const begin = text.data();
      const char* const end = begin + length;
      SCOPED_TRACE("length " + std::to_string(length) + ", at " + std::to_string(at));
      EXPECT_EQ(FindByteBelow(begin, end, 14) - begin, static_cast<std::ptrdiff_t>(at));
      EXPECT_EQ(FindEitherByte(begin, end, '\n', '\r') - begin, static_cast<std::ptrdiff_t>(at));
      EXPECT_EQ(FindEitherByte(begin, end, '\x1a', '\r') - begin, static_cast<std::ptrdiff_t>(at));
    }
  }
}

TEST(ByteScan, TheLimitIsExclusive) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz\x0d\x0c";
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  EXPECT_EQ(FindByteBelow(begin, end, 13) - begin, 27) << "13 is not below 13";
  EXPECT_EQ(FindByteBelow(begin, end, 14) - begin, 26);
  EXPECT_EQ(FindByteBelow(begin, end, 1), end) << "nothing is below 1";
  EXPECT_EQ(FindByteBelow(begin, end, 'b') - begin, 0);
}

}  // namespace
}  // namespace polldor::platform
