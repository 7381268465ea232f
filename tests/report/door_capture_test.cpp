// What the door captures is what the report reads: the door answers a questionnaire of
// every answer kind in local mode, and the report's CSV row holds the answers given.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/report_run.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::report {
namespace {

class DoorCapture : public test::TempDirTest {
 protected:
  // One local call of the survey with the sysop's `keys`.
  test::RunResult RunSurvey(const std::string& keys) {
    dir.Write("keys", keys);
    test::RunOptions door;
    door.args = {"LOCAL", "-QSURVEY.DAT"};
    door.env = {{"POLLDOR_KEYS", dir.File("keys")}};
    door.timeout = std::chrono::seconds(60);
    return test::RunProgram(POLLDOR_BINARY, door);
  }
};

TEST_F(DoorCapture, TheReportReadsWhatTheDoorWrote) {
  dir.CopyFixture("report/SURVEY.DAT", "SURVEY.DAT");
  dir.Write("POLLDOR.INI", "[CONFIGURATION]\r\nVERSION=1.0a\r\n");
  // Yes; Green; Messages, Other (Gopher), Quit; two lines and END; phone; date; age.
  const test::RunResult ran =
      RunSurvey("YBAOGopher\rQMore doors\ron Sundays\rEND\r5551234567\r123170\r42\r");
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

TEST_F(DoorCapture, TheReportCountsEachCallOnceAsTheDoorMeantIt) {
  dir.CopyFixture("report/SURVEY.DAT", "SURVEY.DAT");
  dir.Write("POLLDOR.INI", "[CONFIGURATION]\r\nVERSION=1.0a\r\n");
  const char* const calls[] = {
      // Yes; Green; Messages, Other (Gopher), Quit; two lines and END; phone; date; age.
      "YBAOGopher\rQMore doors\ron Sundays\rEND\r5551234567\r123170\r42\r",
      // No; Blue; Other with the detail "Sky", Quit; a response of only Q; Ctrl-C at the
      // phone and the date (as an Escape); no age.
      "NCOSky\rQQ\r\x03\x03\r",
  };
  for (const char* keys : calls) {
    const test::RunResult ran = RunSurvey(keys);
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
  }
  // A call that dropped, closed as the door closes it.
  std::string cap = dir.Read("POLLDOR.CAP");
  cap +=
      ">>>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<\r\n"
      "1.  Fred on 01-02-94 at 09:00:00\r\n2.  Yes\r\n"
      "3.  *** Ended early: carrier lost ***\r\n";
  dir.Write("POLLDOR.CAP", cap);

  ReportOptions options;
  options.captures = {dir.File("POLLDOR.CAP")};
  options.scriptPath = dir.File("SURVEY.DAT");
  options.style.unicodeBars = false;
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_EQ(RunReport(options, out, sink), 0);
  std::fclose(sink);
  std::fclose(out);
  const std::string report(text, size);
  std::free(text);
  for (const char* expected : {
           "3 blocks from 1 capture file\n",
           "Callers: 2,",  // "Local Mode" twice, and Fred
           "1 call ended early (1 carrier lost)\n",
           "2. Do you like doors  (yes/no, 3 calls)",
           "3. Your favourite colour  (choice, 2 calls)",
           // Both chose Other; "Sky" is a detail, not the end of a response.
           "  [O] Other                    ##############################        2 100.0%\n"
           "  Most given texts:\n         1x  Gopher\n         1x  Sky\n",
           "5. Anything else?  (text, 2 calls)\n"
           "  Answered                     ###############...............        1  50.0%\n"
           "  No answer                    ###############...............        1  50.0%\n",
           "6. Phone number  (phone number, 2 calls)\n"
           "  555-123-4567                 ###############...............        1  50.0%\n"
           "  No answer                    ###############...............        1  50.0%\n",
           "7. Birth date  (date, 2 calls)\n"
           "  12-31-70                     ###############...............        1  50.0%\n"
           "  No answer ",
       }) {
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
  }
  EXPECT_EQ(report.find("Quit"), std::string::npos) << report;
}

}  // namespace
}  // namespace polldor::report
