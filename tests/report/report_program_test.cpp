// The polldor-report program: its command line and where its outputs go.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::report {
namespace {

// Starts the built polldor-report program as a separate process and judges it by its exit code and
// its two output streams. Report() fixes the locale variables, so the choice of bar characters
// does not depend on the machine. The codes expected are 0 for success, 1 for a capture that
// cannot be read and 2 for a refused command line.
const std::string kCapture = std::string(POLLDOR_SOURCE_DIR) + "/tests/fixtures/report/ANSWERS.CAP";

test::RunResult Report(std::vector<std::string> args) {
  test::RunOptions options;
  options.args = std::move(args);
  // LC_ALL and LC_CTYPE outrank LANG; set to empty they count as unset, which leaves LANG=C to
  // decide.
  options.env = {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}};
  return test::RunProgram(POLLDOR_REPORT_BINARY, options);
}

TEST(ReportProgram, CommandLine) {
  struct Row {
    std::vector<std::string> args;
    int exit_code;
  };
  // Standard output has room for one report: two outputs sent to "-", or --text beside one, are
  // refused.
  const Row rows[] = {
      {{}, 2},
      {{"--bogus", kCapture}, 2},
      {{"--from", "12/06/93", kCapture}, 2},
      {{"--csv"}, 2},
      {{"--csv", "-", "--html", "-", kCapture}, 2},
      {{"--text", "--csv", "-", kCapture}, 2},
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{kCapture}, 0},
      {{"/nonexistent/X.CAP"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.empty() ? "(none)" : row.args.front());
    EXPECT_EQ(Report(row.args).exitCode, row.exit_code);
  }
}

TEST(ReportProgram, CsvOnStandardOutputAloneAndAsciiBarsWithoutUtf8) {
  const test::RunResult csv = Report({"--csv", "-", kCapture});
  ASSERT_EQ(csv.exitCode, 0);
  EXPECT_TRUE(csv.out.starts_with("caller,date,time,2,3,4,5,6,7,8,ended early\r\n")) << csv.out;
  EXPECT_NE(csv.err.find("block of line 24 skipped"), std::string::npos);

  const test::RunResult text = Report({kCapture});
  ASSERT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("  Yes                          ##################............"),
            std::string::npos)
      << text.out;
}

}  // namespace
}  // namespace polldor::report
