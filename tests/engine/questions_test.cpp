/*
 * Tests the question types from the keys typed to the text shown and the answers logged. Each test
 * queues all its keys before the run, and a question takes them in order, so keys that one
 * question leaves over would go to the next. Runs that check the log start with CAPT, and Answers
 * strips the heading from the capture file.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/formatted_input.h"
#include "tests/engine/engine_fixture.h"

namespace polldor::engine::test {
namespace {

using Questions = EngineTest;

// The answer lines of the capture block, without the separator and the header.
std::vector<std::string> Answers(const std::vector<std::string>& capture) {
  // The first two lines are the separator and the header. A shorter capture gives an empty list,
  // so a missing answer fails the comparison instead of reading past the end.
  return capture.size() > 2 ? std::vector<std::string>(capture.begin() + 2, capture.end())
                            : std::vector<std::string>{};
}

TEST_F(Questions, YesNoKeysAndDefaults) {
  struct Case {
    std::string_view default_line;
    std::string_view keys;
    std::string_view shown;
    std::string_view logged;
  } cases[] = {
      {"!DEFA N", "\r", "Well [y/N] No\n", "2.  No"},
      {"!DEFA N", "\x1b", "Well [y/N]\n", "2.  No"},
      {"!DEFA N", "y", "Well [y/N] Yes\n", "2.  Yes"},
      {"!DEFA Y", "\r", "Well [Y/n] Yes\n", "2.  Yes"},
      {"!DEFA Y", "x3n", "Well [Y/n] No\n", "2.  No"},
      {"!DEFA Y", "\x03", "Well [Y/n]\n", "2.  Yes"},
  };
  // Enter takes the default and echoes it, while ESC and Ctrl-C take it without an echo. Other
  // keys, like x and 3, are ignored.
  for (const Case& c : cases) {
    console.tee.clear();
    // The old capture is removed so that the file holds one heading and this case's answer only.
    std::remove(dir.File("POLLDOR.CAP").c_str());
    Type(c.keys);
    RunLines({"!CAPT", std::string(c.default_line), "?Well"});
    EXPECT_EQ(Shown(), c.shown) << c.keys;
    EXPECT_EQ(Answers(Capture()), std::vector<std::string>{std::string(c.logged)}) << c.keys;
  }
}

TEST_F(Questions, YesoAsksWithTheRestOfTheLine) {
  Type("Y");
  RunLines({"!YESO Do you like it?", "+", "liked", "+"});
  // The question keeps the blank after YESO and gains one at its end.
  EXPECT_EQ(Shown(), " Do you like it?  [y/N] Yes\nliked\n");
  EXPECT_EQ(after->Answers[0], 'Y');
  // Yes also leaves 1 as the last result, which a later ERRO 0 can turn into the exit code.
  EXPECT_EQ(T().LastResult, 1);
}

// Dashes go in by position. For ESC the typed 12 is dropped and the sign counts as a character of
// the given text: "#55", "512" and the rest "34567".
TEST_F(Questions, PhoneAndDatePictures) {
  struct Case {
    std::string_view line;
    std::string_view keys;
    std::string_view logged;
  } cases[] = {
      {"#", "5551234567\r", "555-123-4567"},
      // Enter before all digits does nothing; an eleventh digit is ignored.
      {"#",
       "55512\r34567"
       "9\r",
       "555-123-4567"},
      {"@", "123199\r", "12-31-99"},
      {"!DATE",
       "12\b\b0704"
       "75\r",
       "07-04-75"},
      // ESC gives back the start of the given text with the dashes put in.
      {"#5551234567", "12\x1b", "#55-512-34567"},
      {"!PHON 2125550000", "\x1b", "212-555-0000"},
  };
  for (const Case& c : cases) {
    std::remove(dir.File("POLLDOR.CAP").c_str());
    Type(c.keys);
    RunLines({"!CAPT", std::string(c.line)});
    EXPECT_EQ(Answers(Capture()), std::vector<std::string>{"2.  " + std::string(c.logged)})
        << c.line << " " << c.keys;
  }
}

TEST_F(Questions, PhoneEchoesThePicture) {
  Type("5551234567\r");
  RunLines({"#"});
  // The prompt is 32 characters long; 31 blanks and the bracket are too, so the first # stands
  // right above the first digit typed.
  EXPECT_EQ(Shown(), std::string(31, ' ') +
                         "(###-###-####)\nPlease enter your phone number: " + "555-123-4567\n");
}

TEST_F(Questions, PhoneForAnAnsiCallerUsesTheHighlightedField) {
  info.ansi = true;
  Type("\x1b");
  RunLines({"@"});
  // The field is eight coloured blanks, as wide as a date with its dashes, and the cursor then
  // moves back eight places to its start.
  EXPECT_NE(Shown().find("Please enter your birth date: \033[1;33;44m        \033[8D\033[0m\n"),
            std::string::npos);
}

TEST_F(Questions, NumberEntry) {
  Type("123\r");
  std::int32_t value = 7;
  T().InputMode = terminal::kModeShowOldValue;
  // With a width of 2 only the digits 12 of the typed 123 count.
  AskNumber(T(), 2, value);
  EXPECT_EQ(value, 12);
  // The key code is the character 0, which is 48, plus the value, and so is not limited to digit
  // characters.
  EXPECT_EQ(T().LastKey, 48 + 12);
  EXPECT_EQ(Shown(), "[7] 12");

  console.tee.clear();
  Type("\r");
  // Enter alone keeps the old value, which is shown in brackets and echoed as the answer.
  AskNumber(T(), 2, value);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(T().KeyClass, terminal::kClassDigit);
  EXPECT_EQ(Shown(), "[12] 12\n");
}

// A colon marks a required text and a semicolon an optional one. Each refused empty answer is
// logged as N/A and uses up a number, so "fine" gets 4.
TEST_F(Questions, RequiredTextIsAskedAgainOptionalIsNot) {
  Type("\r\rfine\r\r");
  RunLines({"!CAPT", ":How are you?", ";Anything else?"});
  EXPECT_EQ(Shown(), "How are you?\n\nHow are you?\n\nHow are you?\nfine\nAnything else?\n\n");
  EXPECT_EQ(Answers(Capture()),
            (std::vector<std::string>{"2.  N/A", "3.  N/A", "4.  fine", "5.  N/A"}));
}

TEST_F(Questions, MultiLineResponseSharesOneNumberAndEndsWithEnd) {
  Type("one\rtwo\rthree\rEND\rnext\r");
  RunLines({"!CAPT", "!RESPONSE", ":Tell me", "!RESP OFF", ":More"});
  EXPECT_EQ(Answers(Capture()),
            (std::vector<std::string>{"2.  one", "2.  two", "2.  three", "2.  END", "3.  next"}));
}

// Only the first line is required: it is asked again under the same line number until it has text,
// and an empty line after that ends the response.
TEST_F(Questions, MultiLineRequiredAsksTheFirstLineAgain) {
  Type("\r\rtext\r\r");
  RunLines({"!CAPT", "!RESP", "!DISP", "!MAXL 5", ":Tell me"});
  EXPECT_EQ(Shown(), "Tell me\n1>\n1>\n1>text\n2>\n");
  EXPECT_EQ(Answers(Capture()),
            (std::vector<std::string>{"2.  N/A", "2.  N/A", "2.  text", "2.  N/A"}));
}

TEST_F(Questions, MultiLineOptionalEndsOnAnEmptyFirstLine) {
  Type("\rafter\r");
  RunLines({"!CAPT", "!RESP", ";Tell me", "!RESP OFF", ";Next"});
  EXPECT_EQ(Answers(Capture()), (std::vector<std::string>{"2.  N/A", "3.  after"}));
}

// Reaching the limit ends the response without END or an empty line. A limit of 20 needs two
// digits, so line numbers are padded to two columns.
TEST_F(Questions, MultiLineStopsAtMaxLinesAndNumbersWithTwoColumns) {
  Type("a\rb\r");
  RunLines({"!RESP", "!DISP", "!MAXL 2", ":Tell me", "after"});
  EXPECT_EQ(Shown(), "Tell me\n1>a\n2>b\nafter\n");
  console.tee.clear();
  Type("a\r\r");
  RunLines({"!RESP", "!DISP", "!MAXL 20", "!PROMPT :", ":Tell me"});
  EXPECT_EQ(Shown(), "Tell me\n 1:a\n 2:\n");
}

TEST_F(Questions, WordWrapCarriesTheUnfinishedWord) {
  // 77 characters and the start of a word: the 78-character field is full mid-word.
  const std::string first = std::string(70, 'a') + " bbbbbb" + "cc";
  // The first c is the 78th character and fills the field. The blank stays with the first line,
  // "bbbbbbc" moves down, and the remaining "cdd" completes it to "bbbbbbccdd".
  Type(first + "dd\r\r");
  RunLines({"!CAPT", "!RESP", "!DISP", "!MAXL 5", ":Tell me"});
  EXPECT_EQ(Answers(Capture()), (std::vector<std::string>{"2.  " + std::string(70, 'a') + " ",
                                                          "2.  bbbbbbccdd", "2.  N/A"}));
}

TEST_F(Questions, CtrlZEndsAMultiLineResponse) {
  // Ctrl-Z keeps the unfinished line and ends the response without Enter. The literal is split
  // because the a and f of "after" would otherwise be read as more hex digits of the escape.
  Type(
      "one\x1a"
      "after\r");
  RunLines({"!CAPT", "!RESP", ":Tell me", "!RESP OFF", ":Next"});
  EXPECT_EQ(Answers(Capture()), (std::vector<std::string>{"2.  one", "3.  after"}));
}

}  // namespace
}  // namespace polldor::engine::test
