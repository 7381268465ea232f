/*
 * Checks that a string of fixed capacity keeps just the leading characters that fit, however the
 * text arrives: "abcdefgh" becomes "abcde", and appending to a full string changes nothing.
 */
#include "platform/base/short_string.h"

#include <gtest/gtest.h>

#include <string>

namespace polldor::platform {
namespace {

TEST(ShortString, CutsOnEveryKindOfAssignment) {
  ShortString<5> s;
  const std::string long_text = "abcdefgh";
  s = long_text;
  EXPECT_EQ(s, "abcde");
  s = "xyz123";
  EXPECT_EQ(s, std::string("xyz12"));
  s = std::string_view("q");
  s += "rstuvw";
  EXPECT_EQ(s, std::string_view("qrstu"));
  s += '!';
  EXPECT_EQ(s.size(), 5u);
  ShortString<3> copy = long_text;
  EXPECT_EQ(copy, "abc");
}

}  // namespace
}  // namespace polldor::platform
