/*
 * Creates small files and scripts in a temporary directory, then checks which path FindProgram
 * picks and what SpawnAndWait reports when it runs one. Lookup ignores letter case and returns the
 * name as stored on disk, or an empty string when nothing matches. Parameter splitting is tested
 * on plain strings.
 */
#include "platform/process/run_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace polldor::platform {
namespace {

class FindProgramTest : public polldor::test::TempDirTest {
 protected:
  void Executable(std::string_view name, std::string_view body = "#!/bin/sh\nexit 0\n") {
    dir.Write(name, body);
    ::chmod(dir.File(name).c_str(), 0755);
  }
};

TEST_F(FindProgramTest, ExtensionsAreTriedInOrder) {
  dir.Write("tool.bat", "exit 0\n");
  EXPECT_EQ(FindProgram("TOOL"), dir.File("tool.bat"));
  // The earlier files stay, so each new one must outrank them: .com beats .bat, and .exe beats
  // both.
  Executable("TOOL.COM");
  EXPECT_EQ(FindProgram("TOOL"), dir.File("TOOL.COM"));
  Executable("Tool.Exe");
  EXPECT_EQ(FindProgram("tool"), dir.File("Tool.Exe"));
  // The name as given comes first, but without an extension only when it can run.
  dir.Write("tool", "data");
  EXPECT_EQ(FindProgram("TOOL"), dir.File("Tool.Exe"));
  Executable("tool");
  EXPECT_EQ(FindProgram("TOOL"), dir.File("tool"));
}

TEST_F(FindProgramTest, SearchesAlongPathAndNotForNamesWithADirectory) {
  dir.MakeDir("bin");
  Executable("bin/helper.exe");
  const char* old = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("PATH", ("/nonexistent:" + dir.File("bin")).c_str(), 1);
  EXPECT_EQ(FindProgram("HELPER"), dir.File("bin/helper.exe"));
  // The backslash counts as a directory separator. The only real PATH entry is bin itself, which
  // holds no bin/helper.exe, so this match cannot come from the PATH.
  EXPECT_EQ(FindProgram("BIN\\HELPER.EXE"), dir.File("bin/helper.exe"));
  EXPECT_EQ(FindProgram("NOPE"), "");
  EXPECT_EQ(FindProgram(""), "");
  ::setenv("PATH", saved.c_str(), 1);
}

TEST(SplitParameters, Words) {
  // Only blanks separate words and runs of them count once; the semicolon is an ordinary
  // character.
  EXPECT_EQ(SplitParameters("  a  b;rm -rf c "),
            (std::vector<std::string>{"a", "b;rm", "-rf", "c"}));
  EXPECT_TRUE(SplitParameters("").empty());
}

TEST_F(FindProgramTest, SpawnGivesTheExitCodeAndNeverUsesAShellString) {
  Executable("three", "#!/bin/sh\nexit 3\n");
  EXPECT_EQ(SpawnAndWait({dir.File("three")}).exitCode, 3);
  EXPECT_EQ(SpawnAndWait({dir.File("three")}).error, 0);
  // A parameter with shell syntax stays one argument: no file named pwned appears.
  Executable("echo1", "#!/bin/sh\n[ \"$1\" = 'x;touch pwned' ] && exit 7\nexit 1\n");
  EXPECT_EQ(SpawnAndWait({dir.File("echo1"), "x;touch pwned"}).exitCode, 7);
  EXPECT_FALSE(dir.Exists("pwned"));
}

TEST_F(FindProgramTest, SpawnErrors) {
  EXPECT_EQ(SpawnAndWait({dir.File("missing")}).error, 2);
  dir.Write("plain", "not a program");
  // This file exists but was not made executable, which gives 5; a missing file or an empty
  // argument list gives 2.
  EXPECT_EQ(SpawnAndWait({dir.File("plain")}).error, 5);
  EXPECT_EQ(SpawnAndWait({}).error, 2);
}

}  // namespace
}  // namespace polldor::platform
