// What the door captures is what the report reads: the door answers a questionnaire of
// every answer kind in local mode, and the report's CSV row holds the answers given.

#include <gtest/gtest.h>

#include <string>

#include "report/report_run.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::report {
namespace {

class DoorCapture : public test::TempDirTest {};

TEST_F(DoorCapture, TheReportReadsWhatTheDoorWrote) {
  dir.CopyFixture("report/SURVEY.DAT", "SURVEY.DAT");
  dir.Write("POLLDOR.INI", "[CONFIGURATION]\r\nVERSION=1.0a\r\n");
  // Yes; Green; Messages, Other (Gopher), Quit; two lines and END; phone; date; age.
  dir.Write("keys", "YBAOGopher\rQMore doors\ron Sundays\rEND\r5551234567\r123170\r42\r");
  test::RunOptions door;
  door.args = {"LOCAL", "-QSURVEY.DAT"};
  door.env = {{"POLLDOR_KEYS", dir.File("keys")}};
  door.timeout = std::chrono::seconds(60);
  const test::RunResult ran = test::RunProgram(POLLDOR_BINARY, door);
  ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;

  ReportOptions options;
  options.captures = {dir.File("POLLDOR.CAP")};
  options.scriptPath = dir.File("SURVEY.DAT");
  options.csvPath = dir.File("a.csv");
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_EQ(RunReport(options, sink, sink), 0);
  std::fclose(sink);
  const std::string csv = dir.Read("a.csv");
  const std::size_t row = csv.find("\r\n") + 2;
  ASSERT_TRUE(csv.substr(row).starts_with("Local Mode,")) << csv;
  // After the caller, the date and the time.
  std::size_t answers = row;
  for (int comma = 0; comma < 3; ++comma)
    answers = csv.find(',', answers) + 1;
  EXPECT_EQ(csv.substr(answers),
            "Yes,[B] Green,[A] Messages / [O] Other / Gopher / [Q] Quit,"
            "More doors / on Sundays / END,555-123-4567,12-31-70,42,\r\n");
}

}  // namespace
}  // namespace polldor::report
