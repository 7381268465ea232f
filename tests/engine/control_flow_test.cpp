#include <gtest/gtest.h>

#include <string>

#include "tests/engine/engine_fixture.h"

namespace polldor::engine::test {
namespace {

using ControlFlow = EngineTest;

// The text lines a run showed, without the question lines.
std::string TextLines(const std::string& shown) {
  std::string out;
  std::size_t i = 0;
  while (i < shown.size()) {
    std::size_t end = shown.find('\n', i);
    if (end == std::string::npos) end = shown.size();
    const std::string line = shown.substr(i, end - i);
    if (line.find('[') == std::string::npos) out += line + ";";
    i = end + 1;
  }
  return out;
}

TEST_F(ControlFlow, SimpleSectionsFollowTheAnswer) {
  const std::initializer_list<std::string_view> script = {"?Well", "+",       "yes part", "+",
                                                          "-",     "no part", "-",        "end"};
  Type("Y");
  RunLines(script);
  EXPECT_EQ(TextLines(Shown()), "yes part;end;");
  console.tee.clear();
  Type("N");
  RunLines(script);
  EXPECT_EQ(TextLines(Shown()), "no part;end;");
  // Without a question both are skipped.
  console.tee.clear();
  RunLines({"+", "yes part", "+", "-", "no part", "-", "end"});
  EXPECT_EQ(TextLines(Shown()), "end;");
}

TEST_F(ControlFlow, BareSignInsideAnIfBlockClosesTheBlock) {
  Type("Y");
  RunLines({"!IF SECU > 5", "?Well", "+", "inside", "+", "after", "!ENDIF", "end"});
  // The first "+" closed the IF block, so "inside" runs as a line of the outer run; the
  // second "+" there sees no answer (it was asked inside the block) and skips to the end.
  EXPECT_EQ(TextLines(Shown()), "inside;");
}

TEST_F(ControlFlow, NestedIfElseThreeDeepRunsExactlyTheTakenBranches) {
  info.securityLevel = 60;
  RunLines({
      "!IF SECU > 50",   // true
      "a",               //
      "!IF SECU > 100",  // false
      "no1",             //
      "!IF SECU > 0",    // skipped entirely
      "no2",             //
      "!ENDIF",          //
      "!ELSE",           //
      "b",               //
      "!IF SECU = 60",   // true, inside an ELSE part
      "c",               //
      "!ELSE",           //
      "no3",             //
      "!ENDIF",          //
      "!ENDIF",          //
      "d",               //
      "!ELSE",           //
      "no4",             //
      "!IF SECU > 0",    //
      "no5",             //
      "!ENDIF",          //
      "!ENDIF",          //
      "e",
  });
  EXPECT_EQ(TextLines(Shown()), "a;b;c;d;e;");
  EXPECT_EQ(after->BlockDepth, 0);
}

TEST_F(ControlFlow, TextLineBeginningWithEndifEndsASkip) {
  RunLines({"!IF SECU > 100", "skipped", "Endif of the block", "shown"});
  EXPECT_EQ(TextLines(Shown()), "shown;");
}

TEST_F(ControlFlow, ConditionsOnAnswersAndSecurity) {
  Type("Y");
  RunLines({"?Well", "!REME 1", "!IF Q1 = Y", "q1 yes", "!ENDIF", "!IF NOTQ1 = Y", "q1 not",
            "!ENDIF", "!IF SECU >= 10", "secu", "!ENDIF"});
  EXPECT_EQ(TextLines(Shown()), "q1 yes;secu;");
}

TEST_F(ControlFlow, ElseAndEndifOutsideBlocksDoNothing) {
  RunLines({"!ELSE", "a", "!ENDIF", "b", "+END", "c"});
  EXPECT_EQ(TextLines(Shown()), "a;b;c;");
}

TEST_F(ControlFlow, MarkedBlocksNest) {
  Type("YN");
  RunLines({"?First", "+B", "one", "?Second", "-B", "two", "+E", "three", "+E", "-B", "never", "+B",
            "never nested", "+E", "-E", "end"});
  EXPECT_EQ(TextLines(Shown()), "one;two;three;end;");
}

TEST_F(ControlFlow, OnlyTheCharacterRightAfterTheSignMarksABlock) {
  struct Case {
    std::string_view keys;
    std::initializer_list<std::string_view> script;
    std::string_view want;
  } cases[] = {
      // Trailing blanks do not count: "+ " is a bare sign.
      {"Y", {"?Q", "+ ", "yes", "+ ", "after"}, "yes;after;"},
      // A blank before the B makes "- B" a closing line, which does nothing outside a block.
      {"Y", {"?Q", "- B", "shown", "-E", "after"}, "shown;after;"},
      // While a block is skipped, "+ B" closes it instead of opening one more level.
      {"N", {"?Q", "+B", "skipped", "+ B", "shown", "+E", "after"}, "shown;after;"},
  };
  for (const Case& c : cases) {
    console.tee.clear();
    Type(c.keys);
    RunLines(c.script);
    EXPECT_EQ(TextLines(Shown()), c.want) << *(c.script.begin() + 1);
  }
}

TEST_F(ControlFlow, MissingEndRunsToTheEndOfTheFile) {
  RunLines({"!IF SECU > 100", "a", "b"});
  EXPECT_EQ(TextLines(Shown()), "");
  console.tee.clear();
  RunLines({"!IF SECU > 1", "a", "b"});
  EXPECT_EQ(TextLines(Shown()), "a;b;");
}

TEST_F(ControlFlow, GotoJumpsToTheFirstMatchingLabel) {
  RunLines({"a", "!GOTO there", "skipped", "!LABEL THERE", "b", "!LABEL there", "c"});
  EXPECT_EQ(TextLines(Shown()), "a;b;c;");
}

TEST_F(ControlFlow, GotoBackwardsLoops) {
  Type("YN");
  RunLines({"!LABEL TOP", "?Again", "-", "!GOTO OUT", "-", "+", "looping", "!GOTO TOP", "+",
            "!LABEL OUT", "done"});
  EXPECT_EQ(TextLines(Shown()), "looping;done;");
}

TEST_F(ControlFlow, GotoOneBlockDeepLeavesTheBlockTwoDeepIsIgnored) {
  RunLines({"!IF SECU > 1", "in", "!GOTO OUT", "never", "!ENDIF", "never2", "!LABEL OUT", "out"});
  EXPECT_EQ(TextLines(Shown()), "in;out;");
  EXPECT_EQ(after->BlockDepth, 0);

  console.tee.clear();
  RunLines({"!IF SECU > 1", "!IF SECU > 2", "!GOTO OUT", "deep", "!ENDIF", "!ENDIF", "mid",
            "!LABEL OUT", "out"});
  EXPECT_EQ(TextLines(Shown()), "deep;mid;out;");
}

TEST_F(ControlFlow, LabelWithATrailingBlankDoesNotMatchAndAMissingLabelEndsTheRun) {
  RunLines({"!GOTO X", "never", "!LABEL X ", "never either"});
  EXPECT_EQ(TextLines(Shown()), "");
}

TEST_F(ControlFlow, DeepNestingOfBlocksStopsInOrder) {
  std::vector<std::string> script(200, "!IF SECU > 1");
  script.push_back("deepest");
  std::string text;
  for (const auto& l : script)
    text += l + "\r\n";
  dir.Write("POLLDOR.DAT", text);
  Run();
  EXPECT_EQ(Shown(), "");
  EXPECT_NE(Local().find("nested too deeply"), std::string::npos);
}

TEST_F(ControlFlow, SixteenNestedBlocksRun) {
  std::string text;
  for (int i = 0; i < 16; ++i)
    text += "!IF SECU > 1\r\n";
  text += "deepest\r\n";
  for (int i = 0; i < 16; ++i)
    text += "!ENDIF\r\n";
  text += "out\r\n";
  dir.Write("POLLDOR.DAT", text);
  Run();
  EXPECT_EQ(Shown(), "deepest\nout\n");
}

}  // namespace
}  // namespace polldor::engine::test

namespace polldor::engine::test {
namespace {

TEST_F(ControlFlow, LoopEndsWithTheCallEvenWhenItsWaitsReturnAtOnce) {
  // Fifteen items and Other give the hot key O twice: EndReason 10, a fault of the script,
  // after which every wait would return at once.
  std::string text = "!OTHER\r\n!LABEL TOP\r\n!LIST\r\n";
  for (int i = 0; i < 15; ++i)
    text += " item\r\n";
  text += "!ENDL\r\n!GOTO TOP\r\nnever\r\n";
  dir.Write("POLLDOR.DAT", text);
  Run();
  EXPECT_EQ(T().EndReason, terminal::kEndDuplicateHotKey);
  EXPECT_EQ(Shown().find("never"), std::string::npos);
}

}  // namespace
}  // namespace polldor::engine::test
