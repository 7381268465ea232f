/*
 * Checks how EvaluateCondition decides one script condition. The fixture fills the facts a
 * condition may ask about, and Eval hands them over in a ConditionContext together with a callback
 * that replaces the real REPE lookup. The tests compare the returned bool and the text written to
 * the local console, which is expected only for an unknown variable.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/condition.h"
#include "tests/support/captured_console.h"

namespace polldor::engine {
namespace {

class ConditionTest : public ::testing::Test {
 protected:
  ConditionTest() {
    answers.fill(' ');
    // Letters also compare as numbers counted from A as 1, so B equals 2. A slot left blank gives
    // 32 - 64 = -32, which the Q2 row expects.
    answers[1] = 'B';
    answers[0] = 'Y';
    info.securityLevel = 51;
    info.baudRate = 19200;
    info.nodeNumber = 3;
    info.line7Count = -4;
    info.uploads = 7;
    info.downloads = 9;
  }
  bool Eval(std::string_view text) {
    // The 4 is what ERRO compares with. The callback records the file name and returns the outcome
    // the test chose.
    ConditionContext c{info, answers, 4, [this](std::string_view f) {
                         repe_file = std::string(f);
                         return answered;
                       }};
    return EvaluateCondition(text, c);
  }

  bbs::DoorInfo info;
  std::array<char, 10> answers{};
  bool answered = false;
  std::string repe_file;
  polldor::test::CapturedConsole local;
};

TEST_F(ConditionTest, Table) {
  struct Case {
    std::string_view text;
    bool want;
  } cases[] = {
      {"Q1 = B", true},       {"Q1=2", true},           {"NOTQ1 = B", false},
      {"A1 = B", true},       {"Q0 = Y", true},         {"Q2 = -32", true},
      {"Q1 = C", false},      {"SECU > 50", true},      {"NOTSECU > 50", false},
      {"SECU > 51", false},   {"SECU >= 51", true},     {"SECU => 50", false},
      {"SECU < 52", true},    {"SECU <= 51", true},     {"SECU = 51", true},
      {"SECURITY=51", true},  {"secu>50", true},        {"SECU GE 51", true},
      {"SECU GT 51", false},  {"SECU LT 52", true},     {"SECU LE 50", false},
      {"SECU EQ 51", true},   {"Q1 EQ B", true},        {"Q1 B", true},
      {"BAUD = 19200", true}, {"NODE = 3", true},       {"TIME < 0", true},
      {"UPLO = 7", true},     {"DOWN = 9", true},       {"ERRO = 4", true},
      {"CALL = 0", true},     {"NOT SECU > 50", false}, {"SECU > ", true},  // an empty value is 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(Eval(c.text), c.want) << c.text;
  // An unknown variable is false too, so only the empty console proves that the rows expecting
  // false knew their variable.
  EXPECT_EQ(local.text(), "");
}

TEST_F(ConditionTest, UnknownVariableIsReportedLocallyAndFalse) {
  EXPECT_FALSE(Eval(" FOO = 1"));
  // NOT does not turn the false of an unknown variable into true.
  EXPECT_FALSE(Eval("NOTFOO = 1"));
  EXPECT_FALSE(Eval("Q10 = 1"));  // Qd takes exactly one digit
  // The message names everything before the operator, not just its first word.
  EXPECT_FALSE(Eval("foo bar >= 1"));
  EXPECT_FALSE(Eval("FOO GE 1"));  // without a symbol: all but the last character
  EXPECT_EQ(local.text(),
            "\376 Invalid variable: FOO\n\376 Invalid variable: FOO\n\376 Invalid variable: Q10\n"
            "\376 Invalid variable: FOO BAR\n\376 Invalid variable: FOO GE\n");
}

TEST_F(ConditionTest, RepeNamesTheFileAndHoldsForAnAnsweredCaller) {
  answered = true;
  EXPECT_TRUE(Eval("REPE = POLLDOR.CAP"));
  EXPECT_EQ(repe_file, "POLLDOR.CAP");
  EXPECT_FALSE(Eval("NOTREPE = POLLDOR.CAP"));
  answered = false;
  EXPECT_FALSE(Eval("REPE = POLLDOR.CAP"));
  // The lookup is still made under NOT; only its result is turned round.
  EXPECT_TRUE(Eval("NOTREPE = QUEST.CRC"));
  EXPECT_EQ(repe_file, "QUEST.CRC");
}

}  // namespace
}  // namespace polldor::engine
