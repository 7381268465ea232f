/*
 * Checks how Build joins the parameters and an environment variable into one upper-case text, and
 * how GetOption finds an option's value in it. The variable's text goes last and a later value
 * replaces an earlier one, so the environment wins over the parameters. GetOption returns 0 when
 * the option is found, 2 when the text lacks it, 1 when the text is empty and 8 before Build.
 */
#include "config/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/captured_console.h"

namespace polldor::config {
namespace {

struct EnvGuard {
  // Null unsets the variable, which is not the same as setting it empty; an outer setting then
  // cannot reach the test.
  explicit EnvGuard(const char* value) {
    if (value != nullptr) {
      ::setenv("POLLDOR", value, 1);
    } else {
      ::unsetenv("POLLDOR");
    }
  }
  ~EnvGuard() { ::unsetenv("POLLDOR"); }
};

TEST(CommandLineTest, OptionQInItsForms) {
  struct Row {
    std::vector<std::string> params;
    const char* env;
    int result;
    const char* value;
    // A value given as a word of its own is cut out of the text once read: "-q survey2.dat /x"
    // leaves "-Q /X". A value attached to its switch stays.
    const char* text_after;
  };
  const Row rows[] = {
      {{"LOCAL", "/qsurvey2.dat"}, nullptr, 0, "SURVEY2.DAT", "LOCAL /QSURVEY2.DAT"},
      {{"-q", "survey2.dat"}, nullptr, 0, "SURVEY2.DAT", "-Q "},
      {{"-q", "survey2.dat", "/x"}, nullptr, 0, "SURVEY2.DAT", "-Q /X"},
      {{"/Q+SURVEY2.DAT"}, nullptr, 0, "SURVEY2.DAT", "/Q+SURVEY2.DAT"},
      {{"/Q-SURVEY2.DAT"}, nullptr, 0, "SURVEY2.DAT", "/Q-SURVEY2.DAT"},
      {{"/Q+"}, nullptr, 0, "+", "/Q+"},  // too short for the +/- form
      {{"/Q"}, nullptr, 0, "", "/Q"},
      {{"/Q", "/X"}, nullptr, 0, "", "/Q /X"},
      {{}, "/QOTHER.DAT", 0, "OTHER.DAT", " /QOTHER.DAT"},
      {{"/QA.DAT"}, "/QB.DAT", 0, "B.DAT", "/QA.DAT /QB.DAT"},  // the environment comes last
      {{"/QA.DAT", "/Q"}, nullptr, 0, "A.DAT", "/QA.DAT /Q"},   // a bare later /Q keeps it
      {{"Q", "A.DAT"}, nullptr, 2, "", "Q A.DAT"},              // no switch character
      {{"/X"}, nullptr, 2, "", "/X"},
      {{}, nullptr, 1, "", ""},
      {{"/q\x87"
        "a.dat"},
       nullptr,
       0,
       "\x80"
       "A.DAT",
       "/Q\x80"
       "A.DAT"},  // code page 437
  };
  for (const Row& row : rows) {
    EnvGuard env(row.env);
    CommandLine cmd;
    cmd.Build(row.params, "-/", "POLLDOR");
    // Starts out stale so that the rows returning 1 or 2 show that the value is emptied.
    std::string value = "stale";
    EXPECT_EQ(cmd.GetOption('Q', value), row.result) << row.text_after;
    EXPECT_EQ(value, row.value) << row.text_after;
    EXPECT_EQ(cmd.text(), row.text_after);
  }
}

TEST(CommandLineTest, AnEmptyVariableAddsNothing) {
  EnvGuard env("");
  CommandLine cmd;
  cmd.Build({"LOCAL"}, "-/", "POLLDOR");
  EXPECT_EQ(cmd.text(), "LOCAL");
}

TEST(CommandLineTest, TextIsCutAt255AndWordsAt79) {
  EnvGuard env(nullptr);
  CommandLine cmd;
  cmd.Build({"/Q" + std::string(100, 'a'), std::string(200, 'b')}, "-/", "POLLDOR");
  EXPECT_EQ(cmd.text().size(), 255u);
  std::string value;
  ASSERT_EQ(cmd.GetOption('Q', value), 0);
  // The two characters of "/Q" count towards the 79, which leaves 77.
  EXPECT_EQ(value, std::string(77, 'A'));  // the first 79 characters of the word
}

TEST(CommandLineTest, BeforeBuildIsReported) {
  test::CapturedConsole console;
  CommandLine cmd;
  std::string value;
  EXPECT_EQ(cmd.GetOption('Q', value), 8);
  EXPECT_EQ(console.text(), "Read CMD Not initialized!\n");
}

TEST(CommandLineTest, OtherLettersAndSwitchSets) {
  EnvGuard env(nullptr);
  CommandLine cmd;
  cmd.Build({"-H3", "/QX.DAT"}, "-/", "");
  std::string value;
  EXPECT_EQ(cmd.GetOption('H', value), 0);
  EXPECT_EQ(value, "3");
  EXPECT_EQ(cmd.GetOption('q', value), 2);  // letters are compared exactly
  CommandLine dash_only;
  dash_only.Build({"/QX.DAT"}, "-", "");
  // With "-" as the only switch character, "/QX.DAT" is an ordinary word.
  EXPECT_EQ(dash_only.GetOption('Q', value), 2);
}

}  // namespace
}  // namespace polldor::config
