// Whole-program runs on what the capture file and the door file say the caller chose:
// numbered and lettered menus, script faults in menus, item filters, Other's detail, the
// last line of a multi-line answer, sysop keys in a loop that asks nothing, and the
// caller's time in minutes and seconds.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/engine_run.h"

namespace polldor::e2e {
namespace {

constexpr const char* kSeparator = ">>>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<";

// The capture file after its separator and header line: the answers, bytes as written.
std::string AnswersOf(const std::string& capture) {
  const std::size_t header = capture.find("\r\n", std::string(kSeparator).size() + 2);
  return header == std::string::npos ? std::string() : capture.substr(header + 2);
}

// How many times `part` occurs in `text`.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

using MenuAnswers = EngineRunTest;

constexpr const char* kMenuScript =
    "!CAPT ON\r\n"
    "!OTHER ON\r\n"
    "!DETAIL ON\r\n"
    "?Ready\r\n"
    "!MULT Parts you use\r\n"
    " Message areas\r\n File areas\r\n Doors\r\n"
    "!ENDLIST\r\n"
    "!OTHER OFF\r\n"
    "!LIST Colour\r\n"
    " Red\r\n Green\r\n Blue\r\n"
    "!ENDLIST\r\n"
    "!IF Q0 = B\r\n"
    "green-chosen\r\n"
    "!ENDIF\r\n"
    "?Done\r\n";

TEST_F(MenuAnswers, NumberedAndLetteredRunsCaptureTheSameAnswerNumbers) {
  const test::RunResult lettered = RunScript(kMenuScript,
                                             "y"
                                             "ca"  // Doors, Message areas
                                             "o"   // Other, and its detail at once
                                             "my own BBS\r"
                                             "q"  // done
                                             "b"  // Green
                                             "n");
  EXPECT_EQ(lettered.exitCode, 0) << lettered.out;
  EXPECT_TRUE(Has(lettered.out, "Please specify (1 line only)")) << lettered.out;
  EXPECT_EQ(Markers(lettered.out), std::vector<std::string>{"green-chosen"});
  const std::string lettered_answers = AnswersOf(dir.Read("POLLDOR.CAP"));
  EXPECT_EQ(lettered_answers,
            "2.  Yes\r\n"
            "3.  [C]  Doors\r\n"
            "3.  [A]  Message areas\r\n"
            "3.  [O] Other\r\n"
            "3.  my own BBS\r\n"
            "3.  [Q] Quit\r\n"
            "4.  [B]  Green\r\n"
            "5.  No\r\n");

  std::filesystem::remove(dir.File("POLLDOR.CAP"));
  const test::RunResult numbered =
      RunScript(std::string("!NUMB ON\r\n") + kMenuScript,
                "y"
                "3\r1\r"
                "4\rmy own BBS\r"
                "5\r"
                "17\r0\r\r2\r"  // no item 17 or 0, and Enter alone names none: asked again
                "n");
  EXPECT_EQ(numbered.exitCode, 0) << numbered.out;
  EXPECT_EQ(Markers(numbered.out), std::vector<std::string>{"green-chosen"});
  EXPECT_TRUE(Has(numbered.out, "[1..3] 17\b \b\b \b0\b \b2\r\n")) << numbered.out;
  const std::string numbered_answers = AnswersOf(dir.Read("POLLDOR.CAP"));
  EXPECT_EQ(numbered_answers,
            "2.  Yes\r\n"
            "3.  [3]  Doors\r\n"
            "3.  [1]  Message areas\r\n"
            "3.  [4] Other\r\n"
            "3.  my own BBS\r\n"
            "3.  [5] Quit\r\n"
            "4.  [2]  Green\r\n"
            "5.  No\r\n");

  // Only the labels differ.
  const std::regex label("\\[[A-Z0-9]\\]");
  EXPECT_EQ(std::regex_replace(numbered_answers, label, "[]"),
            std::regex_replace(lettered_answers, label, "[]"));
}

TEST_F(MenuAnswers, ANumberBeyondTheItemsIsNoChoice) {
  // 33 once meant Quit ("0" + 33 is "Q") and 17 the first item ("0" + 17 is "A").
  const test::RunResult r = RunScript(
      "!CAPT ON\r\n!NUMB ON\r\n"
      "!MULT\r\n One\r\n Two\r\n!ENDLIST\r\n"
      "!LIST\r\n Red\r\n Green\r\n!ENDLIST\r\n",
      "33\r2\r"  // Two
      "3\r"      // Quit
      "17\r99\r2\r");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(AnswersOf(dir.Read("POLLDOR.CAP")),
            "2.  [2]  Two\r\n"
            "2.  [3] Quit\r\n"
            "3.  [2]  Green\r\n");
}

TEST_F(MenuAnswers, AMenuWhoseHotKeysCollideStopsTheRunAsACallEndedEarly) {
  std::string fifteen;  // the fifteenth item gets the key O, which Other needs
  for (int i = 1; i <= 15; ++i)
    fifteen += " Item " + std::to_string(i) + "\r\n";
  std::string sixty_four;  // keys run from A to character 127: 63 items
  for (int i = 1; i <= 64; ++i)
    sixty_four += " Item " + std::to_string(i) + "\r\n";
  struct Row {
    const char* name;
    std::string script;
    std::string message;
    int exit_code;
  };
  const std::vector<Row> rows = {
      {"two items with one key, ERRO on",
       "!ERRO ON\r\n!CAPT ON\r\n?First\r\n!OTHER ON\r\n!LIST Many\r\n" + fifteen +
           "!ENDLIST\r\n?Never asked\r\nnever-shown\r\n",
       "\xFE The menu of line 5 of POLLDOR.DAT has two items with the hot key O: run stopped\n",
       255},
      {"more items than keys, ERRO off",
       "!CAPT ON\r\n?First\r\n!LIST Many\r\n" + sixty_four +
           "!ENDLIST\r\n?Never asked\r\nnever-shown\r\n",
       "\xFE The menu of line 3 of POLLDOR.DAT has more items than hot keys: run stopped\n", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(dir.File("POLLDOR.CAP"));
    const test::RunResult r = RunScript(row.script, "y");
    EXPECT_EQ(r.exitCode, row.exit_code) << r.out;
    EXPECT_TRUE(Has(r.out, row.message)) << r.out;
    EXPECT_FALSE(Has(r.out, "Item 1")) << r.out;  // the menu is not shown
    EXPECT_FALSE(Has(r.out, "Never asked")) << r.out;
    EXPECT_TRUE(Markers(r.out).empty()) << r.out;
    EXPECT_EQ(AnswersOf(dir.Read("POLLDOR.CAP")), "2.  Yes\r\n");
  }
}

TEST_F(MenuAnswers, OnlyACapitalSecIsAFilterAndAnUnreadableOneIsReportedOnce) {
  const test::RunResult r = RunScript(
      "!CAPT ON\r\n"
      "!LABEL TOP\r\n"
      "!LIST Hosting\r\n"
      " Fast,secure hosting\r\n"
      " Gold plan ,SECU >= 50\r\n"
      " Odd plan ,SECX = 5\r\n"
      " Plain plan\r\n"
      "!ENDLIST\r\n"
      "?Again\r\n"
      "+\r\n"
      "!GOTO TOP\r\n"
      "+\r\n",
      "ayan");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "[A]  Fast,secure hosting\r\n[B]  Plain plan\r\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "Gold plan"));  // a caller of level 1
  EXPECT_FALSE(Has(r.out, "Odd plan"));
  EXPECT_EQ(Count(r.out, "\xFE Invalid variable in the item filter of line 6 of POLLDOR.DAT: SECX"),
            1u)
      << r.out;
  EXPECT_EQ(Count(r.out, "Invalid variable"), 1u) << r.out;
  EXPECT_EQ(AnswersOf(dir.Read("POLLDOR.CAP")),
            "2.  [A]  Fast,secure hosting\r\n"
            "3.  Yes\r\n"
            "4.  [A]  Fast,secure hosting\r\n"
            "5.  No\r\n");
}

TEST_F(MenuAnswers, TheLastLineOfAMultiLineAnswerKeepsTheWordThatReachesItsEnd) {
  // An ANSI caller's field is 79 wide; the first line wraps its last word onto the second,
  // the second is the last one allowed and keeps all it holds.
  const std::string first =
      "The quick brown fox jumps over the lazy dog and then keeps running across the f";
  ASSERT_EQ(first.size(), 79u);
  std::string second = "field";
  while (second.size() < 79)
    second += " word";
  second.resize(79);  // ends inside a word
  const test::RunResult r = RunScript(
      "!CAPT ON\r\n!RESP ON\r\n!MAXL 2\r\n:Tell us more\r\n?Anything else\r\n",
      first + "ield" + second.substr(5) + "s" /* one past the field: a beep */ + "\r" + "y");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, second.substr(5) + "\a")) << r.out;
  EXPECT_EQ(AnswersOf(dir.Read("POLLDOR.CAP")),
            "2.  The quick brown fox jumps over the lazy dog and then keeps running across "
            "the \r\n"
            "2.  " +
                second +
                "\r\n"
                "3.  Yes\r\n");
}

// A door file for a call at the console (speed 0) with the given time fields.
std::string DoorFileWithTime(int minutes, long long reference, long long extra) {
  std::vector<std::string> lines = test::DosLines(DoorFile("Carol Caller", 30, false));
  lines[13] = std::to_string(minutes);    // line 14: minutes allowed
  lines[14] = std::to_string(reference);  // line 15: the time reference
  lines[15] = std::to_string(extra);      // line 16: extra seconds
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

using SysopInALoop = EngineRunTest;

TEST_F(SysopInALoop, HotKeysWorkInAGotoLoopThatAsksNothing) {
  dir.Write("POLLDOR.INI", std::string(kIni) + "SYSOPKEYS=Yes\r\n");
  dir.Write("SFDOORS.DAT", DoorFile("Carol Caller", 30, false));
  dir.Write("POLLDOR.DAT", "!ERRO ON\r\n!LABEL TOP\r\n!GOTO TOP\r\n");
  const test::RunResult r = Run(std::string("\x1b[18~")  // F7: five more minutes
                                    + "\x1b[1;3Q",       // Alt-F2: hang up
                                {});
  EXPECT_EQ(r.exitCode, 255) << r.out;  // the call ended early
  EXPECT_TRUE(Has(r.out, "\xFE Disconnecting . . .")) << r.out;
  EXPECT_EQ(test::DosLines(dir.Read("SFDOORS.DAT"))[15], "300");
}

// A drop file that says local, without SYSOPKEYS=Yes: the terminal may be a board's caller's
// pseudo-terminal, so the function keys change nothing and Alt-F2 hangs nobody up.
TEST_F(SysopInALoop, ALocalDropFileLeavesTheSysopKeysOff) {
  dir.Write("SFDOORS.DAT", DoorFile("Carol Caller", 30, false));
  dir.Write("POLLDOR.DAT", "!CAPT ON\r\n:Your name\r\n");
  const test::RunResult r = Run(std::string("\x1b[18~")  // F7: five more minutes
                                    + "\x1b[1;3Q"        // Alt-F2: hang up
                                    + "Dave\r",
                                {});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "The sysop keys are off (SYSOPKEYS=Yes in POLLDOR.INI turns them on)"))
      << r.out;
  EXPECT_FALSE(Has(r.out, "Disconnecting")) << r.out;
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("Dave"), std::string::npos);
  EXPECT_NE(test::DosLines(dir.Read("SFDOORS.DAT"))[15], "300");
}

using CallersTime = EngineRunTest;

TEST_F(CallersTime, MinutesAndSecondsNeitherWrapNorOverflow) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const long long started = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  struct Row {
    const char* name;
    int minutes;
    long long reference;
    long long extra;
    const char* commands;
    int least_left, most_left;  // minutes left shown after the commands
    const char* extra_written;  // line 16 written back ("" when nothing changed)
  };
  const std::vector<Row> rows = {
      // 60 x 547 and 60 x 1440 passed 16 bits: the call ended at once, or had 347 minutes.
      {"547 minutes", 547, started, 0, "", 545, 547, ""},
      {"a whole day", 1440, started, 0, "", 1438, 1440, ""},
      // ADDT 600 wrote -29536 back and ended the call.
      {"ten hours more", 60, started, 0, "!ADDT 600\r\n", 658, 660, "36000"},
      {"an hour less by '&'", 120, started, 0, "&-60\r\n", 58, 60, "-3600"},
      // The timer holds a day; the seconds written back stay a 32-bit number.
      {"extra seconds at the limit", 60, started, 2147483647, "!ADDT 5\r\n", 1438, 1440,
       "2147483647"},
      {"extra seconds at the bottom", 60, started, -2147483647LL - 1, "!ADDT -5\r\n", 0, 0,
       "-2147483648"},
      // A reference that is no time of day counts from the opening.
      {"reference past the day", 30, 100000, 0, "", 28, 30, ""},
      {"negative reference", 30, -5, 0, "", 28, 30, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir.Write("SFDOORS.DAT", DoorFileWithTime(row.minutes, row.reference, row.extra));
    const std::string before = dir.Read("SFDOORS.DAT");
    dir.Write("POLLDOR.DAT", std::string("!ERRO ON\r\n") + row.commands +
                                 "!FULL ON\r\n!LIST\r\n One\r\n Two\r\n!ENDLIST\r\n"
                                 "?Still here\r\n");
    const test::RunResult r = Run(row.least_left > 0 ? "ay" : "", {});
    std::smatch m;
    const std::regex time_line("You have been on (\\d+) minutes? with (\\d+) remaining\\.");
    if (row.least_left > 0) {
      EXPECT_EQ(r.exitCode, 1) << r.out;  // ERRO ON: the Yes of the last question
      ASSERT_TRUE(std::regex_search(r.out, m, time_line)) << r.out;
      EXPECT_EQ(m[1], "0");
      const int left = std::stoi(m[2]);
      EXPECT_GE(left, row.least_left);
      EXPECT_LE(left, row.most_left);
    } else {
      EXPECT_EQ(r.exitCode, 255) << r.out;  // no time left: the call ends
      EXPECT_FALSE(Has(r.out, "Still here")) << r.out;
    }
    if (std::string(row.extra_written).empty()) {
      EXPECT_EQ(dir.Read("SFDOORS.DAT"), before);
    } else {
      EXPECT_EQ(test::DosLines(dir.Read("SFDOORS.DAT"))[15], row.extra_written);
    }
  }
}

}  // namespace
}  // namespace polldor::e2e
