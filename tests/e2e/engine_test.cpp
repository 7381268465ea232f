// Whole-program runs of questionnaires in local mode, as a sysop tries one at the console:
// the built program in a directory of fixture files, the headless console, the sysop's keys
// from a key file, and what lands on standard output, in the capture file and the CRC list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/engine_run.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::e2e {
namespace {

constexpr const char* kSeparator = ">>>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<";
constexpr const char* kCrcHeader = "POLLDOR CRC FILE\r\n\x1a\x1a";

std::string Record(std::uint32_t crc) {
  std::string r;
  for (int i = 0; i < 4; ++i)
    r += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return r;
}

class DemoAndCaptureTest : public EngineRunTest {
 protected:
  // Copies the tracked files of the demo questionnaire (not a capture left by `make demo`).
  void CopyDemo() {
    for (const char* name : {"POLLDOR.INI", "POLLDOR.CFG", "POLLDOR.DAT", "WELCOME.BBS",
                             "WELCOME.CLR", "GOODBYE.BBS"}) {
      std::ifstream in(std::string(POLLDOR_SOURCE_DIR) + "/examples/demo/" + name,
                       std::ios::binary);
      ASSERT_TRUE(in) << name;
      dir.Write(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
};

// The capture lines after the separator and the header of the block at `block`.
std::vector<std::string> Answers(const std::vector<std::string>& capture, std::size_t block = 0) {
  std::vector<std::string> answers;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    if (capture[i] != kSeparator) continue;
    if (seen++ != block) continue;
    for (std::size_t j = i + 2; j < capture.size() && capture[j] != kSeparator; ++j)
      answers.push_back(capture[j]);
  }
  return answers;
}

TEST_F(DemoAndCaptureTest, TheDemoRunsFromStartToEndAndKnowsTheCallerTheSecondTime) {
  CopyDemo();
  // A display file drops one waiting key before each of its lines; the yes/no question
  // after the welcome screen ignores any of these that are left.
  const std::size_t welcome_lines = test::DosLines(dir.Read("WELCOME.CLR")).size();
  const std::string keys = std::string(welcome_lines + 2, 'x') +
                           "n"                      // answered a door before: No
                           "b"                      // the colour: Green
                           "acq"                    // the parts used: two, then Quit
                           "first line\rEND\r"      // what the sysop should add
                           "5551234567\r123199\r";  // phone and birth date
  const test::RunResult first = Run(keys);
  EXPECT_EQ(first.exitCode, 0) << first.out;
  const std::string& out = first.out;
  EXPECT_TRUE(Has(out, "Welcome to the \033[1;33mpolldor")) << out;  // the ANSI form
  EXPECT_TRUE(Has(out, "Hello, Local Mode!  You are on port 1 at 0 bps with security level 1."))
      << out;
  EXPECT_TRUE(Has(out, "File does not exist!\n"));  // no CRC list yet
  EXPECT_FALSE(Has(out, "Welcome back"));
  EXPECT_TRUE(Has(out, "Green it is"));
  EXPECT_TRUE(Has(out, "Callers of level 100 and up would see one more line here."));
  EXPECT_FALSE(Has(out, "As a caller of level 100"));
  EXPECT_TRUE(Has(out, "That was the demo."));
  EXPECT_TRUE(Has(out, "Thank you, Local Mode.  Your answers are in POLLDOR.CAP."));
  EXPECT_TRUE(out.ends_with("\xFE Exiting to BBS\n")) << out;

  const std::vector<std::string> expected = {
      "2.  No",         "3.  [B]  Green",   "4.  [A]  Message areas",
      "4.  [C]  Doors", "4.  [Q] Quit",     "5.  first line",
      "5.  END",        "6.  555-123-4567", "7.  12-31-99"};
  EXPECT_EQ(Answers(test::DosLines(dir.Read("POLLDOR.CAP"))), expected);
  const std::string record = Record(NameCrc("Local Mode"));
  EXPECT_EQ(dir.Read("DEMO.CRC"), kCrcHeader + record);

  const test::RunResult second = Run(keys);
  EXPECT_EQ(second.exitCode, 0) << second.out;
  EXPECT_TRUE(Has(second.out, "Welcome back: you have been through this demo before."))
      << second.out;
  EXPECT_EQ(dir.Read("DEMO.CRC"), kCrcHeader + record + record);
  const auto capture = test::DosLines(dir.Read("POLLDOR.CAP"));
  EXPECT_EQ(Answers(capture, 1), expected);
}

TEST_F(DemoAndCaptureTest, TheCaptureFileHoldsOneNumberedBlockPerCall) {
  // The unfinished word at the end of a full multi-line field (79 columns for an ANSI
  // caller) moves to the next line, where the caller finishes it.
  const std::string full_line =
      "The quick brown fox jumps over the lazy dog and then keeps running across the f";
  ASSERT_EQ(full_line.size(), 79u);
  const std::string script =
      "!CAPT ON\r\n"
      "?Do you like doors\r\n"
      "!MULT Colours\r\n"
      " Red\r\n Green\r\n Blue\r\n Gold\r\n"
      "!ENDLIST\r\n"
      "!RESP ON\r\n"
      ":Tell us more\r\n"
      ";Anything else\r\n"
      "!RESP OFF\r\n"
      ":One line\r\n"
      "?Second\r\n?Third\r\n?Fourth\r\n?Fifth\r\n";
  const std::string keys = "y" + std::string("caq") + full_line + "ield\rEND\r" +
                           "\r"  // nothing else
                           "ok\r"
                           "\ryn\r";  // one line, then four yes/no answers
  const test::RunResult r = RunScript(script, keys);
  EXPECT_EQ(r.exitCode, 0) << r.out;

  const std::string capture = dir.Read("POLLDOR.CAP");
  const std::string header_end = capture.substr(0, capture.find("\r\n", 52) + 2);
  EXPECT_TRUE(std::regex_match(
      header_end,
      std::regex(std::string(kSeparator) + "\r\n1\\.  Local Mode on \\d\\d-\\d\\d-\\d\\d at "
                                           "\\d\\d:\\d\\d:\\d\\d\r\n")))
      << header_end;
  EXPECT_EQ(capture.substr(header_end.size()),
            "2.  Yes\r\n"
            "3.  [C]  Blue\r\n"  // the three choices of one MULT share one number
            "3.  [A]  Red\r\n"
            "3.  [Q] Quit\r\n"
            "4.  The quick brown fox jumps over the lazy dog and then keeps running across "
            "the \r\n"
            "4.  field\r\n"
            "4.  END\r\n"
            "5.  N/A\r\n"
            "6.  ok\r\n"
            "7.  No\r\n"
            "8.  Yes\r\n"
            "9.  No\r\n"
            "10. No\r\n");
  // On the screen the cut word went from the full line and came back on the next.
  EXPECT_TRUE(Has(r.out, "across the \033[0m\b \b\r\n")) << r.out;

  const test::RunResult again = RunScript("!CAPT ON\r\n?Once more\r\n", "y");
  EXPECT_EQ(again.exitCode, 0);
  const auto lines = test::DosLines(dir.Read("POLLDOR.CAP"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kSeparator), 2);
  EXPECT_EQ(lines.back(), "2.  Yes");
}

TEST_F(DemoAndCaptureTest, RepeatCallersAreFoundInTheCrcListOrTheCaptureFile) {
  struct Row {
    const char* kind;
    const char* script;
    const char* searched;
  };
  const Row rows[] = {
      {"crc list",
       "!USEC ON\r\n!IF REPE = SEEN.CRC\r\nwelcome-back\r\n!ENDIF\r\n!CAPT ON SEEN.CRC\r\n",
       "SEEN.CRC"},
      {"capture file", "!IF REPE = POLLDOR.CAP\r\nwelcome-back\r\n!ENDIF\r\n!CAPT ON\r\n",
       "POLLDOR.CAP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    std::filesystem::remove(dir.File(row.searched));
    dir.Write("POLLDOR.DAT", row.script);
    const test::RunResult first = Run("");
    EXPECT_TRUE(Has(first.out, "File does not exist!\n")) << first.out;
    EXPECT_TRUE(Markers(first.out).empty()) << first.out;

    const test::RunResult second = Run("");
    EXPECT_EQ(Markers(second.out), std::vector<std::string>{"welcome-back"}) << second.out;

    // Another caller is not taken for the one who answered before.
    dir.Write("SFDOORS.DAT", DoorFile("Carol Caller", 30, true));
    const test::RunResult other = Run("", {});
    EXPECT_EQ(other.exitCode, 0) << other.out;
    EXPECT_TRUE(Markers(other.out).empty()) << other.out;
    std::filesystem::remove(dir.File("SFDOORS.DAT"));
  }
  const std::string local = Record(NameCrc("Local Mode"));
  EXPECT_EQ(dir.Read("SEEN.CRC"), kCrcHeader + local + local + Record(NameCrc("Carol Caller")));
}

TEST_F(DemoAndCaptureTest, TheGlobalScriptsSettingsHoldInTheQuestionnaire) {
  dir.Write("POLLDOR.CFG",
            "!NUMBERED ON\r\n!DEFAULT Y\r\n!CAPTURE ON\r\n!OTHER ON\r\n"
            "!RESPONSE ON\r\n!DISPLAY ON\r\n!MAXLINES 2\r\n!PROMPT :\r\n");
  const test::RunResult r = RunScript(
      "?Ready\r\n"
      "!LIST Pick one\r\n One\r\n Two\r\n!ENDLIST\r\n"
      ":Two lines at most\r\n",
      "\r"        // the default answer, which is now Yes
      "2\r"       // the item numbered 2
      "a\rb\r");  // two lines end the response
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const auto lines = OutputLines(r.out);
  auto shown = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(shown("Ready [Y/n] Yes")) << r.out;
  EXPECT_TRUE(shown("[ Pick one ]"));
  EXPECT_TRUE(shown("[1]  One"));
  EXPECT_TRUE(shown("[2]  Two"));
  EXPECT_TRUE(shown("[3] Other"));
  EXPECT_TRUE(Has(r.out, "[1..3] 2"));
  // Numbered lines with the prompt character; the field is 77 wide for an ANSI caller.
  const std::string field = "\033[1;33;44m" + std::string(77, ' ') + "\033[77D";
  EXPECT_TRUE(Has(r.out, "1:" + field + "a")) << r.out;
  EXPECT_TRUE(Has(r.out, "2:" + field + "b"));
  EXPECT_EQ(Answers(test::DosLines(dir.Read("POLLDOR.CAP"))),
            (std::vector<std::string>{"2.  Yes", "3.  [2]  Two", "4.  a", "4.  b"}));
}

}  // namespace
}  // namespace polldor::e2e
