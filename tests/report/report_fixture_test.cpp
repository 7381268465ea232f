// The report of a capture file holding every kind of answer, as text, CSV and HTML, against
// the expected files beside it; and the filters.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/report_run.h"
#include "tests/support/temp_dir.h"

namespace polldor::report {
namespace {

// Runs the whole report in process and compares its output with stored files or telling fragments.
// Fixture() gives options for the shared capture and script, a test adjusts them, and Report()
// passes them to RunReport with two in-memory streams and returns the exit code and both texts.
// CSV and HTML go to the test's temporary directory and are read back from there. The expected
// files come from the source tree and are matched byte for byte, so a change of output format has
// to change them too.
const std::string kFixtures = std::string(POLLDOR_SOURCE_DIR) + "/tests/fixtures/report/";

// A file that cannot be opened reads as empty, so a missing expected file shows up as a failed
// comparison with the report's output.
std::string ReadFile(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buf[4096];
  // The count from fread bounds each append, so zero bytes survive: a file of 5000 bytes arrives
  // as 4096, then 904, and the next read of 0 ends the loop.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

// Standard output and standard error of one report.
struct Output {
  int exitCode = 0;
  std::string out;
  std::string err;
};

// A stdio stream that writes to a growing heap buffer. open_memstream brings data_ and size_ up to
// date only on a flush or close, and leaves the buffer for its user to free.
class Memory {
 public:
  Memory() : file_(open_memstream(&data_, &size_)) {}
  ~Memory() {
    // Take() leaves file_ null, so the stream is not closed twice; the buffer is freed either way.
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  // Closes the stream before reading the buffer, so it may be called once, after the last write.
  std::string Take() {
    std::fclose(file_);
    file_ = nullptr;
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  // Declared after data_ and size_ because members are initialised in this order: were it first,
  // their initialisers would overwrite what open_memstream stored.
  std::FILE* file_;
};

class ReportTest : public test::TempDirTest {
 protected:
  Output Report(ReportOptions options) {
    Memory out, err;
    Output o;
    o.exitCode = RunReport(options, out.file(), err.file());
    o.out = out.Take();
    o.err = err.Take();
    return o;
  }

  ReportOptions Fixture() {
    ReportOptions options;
    options.captures = {kFixtures + "ANSWERS.CAP"};
    options.scriptPath = kFixtures + "SURVEY.DAT";
    return options;
  }
};

TEST_F(ReportTest, TextSummaryOfEveryAnswerKind) {
  const Output o = Report(Fixture());
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, ReadFile(kFixtures + "expected.txt"));
  const std::string cap = kFixtures + "ANSWERS.CAP";
  // Each warning starts with the line where the trouble was found and then names the line where
  // the block began. Skipped blocks are warnings only and leave the exit code at 0.
  EXPECT_EQ(o.err, cap + ":27: warning: block of line 24 skipped: line 27 is no answer line\n" +
                       cap +
                       ":54: warning: block of line 52 skipped: its last line has no line end "
                       "(torn, or still being written)\n");
}

TEST_F(ReportTest, CsvHasOneRowPerBlock) {
  ReportOptions options = Fixture();
  options.csvPath = dir.File("answers.csv");
  options.text = false;
  const Output o = Report(options);
  EXPECT_EQ(o.exitCode, 0);
  // With the text report off, a CSV written to a file must leave standard output empty.
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(dir.Read("answers.csv"), ReadFile(kFixtures + "expected.csv"));
}

TEST_F(ReportTest, HtmlPageHasAChartPerQuestion) {
  ReportOptions options = Fixture();
  options.htmlPath = dir.File("answers.html");
  options.text = false;
  EXPECT_EQ(Report(options).exitCode, 0);
  const std::string html = dir.Read("answers.html");
  EXPECT_EQ(html, ReadFile(kFixtures + "expected.html"));
  // Self-contained: nothing is fetched, nothing runs.
  for (const char* outside : {"http:", "https:", "<script", "src=", "@import", "url("}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
  // The caller's text is shown, not run.
  EXPECT_NE(html.find("&lt;b&gt;Nice&lt;/b&gt; &amp; &quot;quick&quot;"), std::string::npos);
  // Code page 437 (82h) shown as UTF-8.
  EXPECT_NE(html.find("and a caf\u00e9 for a chat"), std::string::npos);
}

TEST_F(ReportTest, FiltersChooseTheBlocks) {
  struct Row {
    const char* what;
    int from, to;
    std::string caller;
    bool latest;
    std::string callers;  // the first cells of the CSV rows
  };
  // Dates are year, month and day in one integer, with 0 for no limit. Both ends are included:
  // 19931207 to 19931207 still keeps BOB BAKER.
  const Row rows[] = {
      {"all", 0, 0, "", false, "ANN ARBOR,BOB BAKER,ann arbor,DÄNE,FRED,"},
      {"from", 19931207, 0, "", false, "BOB BAKER,ann arbor,DÄNE,FRED,"},
      {"to", 0, 19931207, "", false, "ANN ARBOR,BOB BAKER,"},
      {"one day", 19931207, 19931207, "", false, "BOB BAKER,"},
      {"caller in any case", 0, 0, "Ann Arbor", false, "ANN ARBOR,ann arbor,"},
      {"caller in UTF-8", 0, 0, "dÄne", false, "DÄNE,"},
      // Case matters, as in the door's REPE and CRC list: ANN ARBOR and ann arbor are two.
      {"latest per caller", 0, 0, "", true, "ANN ARBOR,BOB BAKER,ann arbor,DÄNE,FRED,"},
      {"latest before a date", 0, 19931207, "", true, "ANN ARBOR,BOB BAKER,"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ReportOptions options = Fixture();
    options.fromDate = row.from;
    options.toDate = row.to;
    options.caller = row.caller;
    options.latest = row.latest;
    // The rows share one file name, so each report has to replace the CSV of the row before.
    options.csvPath = dir.File("f.csv");
    options.text = false;
    ASSERT_EQ(Report(options).exitCode, 0);
    const std::string csv = dir.Read("f.csv");
    std::string callers;
    // Starts after the header and steps from one line end to the next. The last row ends in CRLF
    // too, which brings `at` to csv.size() and stops the loop.
    for (std::size_t at = csv.find("\r\n") + 2; at < csv.size(); at = csv.find("\r\n", at) + 2)
      callers += csv.substr(at, csv.find(',', at) - at) + ",";
    EXPECT_EQ(callers, row.callers);
  }
}

TEST_F(ReportTest, FilesThatCannotBeReadOrWrittenFailButTheOthersAreReported) {
  ReportOptions options = Fixture();
  options.captures.push_back(dir.File("MISSING.CAP"));
  options.htmlPath = dir.File("no/such/dir/a.html");
  const Output o = Report(options);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("MISSING.CAP: error: cannot read: file not found"), std::string::npos);
  EXPECT_NE(o.err.find("a.html: error: cannot write"), std::string::npos);
  // The missing file counts among the 2 capture files, while the 5 blocks all come from
  // ANSWERS.CAP.
  EXPECT_NE(o.out.find("5 blocks from 2 capture files"), std::string::npos);
}

TEST_F(ReportTest, EachCaptureTheScriptOpensHasItsOwnQuestions) {
  // Numbering starts again at 2 with each !CAPTURE ON, so a line "2." alone does not tell One from
  // Two.
  dir.Write("Q.DAT", "!CAPTURE ON\r\n?One\r\n!CAPTURE ON\r\n;Two\r\n");
  const std::string sep = ">>>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<\r\n";
  auto block = [&](const std::string& who, const std::string& when, const std::string& line) {
    return sep + "1.  " + who + " on " + when + "\r\n2.  " + line + "\r\n";
  };
  // Two callers at once, then ANN again: a call that dropped, and one that did not.
  dir.Write("POLLDOR.CAP",
            block("ANN", "12-06-93 at 10:00:00", "Yes") +
                block("BOB", "12-06-93 at 10:00:30", "No") +
                block("ANN", "12-06-93 at 10:01:00", "hello") +
                block("BOB", "12-06-93 at 10:02:00", "world") +
                block("ANN", "12-07-93 at 10:00:00", "*** Ended early: time up ***") +
                block("ANN", "12-08-93 at 10:00:00", "Yes"));
  ReportOptions options;
  options.captures = {dir.File("POLLDOR.CAP")};
  options.scriptPath = dir.File("Q.DAT");
  options.style.unicodeBars = false;
  const Output o = Report(options);
  EXPECT_EQ(o.exitCode, 0) << o.err;
  // One gets Yes and No from the first blocks of ANN and BOB, and Yes from ANN's last call: 3
  // calls. Two gets "hello" and "world": 2 calls. ANN's call of 12-07 holds only its end mark, so
  // it counts as ended early and answers neither question.
  for (const char* expected :
       {"1 call ended early (1 time up)\n",
        "\nCapture opened at line 1 of Q.DAT (POLLDOR.CAP)\n\n2. One  (yes/no, 3 calls)\n",
        "\nCapture opened at line 3 of Q.DAT (POLLDOR.CAP)\n\n2. Two  (text, 2 calls)\n"}) {
    EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "\n" << o.out;
  }
}

TEST_F(ReportTest, ThePageShowsPhoneNumbersAndDatesOnlyWhenAskedTo) {
  ReportOptions options = Fixture();
  options.htmlPath = dir.File("a.html");
  options.text = false;
  ASSERT_EQ(Report(options).exitCode, 0);
  // Both runs write a.html, so this page must be read before the second run replaces it.
  const std::string shown = dir.Read("a.html");
  options.personal = true;
  ASSERT_EQ(Report(options).exitCode, 0);
  const std::string personal = dir.Read("a.html");
  for (const char* value : {"555-123-4567", "555-987-6543", "12-31-70", "10-10-75"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(shown.find(value), std::string::npos);
    // Finding the value here proves that the fixture holds it, so its absence above is the page's
    // doing.
    EXPECT_NE(personal.find(value), std::string::npos);
  }
  // The CSV, the sysop's own record, keeps them.
  EXPECT_NE(ReadFile(kFixtures + "expected.csv").find("555-987-6543"), std::string::npos);
}

}  // namespace
}  // namespace polldor::report
