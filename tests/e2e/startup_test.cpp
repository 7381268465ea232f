// The start-up of the built program, run as a sysop or a BBS would run it: in a directory
// of fixture files, with the headless console, standard output a pipe.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor {
namespace {

constexpr const char* kBanner = "POLLDOR 1.0a\nRelease: 08-11-93\n";
constexpr const char* kVersionMessage =
    "POLLDOR.INI may need to be updated.  Please refer to the Update\n"
    "History in TARLEN.DOC to see what changes are needed, then change\n"
    "the VERSION line to 1.0a\n";

class StartupTest : public ::testing::Test {
 protected:
  test::RunResult Run(std::vector<std::string> args, test::EnvList env = {}) {
    return test::RunPolldor(args, dir.path(), env);
  }
  bool Has(const test::RunResult& r, const std::string& text) {
    return r.out.find(text) != std::string::npos;
  }
  // The full path the program shows: its current directory as the system reports it.
  std::string Shown(const char* name) {
    return std::filesystem::canonical(dir.path()).string() + "/" + name;
  }

  test::TempDir dir;
};

TEST_F(StartupTest, WithoutAConfigurationFileTheStartFails) {
  const auto r = Run({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + "POLLDOR.INI configuration file missing!\n");
}

TEST_F(StartupTest, ABadVersionLineFailsTheStart) {
  const char* variants[] = {
      "[CONFIGURATION]\r\nVERSION=1.0A\r\n",       // the comparison is exact
      "[CONFIGURATION]\r\nVERSION= 1.0a\r\n",      // the value starts after the '='
      "[CONFIGURATION]\r\nFOSSIL=No\r\n",          // missing
      "[CONFIGURATION] \r\nVERSION=1.0a\r\n",      // the header names "CONFIGURATION]"
      "VERSION=1.0a\r\n",                          // no section at all
      "[CONFIGURATION]\r\nVERSION=1.0a ; ok\r\n",  // a comment is part of the value
  };
  for (const char* ini : variants) {
    dir.Write("POLLDOR.INI", ini);
    const auto r = Run({"LOCAL"});
    EXPECT_EQ(r.exitCode, 1) << ini;
    EXPECT_EQ(r.out, std::string(kBanner) + kVersionMessage) << ini;
  }
}

TEST_F(StartupTest, WithoutADoorFileBothLinesNameSfdoorsWithTheFullPath) {
  dir.CopyFixture("startup/POLLDOR.INI", "POLLDOR.INI");
  const auto r = Run({});
  EXPECT_EQ(r.exitCode, 1);
  // FE is the small square of code page 437, written as the byte it is.
  EXPECT_EQ(r.out, std::string(kBanner) + "\xFE Loading " + Shown("SFDOORS.DAT") +
                       "\nError reading door file " + Shown("SFDOORS.DAT") + "\n");
}

TEST_F(StartupTest, SfmainIsReadWhenBothDoorFilesArePresent) {
  dir.CopyFixture("startup/POLLDOR.INI", "POLLDOR.INI");
  dir.CopyFixture("startup/SFDOORS.DAT", "SFDOORS.DAT");
  dir.Write("SFMAIN.DAT", "not a number\r\n");
  const auto r = Run({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r, "\xFE Loading " + Shown("SFMAIN.DAT") + "\n"));
  EXPECT_TRUE(Has(r, "Error reading door file " + Shown("SFMAIN.DAT") + "\n"));
}

TEST_F(StartupTest, MalformedOrShortDoorFilesFailTheStart) {
  dir.CopyFixture("startup/POLLDOR.INI", "POLLDOR.INI");
  std::string short_file;
  for (int i = 0; i < 28; ++i)
    short_file += "1\r\n";
  struct Row {
    const char* what;
    std::string door_file;
  };
  const Row rows[] = {
      {"letters in the speed", "12\r\nSam\r\nA\r\nB\r\n96OO\r\n"},
      {"a number too large", "99999999999\r\n"},
      {"a 28-line file without SFUSERS.DAT", short_file},
  };
  for (const Row& row : rows) {
    dir.Write("SFDOORS.DAT", row.door_file);
    const auto r = Run({});
    EXPECT_EQ(r.exitCode, 1) << row.what;
    EXPECT_TRUE(Has(r, "Error reading door file " + Shown("SFDOORS.DAT") + "\n")) << row.what;
  }
}

TEST_F(StartupTest, LocalModeIsTheFirstParameterInAnyCase) {
  dir.CopyFixture("startup/POLLDOR.INI", "POLLDOR.INI");
  for (const char* word : {"LOCAL", "local", "Local"}) {
    const auto r = Run({word});
    EXPECT_EQ(r.exitCode, 0) << word;
    EXPECT_FALSE(Has(r, "Loading")) << word;  // no door file is read
  }
  // As the second parameter it is an ordinary word: door mode, and no door file here.
  const auto r = Run({"/QX.DAT", "LOCAL"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r, "Error reading door file"));
}

TEST_F(StartupTest, TheEnvironmentVariableCannotMakeLocalMode) {
  dir.CopyFixture("startup/POLLDOR.INI", "POLLDOR.INI");
  const auto r = Run({}, {{"POLLDOR", "LOCAL"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r, "Error reading door file"));
}

}  // namespace
}  // namespace polldor
