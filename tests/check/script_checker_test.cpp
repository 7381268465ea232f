// The questionnaire checker: each small broken script gives its exact message; a clean one
// gives none; the program's exit codes.

#include "check/script_checker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::check {
namespace {

// Checks run inside the test process here, with a new log and a new checker for each call. Nothing
// a script switches on, such as "!OTHER ON", can reach the next check except through files left in
// the directory.
class CheckerTest : public test::TempDirTest {
 protected:
  // The diagnostics of checking T.DAT made of `lines` (CR LF each), without the summary.
  std::string Check(const std::vector<std::string>& lines, CheckOptions options = {}) {
    std::string text;
    for (const std::string& l : lines)
      text += l + "\r\n";
    // T.DAT is written again on each call, while the other files a test has made stay. A test can
    // therefore set up SUB.DAT or POLLDOR.CFG once and check several scripts against it.
    dir.Write("T.DAT", text);
    return CheckFile("T.DAT", options);
  }

  // The name goes to the checker as given, without the directory in front, so the expected
  // messages can begin with plain "T.DAT:".
  std::string CheckFile(const std::string& name, CheckOptions options = {}) {
    // The stream allocates the buffer and may move it as it grows. Neither variable may be read
    // before the close below.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
      DiagnosticLog log(out);
      ScriptChecker checker(log, options);
      checker.CheckQuestionnaire(name);
      // The summary has to be taken inside this block, while the log and the checker's file count
      // still exist. It is kept apart from the returned text, so a clean script gives an empty
      // string.
      summary = log.Summary(checker.filesChecked());
    }
    // The close writes out what is pending and fixes `buffer` and `size`. After the copy the
    // buffer must be freed here, since closing the stream does not do it.
    std::fclose(out);
    std::string result(buffer, size);
    std::free(buffer);
    return result;
  }

  // Holds the summary of the latest check only. A test that checks twice must compare it before
  // the second call.
  std::string summary;
};

// The leading blank is the first character of an item line, which the door does not count as item
// text. Without it the first letter of "item" would be lost.
std::vector<std::string> Items(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i)
    lines.push_back(" item " + std::to_string(i));
  return lines;
}

std::vector<std::string> Choice(const std::string& command, int items,
                                std::vector<std::string> before = {}) {
  std::vector<std::string> lines = std::move(before);
  lines.push_back(command);
  for (const std::string& item : Items(items))
    lines.push_back(item);
  // The end line is always added, so a case that wants a list without one has to spell out its
  // lines.
  lines.push_back("!ENDLIST");
  return lines;
}

TEST_F(CheckerTest, EachBrokenScriptGivesItsMessage) {
  dir.Write("SUB.DAT", "Hello\r\n");
  dir.Write("WELCOME.BBS", "Hi\r\n");
  struct Row {
    const char* what;
    std::vector<std::string> script;
    // The whole output, with a newline after each message. A second diagnostic for the same script
    // fails the row, so each script must be free of any other problem.
    std::string expected;
  };
  // One character more than the 253 that are shown, yet within the 255 that are read. The row
  // therefore gets the text line warning and not the one for an overlong line.
  const std::string long_text(254, 'x');
  // Several counts sit right at a limit. A list has 63 hot keys, so 64 items are the first number
  // too many. Keys start at A, which makes item 15 collide with O for Other and item 17 with Q for
  // Quit. The 33rd item is the first with a lower-case key, and the same list under "!NUMBERED ON"
  // expects no message at all. The label in the GOTO row that is cut has exactly the 20 letters
  // left after cutting, so the jump finds it and only the cut is reported.
  const Row rows[] = {
      // Errors.
      {"misspelt command",
       {"!YESNO Do you like it"},
       "T.DAT:1: warning: unknown command \"YESNO\"; did you mean YESO?\n"},
      {"command far from any", {"!XYZZY"}, "T.DAT:1: warning: unknown command \"XYZZY\"\n"},
      {"no command", {"!"}, "T.DAT:1: warning: \"!\" without a command\n"},
      {"IF without ENDIF",
       {"Hello", "!IF SECU > 10", "Text"},
       "T.DAT:2: warning: IF without ENDIF\n"},
      {"ELSE without IF", {"!ELSE"}, "T.DAT:1: warning: ELSE without IF\n"},
      {"ENDIF without IF", {"Text", "!ENDIF"}, "T.DAT:2: warning: ENDIF without IF\n"},
      {"second ELSE",
       {"!IF SECU > 1", "!ELSE", "!ELSE", "!ENDIF"},
       "T.DAT:3: warning: second ELSE for the IF block of line 1\n"},
      {"ENDIF closing a B block",
       {"!IF SECU > 1", "?Sure", "+B", "!ENDIF"},
       "T.DAT:4: warning: ENDIF inside the +B block of line 3; close it first\n"},
      {"unclosed B block",
       {"?Sure", "+B", "Yes text"},
       "T.DAT:2: warning: \"+B\" block without its end line (\"+E\")\n"},
      {"unclosed section",
       {"?Sure", "-", "No text"},
       "T.DAT:2: warning: \"-\" section without its closing \"-\"\n"},
      {"section closed by the other sign",
       {"?Sure", "+", "Yes", "-"},
       "T.DAT:4: warning: \"-\" closes the + section of line 2 when it runs; when it is skipped "
       "the door reads on to the end of the file\n"},
      {"bare sign inside IF",
       {"!IF SECU > 1", "?Sure", "+", "Yes", "+", "!ENDIF"},
       "T.DAT:3: warning: a bare \"+\" inside the IF block of line 1 ends that block, it opens no "
       "section; use \"+B\" and \"+E\" inside a block\n"},
      {"list without end line",
       {"!LIST Colours", " Red", " Green", " Blue"},
       "T.DAT:1: warning: LIST without an end line (!ENDLIST); its items run to the end of the "
       "file\n"},
      {"more items than hot keys", Choice("!LIST Many", 64),
       "T.DAT:1: error: LIST has 64 items, more than its 63 hot keys; the door stops the run\n"},
      {"item key taken by Other", Choice("!LIST Many", 15, {"!OTHER ON"}),
       "T.DAT:2: error: duplicate hot key O: item 15 and Other; the door stops the run\n"},
      {"item key taken by Quit", Choice("!MULT Many", 17),
       "T.DAT:1: error: duplicate hot key Q: item 17 and Quit; the door stops the run\n"},
      {"MENU gets Quit with ALLOW", Choice("!MENU Many", 17, {"!ALLOW ON"}),
       "T.DAT:2: error: duplicate hot key Q: item 17 and Quit; the door stops the run\n"},
      {"missing label",
       {"!GOTO NOWHERE", "!LABEL ELSEWHERE"},
       "T.DAT:1: warning: GOTO to a missing label \"NOWHERE\"; the door ends the run there\n"},
      {"label with a blank after it",
       {"!GOTO END", "!LABEL END "},
       "T.DAT:1: warning: GOTO to a missing label \"END\" (the label at line 2 has a blank after "
       "its name); the door ends the run there\n"},
      {"unknown variable",
       {"!IF LEVEL > 10", "!ENDIF"},
       "T.DAT:1: warning: unknown variable \"LEVEL\" in condition\n"},
      {"unknown operator",
       {"!IF SECU => 50", "!ENDIF"},
       "T.DAT:1: warning: unknown operator \"=>\" in condition; did you mean >=?\n"},
      {"not equal",
       {"!IF Q1 <> B", "!ENDIF"},
       "T.DAT:1: warning: unknown operator \"<>\" in condition; for not equal write NOT before "
       "the variable\n"},
      {"word operator",
       {"!IF SECU ABOVE 50", "!ENDIF"},
       "T.DAT:1: warning: unknown operator \"ABOVE\" in condition\n"},
      {"missing CALL target",
       {"!CALL NOPE.DAT"},
       "T.DAT:1: error: CALL target \"NOPE.DAT\" not found; the door shows the caller \"File "
       "NOPE.DAT not found!\" and ends with result code 2\n"},
      {"missing display file",
       {"!FILE NOPE"},
       "T.DAT:1: warning: display file \"NOPE\" not found (nor NOPE.CLR or NOPE.BBS)\n"},
      {"line longer than the door reads",
       {"Short", std::string(300, 'y')},
       "T.DAT:2: warning: line is 300 characters long; the door reads only the first 255\n"},
      // Warnings.
      {"missing program",
       {"!EXEC NO-SUCH-PROGRAM-HERE 1 2"},
       "T.DAT:1: warning: EXEC program \"NO-SUCH-PROGRAM-HERE\" not found\n"},
      {"label twice",
       {"!LABEL AGAIN", "Text", "!LABEL again"},
       "T.DAT:3: warning: label \"AGAIN\" defined twice; GOTO goes to the first, at line 1\n"},
      {"capture file in a missing directory",
       {"!CAPTURE NODIR\\ANSWERS.CAP"},
       "T.DAT:1: error: capture file \"NODIR\\ANSWERS.CAP\" cannot be created: its directory "
       "does not exist; the door stops with an I/O error\n"},
      {"filter that is no condition",
       {"!LIST Colours", " Gold ,SEC >= 50", " Red", "!ENDLIST"},
       "T.DAT:2: warning: filter \",SEC >= 50\" is not a valid condition: unknown variable "
       "\"SEC\" in condition\n"},
      {"unreachable lines",
       {"!LABEL TOP", "!GOTO TOP", "Never shown", "Nor this"},
       "T.DAT:3: warning: line cannot be reached: the GOTO at line 2 jumps away and no label "
       "follows\n"},
      {"argument the door cuts",
       {"!GOTO ABCDEFGHIJKLMNOPQRSTUVWXYZ", "!LABEL ABCDEFGHIJKLMNOPQRST"},
       "T.DAT:1: warning: the door cuts \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\" to its first 20 "
       "characters\n"},
      {"text line the door cuts",
       {long_text},
       "T.DAT:1: warning: text line of 254 characters; the door shows only the first 253\n"},
      {"text line that reads as ENDIF",
       {"!IF SECU > 1", "Ending soon", "!ENDIF"},
       "T.DAT:2: warning: line reads as ENDIF while the IF block of line 1 is skipped\n"},
      {"a dashed line",
       {"----------"},
       "T.DAT:1: warning: \"-\" line outside a block does nothing; a text line cannot start with "
       "\"-\"\n"},
      {"GOTO two blocks deep",
       {"?A", "+B", "?B", "+B", "!GOTO X", "+E", "+E", "!LABEL X"},
       "T.DAT:5: warning: GOTO inside two nested blocks does nothing\n"},
      {"no operator",
       {"!IF Q1 B", "!ENDIF"},
       "T.DAT:1: warning: no operator after Q1 in condition; the door compares with =\n"},
      {"value that is no number",
       {"!IF SECU > fifty", "!ENDIF"},
       "T.DAT:1: warning: value \"fifty\" is no number; the door compares SECU with 6\n"},
      {"security line without a number",
       {"^abc"},
       "T.DAT:1: warning: \"^\" line without a number; the door ignores it\n"},
      {"command without its number",
       {"!ADDTIME ten"},
       "T.DAT:1: warning: ADDTIME needs a number; the door ignores \"ten\"\n"},
      {"number beyond 255",
       {"!MAXLINES 300"},
       "T.DAT:1: warning: MAXLINES 300 is taken as 44 (the number modulo 256)\n"},
      {"result code beyond 16 bits",
       {"!ERRORLEVEL 40000"},
       "T.DAT:1: warning: ERRORLEVEL 40000 is no 16-bit number: the door reads it as a switch "
       "and does not stop\n"},
      {"counter without its sign",
       {"!UPLOAD #5"},
       "T.DAT:1: warning: UPLOAD needs a sign, # or K and a number, as in +#2; the door ignores "
       "\"#5\"\n"},
      {"answer never remembered",
       {"?Sure", "!IF Q2 = Y", "!ENDIF"},
       "T.DAT:2: warning: Q2 holds an answer only after !REMEMBER 2, and no line before this one "
       "stores it (the latest answer is Q0)\n"},
      {"remember without a digit",
       {"!REMEMBER X"},
       "T.DAT:1: warning: REMEMBER needs a digit 1 to 9; the door ignores \"X\"\n"},
      {"yes/no command without a question",
       {"!YESORNO"},
       "T.DAT:1: warning: YESORNO without a question text\n"},
      {"a divider that hangs up",
       {"~~~~~ Part two ~~~~~"},
       "T.DAT:1: warning: a line starting with \"~\" hangs up on the caller; a text line cannot "
       "start with \"~\"\n"},
      {"a text that asks for a phone number",
       {"#1 board in town!"},
       "T.DAT:1: warning: a line starting with \"#\" asks for a phone number, its text is not "
       "shown; a text line cannot start with \"#\"\n"},
      {"a text that asks for a birth date",
       {"@home with the family"},
       "T.DAT:1: warning: a line starting with \"@\" asks for a birth date, its text is not "
       "shown; a text line cannot start with \"@\"\n"},
      {"ELSEIF",
       {"!IF SECU > 1", "!ELSEIF SECU > 2", "!ENDIF"},
       "T.DAT:2: warning: ELSEIF is ELSE for the door (only four letters count): the condition "
       "after it is not read\n"},
      {"an item that begins with ENDL",
       {"!LIST Seasons", " Spring", " Summer", " Endless summer", " Winter", "!ENDLIST"},
       "T.DAT:4: warning: item line ends the list: its text after the first character begins "
       "with ENDL; the door runs the lines after it as script lines\n"},
      {"a list of one item",
       {"!MENU One", " Only", "!ENDLIST"},
       "T.DAT:1: warning: MENU with fewer than two items is never shown; the door captures N/A "
       "for it\n"},
      {"items past the 32nd", Choice("!LIST Many", 33),
       "T.DAT:34: warning: this item and those after it get lower-case hot keys (a, b, ...), and "
       "a caller's key is read in capitals: no caller can choose them (!NUMBERED ON numbers the "
       "items)\n"},
      {"numbered items past the 32nd", Choice("!LIST Many", 33, {"!NUMBERED ON"}), ""},
      {"a B block before the block's first question",
       {"?Sure", "!IF SECU > 1", "-B", "No", "-E", "!ENDIF"},
       "T.DAT:3: warning: the -B block never runs: no yes/no question is asked before it inside "
       "the IF block of line 2, and a block starts without an answer\n"},
      {"a skipped section ended by a B block inside it",
       {"?Sure", "+", "?Again", "+B", "Yes twice", "+E", "+"},
       "T.DAT:4: warning: \"+B\" ends the + section of line 2 when that section is skipped\n"},
      {"a bare sign inside nested B blocks",
       {"?Sure", "+B", "?Again", "+B", "Yes twice", "+", "+E"},
       "T.DAT:6: warning: \"+\" ends the +B block of line 2 when that block is skipped; end the "
       "blocks inside it with \"+E\"\n"},
      {"a script that CALLs itself",
       {"Again", "!CALL T.DAT"},
       "T.DAT:2: error: the script CALLs itself on every run: each call nests one deeper, and the "
       "door stops the run past 64 nested scripts and blocks\n"},
      {"label the jump cannot find",
       {"! LABEL X"},
       "T.DAT:1: warning: GOTO cannot find this label: no blank may stand between \"!\" and "
       "LABEL\n"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every row that fails, each
  // under its own name.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Check(row.script), row.expected);
  }
}

TEST_F(CheckerTest, ACleanScriptGivesNothing) {
  // Q1 is not stored in this file. It counts as remembered because the calling script has
  // "!REMEMBER 1" ahead of its CALL, so a checker that looked at each file by itself would warn
  // here.
  dir.Write("SUB.DAT", "!IF Q1 = Y\r\nYou said yes.\r\n!ENDIF\r\n");
  // The script asks for WELCOME, without an extension and in capitals. No warning may come, so the
  // search has to try .BBS and disregard case.
  dir.Write("welcome.bbs", "Hi\r\n");
  // Many lines here are the correct twin of a row in the table of broken scripts. "#" and "@"
  // stand without text, the "-B" block has its question inside the enclosing "+B" block, the
  // filter names a known variable, and the GOTO sits only one block deep. NOT joined to its
  // variable, as in NOTQ1, and a word after the CALL target must pass as well. A line added here
  // must leave both its own check and those of its neighbours silent.
  const std::vector<std::string> script = {
      "!COMMENT A questionnaire using most of the language.",
      "!FILE WELCOME",
      "Hello, \x16!",
      "!CAPTURE ON",
      "?Do you like doors",
      "!REMEMBER 1",
      "+",
      "Good.",
      "+",
      "-",
      "Pity.",
      "-",
      "?Another",
      "+B",
      "?Nested",
      "-B",
      "No to nested.",
      "-E",
      "+E",
      "!IF NOTQ1 = N",
      "!LIST Your colour",
      " Red",
      " Gold ,SECU >= 50",
      "!ENDLIST",
      "!ELSE",
      "!MULT Areas",
      " Files",
      " Messages",
      "!ENDLIST",
      "!ENDIF",
      "!IF REPE = POLLDOR.CAP",
      "!GOTO DONE",
      "!ENDIF",
      "!CALL SUB.DAT RED",
      ":Comments",
      "#",
      "@",
      "!LABEL DONE",
      "Bye.",
  };
  EXPECT_EQ(Check(script), "");
  // The two files are T.DAT and SUB.DAT. The display file is looked up but not counted.
  EXPECT_EQ(summary, "no problems in 2 files");
}

// The expected order is the order of running: first the global script, then the questionnaire,
// then the script it calls.
TEST_F(CheckerTest, FollowsTheGlobalScriptAndCalledScripts) {
  // "!OTHER ON" is the setting that must carry over into T.DAT, while the misspelt command shows
  // that the global script is itself checked.
  dir.Write("POLLDOR.CFG", "!OTHER ON\r\n!BRODER ON\r\n");
  dir.Write("SUB.DAT", "!IF Q0 = Y\r\n");
  std::vector<std::string> script = Choice("!LIST Many", 15);
  script.push_back("!CALL sub.dat");
  // The CALL is typed as "sub.dat", but the message names the file as it is on the disk, SUB.DAT.
  EXPECT_EQ(Check(script),
            "POLLDOR.CFG:2: warning: unknown command \"BRODER\"; did you mean BORD?\n"
            "T.DAT:1: error: duplicate hot key O: item 15 and Other; the door stops the run\n"
            "SUB.DAT:1: warning: IF without ENDIF\n");
  EXPECT_EQ(summary, "1 error, 2 warnings in 3 files");

  // Without following, only the script itself, with the door's default settings.
  EXPECT_EQ(Check(script, {.follow = false, .doorDir = ""}), "");
  // The same script now passes. The setting that made the keys collide was in the global script,
  // and the unclosed IF was in the called one, and neither is read.
  EXPECT_EQ(summary, "no problems in 1 file");
}

TEST_F(CheckerTest, ScriptsThatCallEachOtherOnEveryRunAndAGlobalScriptThatAlwaysStops) {
  // Closes a ring: T.DAT calls SUB.DAT, which calls T.DAT again. SUB.DAT stays in place for both
  // scripts checked below.
  dir.Write("SUB.DAT", "Hello\r\n!CALL T.DAT\r\n");
  EXPECT_EQ(Check({"?Sure", "!CALL SUB.DAT"}),
            "SUB.DAT:2: error: T.DAT is still running when this CALL starts it again, on every "
            "run: each call nests one deeper, and the door stops the run past 64 nested scripts "
            "and blocks\n");
  // Called only after an answer, the calls end when the caller answers otherwise.
  EXPECT_EQ(Check({"?Sure", "+", "!CALL SUB.DAT", "+"}), "");

  dir.Write("POLLDOR.CFG", "!IF SECU > 100\r\n!CANCEL\r\n!ENDIF\r\n!ERRORLEVEL 0\r\n");
  EXPECT_EQ(Check({"Hello"}),
            "POLLDOR.CFG:4: error: POLLDOR.CFG stops here (ERRORLEVEL 0) on every call, so the "
            "door never runs a questionnaire\n");
}

// The called script exists only under door/, so it has to be looked for beside the questionnaire.
// It is typed in capitals and found as sub.dat, and the message carries that name with the
// directory in front.
TEST_F(CheckerTest, NamesFilesUnderTheDoorDirectoryAsTyped) {
  dir.MakeDir("door");
  dir.Write("door/Q.DAT", "!CALL SUB.DAT\r\n");
  dir.Write("door/sub.dat", "!ENDIF\r\n");
  EXPECT_EQ(CheckFile("door/Q.DAT"), "door/sub.dat:1: warning: ENDIF without IF\n");
}

// Runs the built checker as a separate process, because the exit code and the summary line at the
// end of its output can only be seen from outside.
class CheckerProgram : public test::TempDirTest {
 protected:
  // The path of the program is a macro supplied by the build. The arguments are passed on as
  // given, so options such as "-W" and file names go in the same list.
  test::RunResult Run(std::vector<std::string> args) {
    test::RunOptions options;
    options.args = std::move(args);
    return test::RunProgram(POLLDOR_CHECK_BINARY, options);
  }
};

TEST_F(CheckerProgram, ExitCodesTellCleanFromErrorsFromUnreadable) {
  // One file for each outcome: CLEAN.DAT gives nothing, WARN.DAT one warning for its dashed line,
  // and ERR.DAT one error for the missing CALL target.
  dir.Write("CLEAN.DAT", "Hello\r\n");
  dir.Write("WARN.DAT", "------\r\n");
  dir.Write("ERR.DAT", "!CALL NOPE.DAT\r\n");
  struct Row {
    std::vector<std::string> args;
    int exit_code;
    std::string last_line;
  };
  // The worst outcome decides the code. Warnings leave it at 0 unless "-W" is given, an error
  // makes it 1, and a file that cannot be read makes it 2 even beside a script with an error. In
  // the last row the missing file counts both as an error and as a file, hence 2 errors in 2
  // files.
  const Row rows[] = {
      {{"CLEAN.DAT"}, 0, "no problems in 1 file"},
      {{"WARN.DAT"}, 0, "0 errors, 1 warning in 1 file"},
      {{"-W", "WARN.DAT"}, 1, "0 errors, 1 warning in 1 file"},
      {{"ERR.DAT", "CLEAN.DAT"}, 1, "1 error, 0 warnings in 2 files"},
      {{"MISSING.DAT", "ERR.DAT"}, 2, "2 errors, 0 warnings in 2 files"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    const test::RunResult r = Run(row.args);
    EXPECT_EQ(r.exitCode, row.exit_code);
    // Must stop the test here, since the next line takes size() - 1, which would wrap around for
    // an empty output.
    ASSERT_FALSE(r.out.empty());
    // Drops the final newline, so that the search below finds the one before the last line. If the
    // output is a single line the search gives npos, and npos + 1 is 0, which keeps the whole
    // line.
    std::string out = r.out.substr(0, r.out.size() - 1);
    EXPECT_EQ(out.substr(out.find_last_of('\n') + 1), row.last_line) << r.out;
  }
  const test::RunResult missing = Run({"MISSING.DAT"});
  EXPECT_NE(missing.out.find("MISSING.DAT: error: cannot read: file not found"), std::string::npos);
  // A wrong option shares the code 2 with an unreadable file, so a calling program can tell a
  // check that could not be done from one that found errors.
  EXPECT_EQ(Run({"--bogus"}).exitCode, 2);
}

}  // namespace
}  // namespace polldor::check
