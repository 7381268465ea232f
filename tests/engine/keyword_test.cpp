/*
 * Tests the small text helpers under the script engine: keyword lookup, switch words, number and
 * word parsing, and the replacement of %1 to %9. Each helper is called directly with literal text,
 * so no terminal, script file or run state is involved.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/expand_params.h"
#include "engine/keyword.h"
#include "engine/script_text.h"

namespace polldor::engine {
namespace {

TEST(Keyword, EveryKeyIsFoundByItsFourLettersInAnyCase) {
  // The index is cast to Keyword, so the enum and kKeywordKeys must stay in the same order.
  for (std::size_t i = 0; i < kKeywordCount; ++i) {
    const std::string key(kKeywordKeys[i]);
    const Keyword want = static_cast<Keyword>(i);
    EXPECT_EQ(LookupKeyword(key), want) << key;
    // An upper-case key is tried again with a small first letter and a tail, CAPT as "cAPTXYZ
    // more", to show that case and anything after four characters do not matter.
    EXPECT_EQ(
        LookupKeyword(UpperAscii(key) == key ? std::string(1, static_cast<char>(key[0] + 32)) +
                                                   key.substr(1) + "XYZ more"
                                             : key),
        want)
        << key;
  }
}

// Four characters decide, so ENDIF and ENDLIST differ in their last compared letter. IF has only
// two and needs two blanks or the end of the text after it; "IFQ1" is simply another word.
TEST(Keyword, LookupCases) {
  struct Case {
    std::string_view text;
    Keyword want;
  } cases[] = {
      {"CAPTURE ON", Keyword::kCapt}, {"capt on", Keyword::kCapt},
      {"MAXLINES 5", Keyword::kMaxl}, {"MENU", Keyword::kMenu},
      {"MULTIPLE", Keyword::kMult},   {"IF  SECU>5", Keyword::kIf},
      {"IF", Keyword::kIf},           {"IFQ1=B", Keyword::kNone},
      {"ENDIF", Keyword::kEndi},      {"Endif", Keyword::kEndi},
      {"XYZZY", Keyword::kNone},      {"", Keyword::kNone},
      {"ENDLIST", Keyword::kEndl},    {"LABEL START", Keyword::kLabe},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LookupKeyword(c.text), c.want) << c.text;
}

TEST(Keyword, CommandLinesAlsoTakeIfWithOneBlank) {
  EXPECT_EQ(LookupCommand("IF SECU > 50"), Keyword::kIf);
  EXPECT_EQ(LookupCommand("if Q1=B"), Keyword::kIf);
  EXPECT_EQ(LookupCommand("IFQ1=B"), Keyword::kNone);
  // Plain text lines keep the strict table: "If you ..." is no IF while a block is skipped.
  EXPECT_EQ(LookupKeyword("If you like"), Keyword::kNone);
}

// Only OFF, 0, NO and N, as whole words in either case, switch off. Empty text means on, which
// lets a bare command enable its setting.
TEST(Keyword, ParseSwitch) {
  for (std::string_view off : {"OFF", "off", "0", "NO", "no", "N", "n"}) {
    EXPECT_FALSE(ParseSwitch(off)) << off;
  }
  for (std::string_view on : {"", "ON", "YES", "1", "Y", "NOPE", "whatever"}) {
    EXPECT_TRUE(ParseSwitch(on)) << on;
  }
}

// The whole text must be one number with at most one sign; blanks around it are allowed. A value
// one past the range gives no result instead of wrapping.
TEST(ScriptText, Numbers) {
  EXPECT_EQ(ParseInt32(" 50 "), 50);
  EXPECT_EQ(ParseInt32("-5"), -5);
  EXPECT_EQ(ParseInt32("+7"), 7);
  EXPECT_EQ(ParseInt32("2147483647"), 2147483647);
  EXPECT_EQ(ParseInt32("2147483648"), std::nullopt);
  EXPECT_EQ(ParseInt32("5x"), std::nullopt);
  EXPECT_EQ(ParseInt32("--5"), std::nullopt);
  EXPECT_EQ(ParseInt32(""), std::nullopt);
  EXPECT_EQ(ParseInt16("-32768"), -32768);
  EXPECT_EQ(ParseInt16("32768"), std::nullopt);
}

// Words count from 1, and a run of blanks separates like a single one.
TEST(ScriptText, Words) {
  EXPECT_EQ(Word("CAPT   ON  X.CRC", 2), "ON");
  EXPECT_EQ(Word("CAPT   ON  X.CRC", 3), "X.CRC");
  EXPECT_EQ(Word("CAPT", 2), "");
  EXPECT_EQ(AfterWords("CALL SUB.DAT  RED BLUE", 2), "RED BLUE");
  EXPECT_EQ(AfterWords("CALL SUB.DAT", 2), "");
}

// The numbers are handled in rising order, each at its first place only, so the second %1 of
// "%1%1" stays. A number without a word becomes empty, and %0 is plain text.
TEST(ExpandParams, Cases) {
  struct Case {
    std::string_view line, params, want;
  } cases[] = {
      {"Port %1, speed %2", "2 19200", "Port 2, speed 19200"},
      {"[%3]", "a b", "[]"},
      {"%1%1", "X Y", "X%1"},
      {"%0 and 5%", "X", "%0 and 5%"},
      // A word put in for %1 that holds %2 gets it replaced, since %2 comes after %1.
      {"%1", "%2 two", "two"},
      {"%9", "1 2 3 4 5 6 7 8 nine", "nine"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpandParams(c.line, c.params), c.want) << c.line;
}

TEST(ExpandParams, CutsAt255) {
  // 250 characters and the ten put in for %1 make 260, of which 255 remain.
  const std::string line = std::string(250, 'x') + "%1";
  EXPECT_EQ(ExpandParams(line, "ABCDEFGHIJ").size(), 255u);
}

}  // namespace
}  // namespace polldor::engine
