/*
 * Runs small programs through the EXEC command and checks where they ran, what arguments they got
 * and how their exit code comes back. Most tests go through a whole script run, so they also show
 * that the script continues after EXEC with the code kept as its result.
 */
#include "engine/program_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/dos/dos.h"
#include "tests/engine/engine_fixture.h"

namespace polldor::engine::test {
namespace {

using Exec = EngineTest;

TEST_F(Exec, BatchFileRunsThroughTheShellInItsOwnDirectory) {
  dir.MakeDir("tools");
  // The batch file proves where it ran and what it was given.
  dir.Write("tools/job.bat", "pwd > ran-in.txt\necho \"$1|$2\" > args.txt\nexit 3\n");
  const std::string before = platform::CurrentDirectory();
  // Run passes "1 0" as parameters, so %1 reaches the program as 1. The DOS path in capitals must
  // still find tools/job.bat.
  EXPECT_EQ(RunLines({"!EXEC TOOLS\\JOB.BAT %1 two", "after"}), 3);
  EXPECT_EQ(platform::CurrentDirectory(), before);
  EXPECT_EQ(dir.Read("tools/ran-in.txt"), dir.File("tools") + "\n");
  EXPECT_EQ(dir.Read("tools/args.txt"), "1|two\n");
  EXPECT_EQ(Local(), "CD " + dir.File("tools") + "\nExecuting /bin/sh " +
                         dir.File("tools/job.bat") + " 1 two\n");
  EXPECT_EQ(Shown(), "after\n");
  EXPECT_EQ(after->ResultCode, 3);
}

TEST_F(Exec, ExitCodeCanBeTestedAfterwards) {
  dir.Write("ok.bat", "exit 0\n");
  // The name has no extension, yet ok.bat is found.
  EXPECT_EQ(RunLines({"!EXEC OK", "!IF ERRO = 0", "fine", "!ENDIF"}), 0);
  EXPECT_EQ(Shown(), "fine\n");
}

TEST_F(Exec, MissingProgramIsReportedLocallyWithTwo) {
  EXPECT_EQ(RunLines({"!EXEC NOSUCH.EXE a b", "after"}), 2);
  EXPECT_EQ(Local(), "Executing NOSUCH.EXE a b\nCould not find NOSUCH.EXE\n");
  EXPECT_EQ(Shown(), "after\n");
}

TEST_F(Exec, ProgramThatCannotStartGivesItsError) {
  dir.Write("BAD.EXE", "not a program");
  ::chmod(dir.File("BAD.EXE").c_str(), 0644);
  EXPECT_EQ(RunProgram(T(), "EXEC BAD.EXE", false), 5);
  EXPECT_NE(Local().find("Error 5 executing program. \n"), std::string::npos);
}

TEST_F(Exec, SwapRunsTheSameWay) {
  dir.Write("four.bat", "exit 4\n");
  EXPECT_EQ(RunLines({"!SWAP", "!EXEC FOUR.BAT"}), 4);
  EXPECT_NE(Local().find("Swapping ...\n"), std::string::npos);
}

}  // namespace
}  // namespace polldor::engine::test
