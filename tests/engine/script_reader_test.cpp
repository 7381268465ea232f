/*
 * Runs short questionnaires through the script reader and checks what they leave behind: the text
 * the caller saw, the result code, the caller's record in info, and the settings in after, a copy
 * of the state at the end of the run. Keys have to be queued with Type() before the run that reads
 * them. Runs within one test share info and the shown text, which add up unless the test resets
 * them, while script settings start anew with each run.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tests/engine/engine_fixture.h"

namespace polldor::engine::test {
namespace {

using ScriptReader = EngineTest;

TEST_F(ScriptReader, TextLinesEmptyLinesAndParameters) {
  // Run() passes "1 0" by default, so %1 is 1 and %2 is 0; %3 has no value and becomes nothing.
  EXPECT_EQ(RunLines({"Hello", "", "Port %1, speed %2", "[%3]"}), 0);
  EXPECT_EQ(Shown(), "Hello\n\nPort 1, speed 0\n[]\n");
}

TEST_F(ScriptReader, TextLinesExpandCallerMacros) {
  RunLines({"Hello, \x16!", "\x19"});
  EXPECT_EQ(Shown(), "Hello, JOHN DOE!\n10\n");
}

TEST_F(ScriptReader, LongLineIsCutAndTheNextLineIsTheNextLineOfTheFile) {
  // Cut before %1 is looked for: the line ends at "%1", which becomes the port (1), not
  // the 15 that expanding first would leave at character 255.
  const std::string level_line = "^" + std::string(252, ' ') + "%15";
  // "^", 252 blanks and "%1" make 255 characters, so the 5 falls off. Of the 300 x, 253 are shown
  // and the other 47 are skipped, not read as a further line.
  RunLines({level_line, std::string(300, 'x'), "next"});
  EXPECT_EQ(info.securityLevel, 1);
  // Shown as a line keeps its line end: 253 characters and CR LF.
  EXPECT_EQ(Shown(), std::string(253, 'x') + "\nnext\n");
}

// A file's first line end says how its lines end: in a CR LF file a lone LF is the upload
// count, also in a choice item and across a GOTO's rewind; an LF-only file reads by LF.
TEST_F(ScriptReader, LinesEndAsTheFirstLineEndOfTheFile) {
  info.uploads = 7;
  struct Row {
    const char* what;
    std::string bytes;
    std::string shown;
  };
  const Row rows[] = {
      {"CR LF file", "one\r\nUp:\nloads\r\nlast\r\n", "one\nUp:7loads\nlast\n"},
      {"LF-only file", "one\nUp:\nloads\r\nlast\n", "one\nUp:\nloads\nlast\n"},
      {"lone LF before the first CR LF", "a\nb\r\nc\nd\r\n", "a\nb\nc\nd\n"},
      {"rewound by GOTO", "!GOTO x\r\nskipped\r\n!LABEL x\r\nUp \n\r\n", "Up 7\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    console.tee.clear();
    dir.Write("POLLDOR.DAT", row.bytes);
    Run();
    EXPECT_EQ(Shown(), row.shown);
  }
}

TEST_F(ScriptReader, CancStopsAfterItsLine) {
  EXPECT_EQ(RunLines({"one", "!CANCEL", "two"}), 0);
  EXPECT_EQ(Shown(), "one\n");
}

TEST_F(ScriptReader, SecurityAndMinuteLines) {
  info.securityLevel = 100;
  const std::string before = T().MinutesLeftText();
  RunLines({"^50", "^ abc", "&-5"});
  EXPECT_EQ(info.securityLevel, 50);
  EXPECT_EQ(std::stoi(T().MinutesLeftText()), std::stoi(before) - 5);
}

TEST_F(ScriptReader, EscapeEndsTheRunWhenAllowed) {
  Type("\x1b");
  RunLines({"!ALLOW", "?Go on", "after"});
  EXPECT_EQ(Shown().find("after"), std::string::npos);

  console.tee.clear();
  Type("\x1b");
  RunLines({"?Go on", "after"});
  // ESC counts as an answer when !ALLOW is not set. It is the only key queued: had the question
  // waited for another, the call would have ended before "after".
  EXPECT_NE(Shown().find("after"), std::string::npos);
}

TEST_F(ScriptReader, MissingScriptShowsNotFoundAndGivesOne) {
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Shown(), "File POLLDOR.DAT not found!\n");
}

TEST_F(ScriptReader, GlobalScriptSettingsCarryOverAndItsResultCodeSkipsTheQuestionnaire) {
  Script("POLLDOR.CFG", {"!ERRO 3", "never"});
  EXPECT_EQ(RunLines({"questionnaire"}), 3);
  EXPECT_EQ(Shown(), "");

  Script("POLLDOR.CFG", {"!BORDER", "!DEFAULT y", "global"});
  console.tee.clear();
  EXPECT_EQ(RunLines({"questionnaire"}), 0);
  EXPECT_EQ(Shown(), "global\nquestionnaire\n");
  EXPECT_TRUE(after->Border);
  EXPECT_EQ(after->YesNoDefault, 'Y');
}

TEST_F(ScriptReader, SettingCommands) {
  struct Case {
    std::string_view line;
    bool ScriptState::*field;
    bool want;
  } cases[] = {
      {"!ALLOW", &ScriptState::AllowEscape, true},
      {"!ALLOW OFF", &ScriptState::AllowEscape, false},
      {"!BORDER on", &ScriptState::Border, true},
      {"!DETAIL", &ScriptState::AskOtherDetail, true},
      {"!DISPLAY", &ScriptState::ShowLineNumbers, true},
      {"!FULL", &ScriptState::FullInfo, true},
      {"!NUMBERS", &ScriptState::NumberedChoices, true},
      {"!LETTERS", &ScriptState::NumberedChoices, false},
      {"!LETTERS no", &ScriptState::NumberedChoices, true},
      {"!OTHER yes", &ScriptState::OfferOther, true},
      {"!RESPONSE", &ScriptState::MultiLine, true},
      {"!SWAP", &ScriptState::SwapOnExec, true},
      {"!USECRC", &ScriptState::UseCrcList, true},
      {"!ERRO on", &ScriptState::AnswerExitCode, true},
      {"!ERRO n", &ScriptState::AnswerExitCode, false},
      {"!ERRO 99999", &ScriptState::AnswerExitCode, true},
  };
  // !LETTERS and !NUMBERS set one field in opposite senses, so "!LETTERS no" turns numbers on.
  // "!ERRO 99999" sets the flag as "on" does.
  for (const Case& c : cases) {
    RunLines({c.line});
    EXPECT_EQ((*after).*c.field, c.want) << c.line;
  }
}

TEST_F(ScriptReader, ValueCommands) {
  RunLines({"!MAXLINES 300", "!PROMPT :", "!DEFAULT yes"});
  // The value wraps at 256: 300 - 256 = 44.
  EXPECT_EQ(after->MaxLines, 44);
  EXPECT_EQ(after->PromptChar, ':');
  EXPECT_EQ(after->YesNoDefault, 'Y');
  RunLines({"!MAXL x", "!PROM", "!DEFA"});
  EXPECT_EQ(after->MaxLines, 255);
  EXPECT_EQ(after->PromptChar, '>');
  EXPECT_EQ(after->YesNoDefault, '\0');
}

TEST_F(ScriptReader, SecuRaisesAndLowersOnlyWithLessThan) {
  struct Case {
    std::int32_t before;
    std::string_view line;
    std::int32_t want;
  } cases[] = {
      {10, "!SECU 20", 20}, {50, "!SECU 20", 50},   {50, "!SECU 20 <", 20},
      {50, "!SECU x", 50},  {50, "!SECU -1 <", -1},
  };
  // Without < the higher level stays: 50 against 20 remains 50. With < the new level is taken even
  // if lower. The level is set again for each row because a run changes info in place.
  for (const Case& c : cases) {
    info.securityLevel = c.before;
    RunLines({c.line});
    EXPECT_EQ(info.securityLevel, c.want) << c.line;
  }
}

TEST_F(ScriptReader, TransferCounters) {
  // A sign, then # for the count or K for the kilobytes, in upper or lower case. "#5" without a
  // sign and "+#x" without a number change nothing, which leaves uploads at 2 and downloads at -1.
  RunLines({"!UPLO +#2", "!UPLO -K150", "!DOWN +k7", "!DOWN -#1", "!UPLO #5", "!DOWN +#x"});
  EXPECT_EQ(info.uploads, 2);
  EXPECT_EQ(info.uploadK, -150);
  EXPECT_EQ(info.downloadK, 7);
  EXPECT_EQ(info.downloads, -1);
  // Taking away the most negative number wraps like any other change of the field.
  RunLines({"!UPLO -#-2147483648"});
  // 2 - (-2147483648) does not fit 32 bits and wraps to -2147483646. Written as 2 plus the
  // minimum, the expected value is reached without overflow.
  EXPECT_EQ(info.uploads, 2 + std::numeric_limits<std::int32_t>::min());
}

TEST_F(ScriptReader, ErroStopsAndTheZeroCodeBecomesTheLastAnswer) {
  Type("Y");
  EXPECT_EQ(RunLines({"?Well", "!ERRO 0", "never"}), 1);
  EXPECT_EQ(Shown().find("never"), std::string::npos);
  // Codes are cut to one byte: 261 - 256 = 5, and -1 becomes 255.
  EXPECT_EQ(RunLines({"!ERRO 261"}), 5);
  EXPECT_EQ(RunLines({"!ERRO -1"}), 255);
}

TEST_F(ScriptReader, RemeStoresTheLatestAnswer) {
  Type("Y");
  // !REME does not use the answer up, so both slots get the same Y; slot 9 keeps its blank.
  RunLines({"?Well", "!REMEMBER 3", "!REME 0"});
  EXPECT_EQ(after->Answers[3], 'Y');
  EXPECT_EQ(after->Answers[0], 'Y');
  EXPECT_EQ(after->Answers[9], ' ');
}

TEST_F(ScriptReader, CallPassesParametersAndNoAnswerIntoTheCalledScript) {
  // The section between the two + is skipped although the calling script has just got a Y, because
  // the called one starts with no answer.
  Script("SUB.DAT", {"+", "section ran", "+", "sub %1 %2 [%3]"});
  Type("Y");
  EXPECT_EQ(RunLines({"?Well", "!CALL SUB.DAT RED BLUE", "back"}), 0);
  EXPECT_EQ(Shown(), "Well [y/N] Yes\nsub RED BLUE []\nback\n");
}

TEST_F(ScriptReader, CallWithoutParametersPassesNone) {
  Script("SUB.DAT", {"[%1]"});
  RunLines({"!CALL sub.dat"});
  EXPECT_EQ(Shown(), "[]\n");
}

TEST_F(ScriptReader, CallOfAMissingScriptGoesOnAndEndsWithTwo) {
  // The missing file makes the result 2 without stopping the caller; a !CALL with no name gives 1.
  EXPECT_EQ(RunLines({"!CALL NOPE.DAT", "still here"}), 2);
  EXPECT_EQ(Shown(), "File NOPE.DAT not found!\nstill here\n");
  EXPECT_EQ(RunLines({"!CALL"}), 1);
}

TEST_F(ScriptReader, CalledScriptWithAResultCodeStopsTheCaller) {
  Script("SUB.DAT", {"!ERRO 7"});
  EXPECT_EQ(RunLines({"!CALL SUB.DAT", "never"}), 7);
  EXPECT_EQ(Shown(), "");
}

TEST_F(ScriptReader, RunawayRecursionStopsInOrder) {
  Script("SELF.DAT", {"!CALL SELF.DAT", "unwound"});
  // Neither "unwound" nor "after" is shown: the limit ends the whole chain of calls, not just the
  // innermost one, and its message goes to the local console.
  RunLines({"!CALL SELF.DAT", "after"});
  EXPECT_NE(Local().find("nested too deeply"), std::string::npos);
  EXPECT_EQ(Shown(), "");
}

TEST_F(ScriptReader, CallsNestSixteenDeep) {
  for (int i = 1; i <= 16; ++i) {
    const std::string me = "S" + std::to_string(i) + ".DAT";
    const std::string next = i < 16 ? "!CALL S" + std::to_string(i + 1) + ".DAT" : "deepest";
    dir.WriteDosLines(me, {next, "out " + std::to_string(i)});
  }
  RunLines({"!CALL S1.DAT"});
  // These 16 characters end with the first letter of "out 15": each caller goes on after its
  // !CALL, the innermost first.
  EXPECT_EQ(Shown().substr(0, 16), "deepest\nout 16\no");
  EXPECT_NE(Shown().find("out 1\n"), std::string::npos);
  EXPECT_EQ(Local(), "");
}

TEST_F(ScriptReader, UnknownCommandsDoNothing) {
  EXPECT_EQ(RunLines({"!XYZZY", "!COMMENT", "!PRINT", "!DIGITS", "!BAUD", "!LABEL X", "ok"}), 0);
  EXPECT_EQ(Shown(), "ok\n");
}

TEST_F(ScriptReader, LostCallStopsTheRunAndAnswerExitCodeGives255) {
  // No keys: the question waits until the inactivity limit ends the call.
  EXPECT_EQ(RunLines({"!ERRO ON", "?Anyone", "never"}), 255);
  EXPECT_EQ(T().EndReason, terminal::kEndInactivity);
  EXPECT_EQ(Shown().find("never"), std::string::npos);
}

}  // namespace
}  // namespace polldor::engine::test
