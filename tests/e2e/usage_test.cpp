// --help and --version, only as the whole command line.

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

TEST(Usage, HelpAndVersionAsTheWholeCommandLine) {
  TempDir dir;  // no POLLDOR.INI: a door run would stop at once
  for (const char* ask : {"--help", "-h", "-H", "/?"}) {
    const RunResult help = RunPolldor({ask}, dir.path());
    EXPECT_EQ(help.exitCode, 0) << ask;
    EXPECT_EQ(help.out.rfind("Usage: polldor [LOCAL] [options]\n", 0), 0u) << ask << help.out;
    EXPECT_NE(help.out.find("-Dfile"), std::string::npos) << ask;
  }
  const RunResult version = RunPolldor({"--version"}, dir.path());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "polldor 1.0a (release 08-11-93)\n");

  // Anything else is a door run, read as the door always read its command line.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"LOCAL", "--help"}, {"--version", "x"}, {"--HELP"}, {"-h", "x"}}) {
    const RunResult run = RunPolldor(args, dir.path());
    EXPECT_EQ(run.exitCode, 1) << args[0];
    EXPECT_NE(run.out.find("POLLDOR.INI configuration file missing!"), std::string::npos)
        << run.out;
  }
}

}  // namespace
}  // namespace polldor::test
