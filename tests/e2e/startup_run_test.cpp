// The whole run of the built program from the start-up to the exit code: the script
// choice, the global script, the exit code and the door file handed back to the BBS.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/remote_door.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor {
namespace {

// Runs the built program in a temporary directory and judges it from outside, by its exit code,
// its output and the files it leaves. GoogleTest makes a new fixture object per test, so a test
// starts with a fresh directory holding just the fixture POLLDOR.INI. The test then adds scripts
// and a door file, calls Run, and reads the door file back. Tests that loop over rows keep the
// same directory, so a file left by one row is still there for the next.
class StartupRunTest : public ::testing::Test {
 protected:
  StartupRunTest() { dir.CopyFixture("startup/POLLDOR.INI", "POLLDOR.INI"); }
  test::RunResult Run(std::vector<std::string> args) { return test::RunPolldor(args, dir.path()); }
  static bool Has(const test::RunResult& r, const std::string& text) {
    return r.out.find(text) != std::string::npos;
  }
  // The path is resolved through symbolic links before the name is added, because a temporary
  // directory reached through a link would otherwise differ from the path in the program's
  // messages.
  std::string Shown(const char* name) {
    return std::filesystem::canonical(dir.path()).string() + "/" + name;
  }
  // Sets access and modification time to 1000000 seconds after the epoch, so that a later rewrite
  // shows even when the bytes stay the same. A failed assertion here leaves just this helper, not
  // the test.
  void Age(const char* name) {
    const timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(name).c_str(), old, 0), 0);
  }
  // ASSERT needs a void function, hence EXPECT. If stat fails, the zeroed structure gives 0, which
  // cannot pass for the 1000000 set by Age.
  time_t MTime(const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat(dir.File(name).c_str(), &st), 0);
    return st.st_mtime;
  }

  test::TempDir dir;
};

TEST_F(StartupRunTest, AMissingScriptIsShownAndTheRunEndsWithZero) {
  const auto r = Run({"LOCAL"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Has(r, "File POLLDOR.DAT not found!"));
  EXPECT_TRUE(r.out.ends_with("\xFE Exiting to BBS\n")) << r.out;
}

TEST_F(StartupRunTest, OptionQFindsALowerCaseFileAndFallsBackToTheDefault) {
  dir.CopyFixture("startup/survey.dat", "survey.dat");
  dir.Write("POLLDOR.DAT", "The default questionnaire.\r\n");
  struct Row {
    std::vector<std::string> args;
    const char* shown;
  };
  // The file on disk is survey.dat, so the second row needs a search that ignores case, and also
  // has the name as a separate argument. The third names a file that does not exist and must end
  // at POLLDOR.DAT.
  const Row rows[] = {
      {{"LOCAL", "-qsurvey.dat"}, "Welcome to the survey"},
      {{"LOCAL", "/Q", "SURVEY.DAT"}, "Welcome to the survey"},
      {{"LOCAL", "-qmissing.dat"}, "The default questionnaire."},
      {{"LOCAL"}, "The default questionnaire."},
  };
  for (const Row& row : rows) {
    const auto r = Run(row.args);
    EXPECT_EQ(r.exitCode, 0) << row.args.back();
    EXPECT_TRUE(Has(r, row.shown)) << row.args.back() << "\n" << r.out;
  }
}

TEST_F(StartupRunTest, TheScriptsResultCodeIsTheExitCode) {
  struct Row {
    const char* script;
    int exit;
  };
  // An exit status keeps the low eight bits, so 300 arrives as 300 - 256 = 44.
  const Row rows[] = {{"!ERRO 5\r\n", 5}, {"!ERRO 300\r\n", 44}, {"Just text.\r\n", 0}};
  for (const Row& row : rows) {
    dir.Write("POLLDOR.DAT", row.script);
    EXPECT_EQ(Run({"LOCAL"}).exitCode, row.exit) << row.script;
  }
}

TEST_F(StartupRunTest, AGlobalScriptWithAResultCodeSkipsTheQuestionnaire) {
  dir.Write("POLLDOR.CFG", "!ERRO 3\r\n");
  dir.Write("POLLDOR.DAT", "Never shown.\r\n");
  const auto r = Run({"local"});
  // The global script's 3 does not become the exit code; it just stops the questionnaire, and the
  // run still ends with 0.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(Has(r, "Never shown."));
}

TEST_F(StartupRunTest, ChangedCallerDataIsWrittenBackInDoorMode) {
  dir.CopyFixture("startup/SFDOORS.DAT", "SFDOORS.DAT");
  dir.Write("POLLDOR.DAT", "^99\r\n");
  const auto r = Run({});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r, "\xFE Loading " + Shown("SFDOORS.DAT") + "\n"));
  EXPECT_TRUE(Has(r, "\xFE Saving " + Shown("SFDOORS.DAT") + "\n"));
  const auto lines = test::DosLines(dir.Read("SFDOORS.DAT"));
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines[10], "99");
  EXPECT_EQ(lines[1], "Sam Sysop");
}

TEST_F(StartupRunTest, AnUnchangedRecordLeavesTheDoorFileAlone) {
  dir.CopyFixture("startup/SFDOORS.DAT", "SFDOORS.DAT");
  dir.Write("POLLDOR.DAT", "^30\r\n");  // the level it already has
  Age("SFDOORS.DAT");
  const auto r = Run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(Has(r, "Saving"));
  EXPECT_EQ(MTime("SFDOORS.DAT"), 1000000);
}

TEST_F(StartupRunTest, TheGlobalScriptsChangesAreWrittenBackWhenTheScriptIsMissing) {
  dir.CopyFixture("startup/SFDOORS.DAT", "SFDOORS.DAT");
  dir.Write("POLLDOR.CFG", "^77\r\n");
  const auto r = Run({"/QNONE.DAT"});
  EXPECT_EQ(r.exitCode, 0);
  // The message names the default and not NONE.DAT, as the fallback was tried last.
  EXPECT_TRUE(Has(r, "File POLLDOR.DAT not found!"));
  EXPECT_EQ(test::DosLines(dir.Read("SFDOORS.DAT"))[10], "77");
}

TEST_F(StartupRunTest, LocalModeNeverWritesADoorFile) {
  dir.CopyFixture("startup/SFDOORS.DAT", "SFDOORS.DAT");
  const std::string before = dir.Read("SFDOORS.DAT");
  // In door mode this script would change the level and cause a save, so an untouched file shows
  // the effect of LOCAL.
  dir.Write("POLLDOR.DAT", "^99\r\n");
  const auto r = Run({"LOCAL"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(Has(r, "Saving"));
  EXPECT_EQ(dir.Read("SFDOORS.DAT"), before);
}

TEST_F(StartupRunTest, APortThatCannotBeOpenedEndsTheStartBeforeTheScript) {
  test::WriteRemoteDoor(dir, {}, "[LINES]\r\nCOM1=/nonexistent/ttyS9\r\n");
  const std::string before = dir.Read("SFDOORS.DAT");
  dir.Write("POLLDOR.DAT", "^99\r\nNever shown.\r\n");
  const auto r = Run({});
  EXPECT_EQ(r.exitCode, 1);
  // The terminal's own line comes first, then the start-up's.
  const std::size_t port = r.out.find("Error opening port, status = ");
  ASSERT_NE(port, std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\xFE Error initializing comm port\n")) << r.out;
  EXPECT_FALSE(Has(r, "Never shown."));
  EXPECT_FALSE(Has(r, "Exiting to BBS"));
  EXPECT_EQ(dir.Read("SFDOORS.DAT"), before);
}

// An I/O error ends the run with its number, and the caller's data still goes back to the
// BBS: the security level the script gave before the error is in the door file.
TEST_F(StartupRunTest, AnIoErrorEndsTheRunWithItsNumberAndTheCallerDataIsWrittenBack) {
  dir.CopyFixture("startup/SFDOORS.DAT", "SFDOORS.DAT");
  // A capture file on a full disk: the block cannot be written when it ends.
  ASSERT_EQ(::symlink("/dev/full", dir.File("FULL.CAP").c_str()), 0);
  // A capture file another program keeps locked.
  dir.Write("LOCKED.CAP", "");
  // The lock belongs to this open file, so the descriptor stays open until the loop is over.
  // O_CLOEXEC keeps the program from inheriting it and with it a share in the lock.
  const int holder = ::open(dir.File("LOCKED.CAP").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const struct {
    const char* capture;
    int exit;
  } rows[] = {{"FULL.CAP", 39}, {"LOCKED.CAP", 33}};
  for (const auto& row : rows) {
    // A fresh copy for each row: the first run leaves level 50 in the file, so a second ^50 would
    // change nothing and no saving would be seen.
    dir.CopyFixture("startup/SFDOORS.DAT", "SFDOORS.DAT");
    dir.Write("POLLDOR.DAT",
              std::string("^50\r\n!CAPT ") + row.capture + "\r\n!CAPT OFF\r\nNever shown.\r\n");
    const auto r = Run({});
    EXPECT_EQ(r.exitCode, row.exit) << row.capture;
    EXPECT_NE(r.err.find("I/O error " + std::to_string(row.exit)), std::string::npos) << r.err;
    EXPECT_FALSE(Has(r, "Never shown."));
    EXPECT_TRUE(Has(r, "Saving")) << r.out;
    EXPECT_FALSE(Has(r, "Exiting to BBS"));
    EXPECT_EQ(test::DosLines(dir.Read("SFDOORS.DAT"))[10], "50") << row.capture;
  }
  ::close(holder);
}

}  // namespace
}  // namespace polldor
