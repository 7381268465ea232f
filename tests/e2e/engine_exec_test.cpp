// Whole-program runs of the script commands that reach outside the script: EXEC of programs
// and batch files, and FILE displays in their plain and colour forms.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/engine_run.h"
#include "tests/support/door_call.h"

namespace polldor::e2e {
namespace {

// Writes the program's directory, its arguments and the current directory, and ends with 3.
constexpr const char* kTool =
    "echo \"$1,$2\" > OUT.TXT\n"
    "pwd >> OUT.TXT\n"
    "echo child-says-hi\n"
    "exit 3\n";

// Checks what a script's EXEC and FILE commands do by running the whole door in a small fixture
// directory and reading its output, exit code and files. Each test writes POLLDOR.DAT and starts
// the door. Most go through Run on the local console, while one plays a remote call so that the
// caller's stream can be compared with the console. This fixture supplies a batch file with a
// known result for EXEC, and DisplayTest further down supplies the files that FILE chooses
// between.
class ExecTest : public EngineRunTest {
 protected:
  ExecTest() {
    dir.MakeDir("BIN");
    dir.Write("BIN/TOOL.BAT", kTool);
  }
  // The file has to exist before chmod can mark it executable. A failed ASSERT_EQ leaves only this
  // helper, so the test that called it carries on.
  void WriteProgram(const std::string& name, int exit_code) {
    dir.Write(name, "#!/bin/sh\nexit " + std::to_string(exit_code) + "\n");
    ASSERT_EQ(::chmod(dir.File(name).c_str(), 0755), 0);
  }
  // Compares whole lines, where Has would accept part of one. OutputLines drops the CR, so
  // terminal lines and console messages match alike.
  bool Shows(const test::RunResult& r, const std::string& line) {
    const std::vector<std::string> lines = OutputLines(r.out);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(ExecTest, ABatchFileRunsInItsDirectoryAndItsExitCodeIsTheResult) {
  // The capture is switched on only after the EXEC, so the place where POLLDOR.CAP appears tells
  // which directory is current by then.
  dir.Write("POLLDOR.DAT",
            "!EXEC BIN\\TOOL.BAT alpha beta\r\n"
            "!IF ERRO = 3\r\n"
            "result-three\r\n"
            "!ENDIF\r\n"
            "!CAPT ON\r\n");
  const test::RunResult r = Run("");
  // The child's 3 becomes the door's own exit code, as no later command replaces it.
  EXPECT_EQ(r.exitCode, 3) << r.out;
  EXPECT_TRUE(Shows(r, "CD " + Shown("BIN"))) << r.out;
  EXPECT_TRUE(Shows(r, "Executing /bin/sh " + Shown("BIN/TOOL.BAT") + " alpha beta")) << r.out;
  EXPECT_TRUE(Shows(r, "child-says-hi"));
  EXPECT_EQ(Markers(r.out), (std::vector<std::string>{"child-says-hi", "result-three"}));
  // The batch file writes OUT.TXT by a relative name, so finding it in BIN already shows where it
  // ran; the pwd line confirms it.
  EXPECT_EQ(dir.Read("BIN/OUT.TXT"), "alpha,beta\n" + Shown("BIN") + "\n");
  // The door's own directory is current again afterwards.
  EXPECT_TRUE(dir.Exists("POLLDOR.CAP"));
  EXPECT_FALSE(dir.Exists("BIN/POLLDOR.CAP"));
}

TEST_F(ExecTest, ProgramsAreFoundOnThePathWithTheExtensionsTriedInOrder) {
  dir.MakeDir("ALL");
  // Each kind of PICK ends with its own code, 4 for EXE, 5 for COM and 6 for BAT, so the exit code
  // tells which one ran. ALL holds all three and gives 4; TWO has no EXE and gives 5, unless the
  // script names PICK.BAT in full.
  WriteProgram("ALL/PICK.EXE", 4);
  WriteProgram("ALL/PICK.COM", 5);
  dir.Write("ALL/PICK.BAT", "exit 6\n");
  dir.MakeDir("TWO");
  WriteProgram("TWO/PICK.COM", 5);
  dir.Write("TWO/PICK.BAT", "exit 6\n");
  // TOOL is not in the door's own directory, so its bare name can be found only through this
  // entry.
  const std::string path = Shown("BIN") + ":" + std::getenv("PATH");
  struct Row {
    const char* script;
    int exit;
    const char* shown;  // a console line, after the directory shown
  };
  const Row rows[] = {
      {"!EXEC TOOL\r\n", 3, "/BIN/TOOL.BAT"},  // on the path, as a batch file
      {"!EXEC ALL\\PICK\r\n", 4, "/ALL/PICK.EXE"},
      {"!EXEC two\\pick\r\n", 5, "/TWO/PICK.COM"},  // DOS names match any case
      {"!EXEC TWO\\PICK.BAT\r\n", 6, "/TWO/PICK.BAT"},
  };
  for (const Row& row : rows) {
    dir.Write("POLLDOR.DAT", row.script);
    const test::RunResult r = Run("", {"LOCAL"}, {{"PATH", path}});
    EXPECT_EQ(r.exitCode, row.exit) << row.script << r.out;
    // The newline pins the end of the console line: the scripts pass no arguments, so nothing may
    // follow the path.
    EXPECT_TRUE(Has(r.out, Shown() + row.shown + "\n")) << row.script << r.out;
  }
}

TEST_F(ExecTest, AMissingProgramIsReportedOnTheConsoleAndGivesTwo) {
  dir.Write("POLLDOR.DAT", "!EXEC NOSUCH x\r\nafter\r\n");
  const test::RunResult r = Run("");
  // A failed search counts as a result of 2 but does not stop the script, as the marker after it
  // shows.
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_TRUE(Shows(r, "Could not find NOSUCH")) << r.out;
  EXPECT_EQ(Markers(r.out), std::vector<std::string>{"after"});
}

TEST_F(ExecTest, TheCallerNeverSeesTheConsoleMessagesOfARun) {
  // A speed other than 0 makes this a call over a port, which gives the caller a stream apart from
  // the console.
  dir.Write("SFDOORS.DAT", DoorFile("Carol Caller", 30, false, "38400"));
  dir.Write(
      "POLLDOR.DAT",
      "before\r\n!EXEC BIN\\TOOL.BAT one\r\n!EXEC NOSUCH\r\n!EXEC BIN\\TOOL.BAT\r\nafter\r\n");
  test::RunOptions options;
  options.args = {"/H3"};
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(15);
  test::DoorCall call = test::StartDoorCall(options);
  ASSERT_TRUE(call.door);
  test::Caller& caller = *call.caller;
  EXPECT_TRUE(caller.WaitClose()) << caller.seen;
  const test::RunResult r = call.door->Finish();
  // The three EXEC lines give 3, 2 and 3, and the door ends with the last of them.
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;

  // Both markers must arrive, or the absences checked below would also hold for a caller who
  // received nothing.
  EXPECT_NE(caller.seen.find("before\r\n"), std::string::npos) << caller.seen;
  EXPECT_NE(caller.seen.find("after\r\n"), std::string::npos) << caller.seen;
  // Each text must be missing for the caller and present on the console, so a message that is not
  // printed at all fails too.
  for (const char* local : {"Executing", "CD ", "Could not find", "child-says-hi"}) {
    EXPECT_EQ(caller.seen.find(local), std::string::npos) << local << "\n" << caller.seen;
    EXPECT_NE(r.out.find(local), std::string::npos) << local << "\n" << r.out;
  }
}

class DisplayTest : public EngineRunTest {
 protected:
  // WELCOME exists in both forms and ONLY just as plain text; the prefixes clr- and bbs- tell
  // which file was sent. The control character 0x16 comes out as the caller's name.
  DisplayTest() {
    dir.Write("WELCOME.CLR", "\033[1;31mclr-one\r\nclr-two for \x16\r\n");
    dir.Write("WELCOME.BBS", "bbs-one\r\nbbs-two for \x16\r\n");
    dir.Write("ONLY.BBS", "only-bbs\r\n");
  }
};

TEST_F(DisplayTest, AFileIsSentInTheFormTheCallerCanShow) {
  struct Row {
    const char* name;
    const char* script;
    bool ansi;
    const char* keys;
    std::vector<std::string> shown;  // lines of the display, macros expanded
    std::vector<std::string> not_shown;
  };
  // Some parts begin with a newline to fix where a line starts. In the last row the colour reset
  // must stand between a line end and the marker, with no display text before it.
  const Row rows[] = {
      {"colour caller",
       "!FILE WELCOME\r\n",
       true,
       "",
       {"\033[1;31mclr-one", "clr-two for Local Mode\r\n\033[0m"},
       {"bbs-"}},
      {"plain caller",
       "!FILE WELCOME\r\n",
       false,
       "",
       {"bbs-one\r\n", "bbs-two for Carol Caller\r\n"},
       {"clr-", "\033"}},
      {"full name",
       "!FILE WELCOME.BBS\r\n",
       true,
       "",
       {"bbs-one\r\n", "bbs-two for Local Mode\r\n\033[0m"},
       {"clr-"}},
      {"only plain, any case", "!FILE only\r\n", true, "", {"only-bbs\r\n"}, {}},
      {"missing", "!FILE NOTHERE\r\nafter\r\n", true, "", {"\nafter\r\n"}, {"\033[0m"}},
      // A display stopped before its first line still puts the colours back.
      {"stop key waiting",
       "!FILE WELCOME\r\nafter\r\n",
       true,
       " ",
       {"\n\033[0mafter\r\n"},
       {"clr-"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir.Write("POLLDOR.DAT", row.script);
    std::vector<std::string> args = {"LOCAL"};
    // A LOCAL run has an ANSI caller, so a plain one needs a door file with ANSI off and a run
    // without that argument.
    if (!row.ansi) {
      dir.Write("SFDOORS.DAT", DoorFile("Carol Caller", 30, false));
      args.clear();
    }
    const test::RunResult r = Run(row.keys, args);
    // A missing display file leaves 0 here, whereas a missing program in EXEC gives 2.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const std::string& part : row.shown)
      EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
    for (const std::string& part : row.not_shown)
      EXPECT_FALSE(Has(r.out, part)) << part << "\n" << r.out;
    // Keeps a plain row's door file out of the next LOCAL run; where none was written, remove just
    // returns false.
    std::filesystem::remove(dir.File("SFDOORS.DAT"));
  }
}

}  // namespace
}  // namespace polldor::e2e
