// Whole-program runs of scripts that steer themselves: IF/ELSE blocks, answer sections,
// GOTO, CALL and ERRO, seen through the lines the run shows and the exit code.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/engine_run.h"

namespace polldor::e2e {
namespace {

using Lines = std::vector<std::string>;

// Runs scripts that choose their own path and checks which lines come out, in what order, and with
// what exit code. RunScript stores the script and queues the keys that answer its questions.
// Branches carry marker lines of lower-case letters and dashes, which Markers picks out of the
// output. Text with capitals or spaces drops out there and has to be looked up through
// OutputLines.
class FlowTest : public EngineRunTest {};

TEST_F(FlowTest, NestedBlocksAndSectionsRunExactlyTheTakenBranches) {
  const std::string script =
      "?First\r\n"
      "!IF Q0 = Y\r\n"
      "in-yes\r\n"
      "!IF SECU = 1\r\n"
      "in-secu\r\n"
      "!IF NODE > 0\r\n"
      "never-node\r\n"
      "!ELSE\r\n"
      "else-node\r\n"
      "!IF Q0 = N\r\n"
      "never-n\r\n"
      "!ELSE\r\n"
      "else-n\r\n"
      "!ENDIF\r\n"
      "!ENDIF\r\n"
      "!ENDIF\r\n"
      "!ELSE\r\n"
      "in-no\r\n"
      "!IF NOTSECU = 1\r\n"
      "never-secu\r\n"
      "!ELSE\r\n"
      "no-secu\r\n"
      "!ENDIF\r\n"
      "!ENDIF\r\n"
      "after-if\r\n"
      "+\r\n"
      "yes-section\r\n"
      "+\r\n"
      "-\r\n"
      "no-section\r\n"
      "-\r\n"
      "!IF SECU = 1\r\n"
      "?Inner\r\n"
      "+B\r\n"
      "inner-yes\r\n"
      "?Deeper\r\n"
      "-B\r\n"
      "deeper-no\r\n"
      "-E\r\n"
      "+E\r\n"
      "-B\r\n"
      "inner-no\r\n"
      "-E\r\n"
      "+\r\n"  // a bare sign inside a block closes the block
      "after-block\r\n"
      "!ENDIF\r\n"
      "end\r\n";
  struct Row {
    const char* keys;
    Lines shown;
  };
  // With "yyn" the keys answer First, Inner and Deeper. The No to Deeper opens the section nested
  // under Inner's Yes, yet inner-no stays hidden, because the outer sections still go by Inner's
  // own answer. With "nn" Deeper is not asked, so two keys are enough.
  const Row rows[] = {
      {"yyn",
       {"in-yes", "in-secu", "else-node", "else-n", "after-if", "yes-section", "inner-yes",
        "deeper-no", "after-block", "end"}},
      {"nn", {"in-no", "no-secu", "after-if", "no-section", "inner-no", "after-block", "end"}},
  };
  for (const Row& row : rows) {
    const test::RunResult r = RunScript(script, row.keys);
    EXPECT_EQ(r.exitCode, 0) << row.keys;
    // Comparing the whole list catches a branch run twice or out of order as well as a wrong one.
    EXPECT_EQ(Markers(r.out), row.shown) << row.keys << "\n" << r.out;
  }
}

// The keys "yyn" answer Again three times: two jumps back and one pass onward, hence three times
// top. TOP is also defined near the end, but the jump takes the first one, or never-e would show.
TEST_F(FlowTest, GotoJumpsForwardBackAndOutOfABlock) {
  const test::RunResult r = RunScript(
      "!GOTO FORWARD\r\n"
      "never-a\r\n"
      "!LABEL FORWARD\r\n"
      "forward\r\n"
      "!IF SECU = 1\r\n"
      "!GOTO outside\r\n"  // labels match whatever their case
      "never-b\r\n"
      "!ENDIF\r\n"
      "never-c\r\n"
      "!LABEL OUTSIDE\r\n"
      "outside\r\n"
      "!IF SECU = 1\r\n"
      "!IF SECU = 1\r\n"
      "!GOTO FORWARD\r\n"  // two blocks deep: ignored
      "deep\r\n"
      "!ENDIF\r\n"
      "!ENDIF\r\n"
      "!LABEL TOP\r\n"
      "top\r\n"
      "?Again\r\n"
      "+\r\n"
      "!GOTO TOP\r\n"
      "+\r\n"
      "!GOTO MISSING\r\n"
      "never-d\r\n"
      "!LABEL TOP\r\n"
      "never-e\r\n",
      "yyn");
  // A jump to a missing label ends the run without an error: never-d stays hidden and the code is
  // 0.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Markers(r.out), (Lines{"forward", "outside", "deep", "top", "top", "top"})) << r.out;
}

TEST_F(FlowTest, CalledScriptsGetTheirParametersAndTheirErrorsEndTheRun) {
  dir.Write("SUB.DAT", "sub got %1 and %2\r\n");
  // Passes its own parameters on, so the values must survive two levels of calls.
  dir.Write("CHAIN.DAT", "!CALL SUB.DAT %1 %2\r\n");
  dir.Write("STOP.DAT", "!ERRO 7\r\nnever-in-stop\r\n");
  dir.Write("ASKS.DAT",
            "+\r\n"  // the caller's answer is not seen here
            "never-seen\r\n"
            "+\r\n"
            "in-asks\r\n");
  struct Row {
    const char* script;
    const char* keys;
    const char* shown;  // a line of standard output
    Lines markers;
    int exit;
  };
  // A missing script leaves a result of 2 and the calling script goes on, while the ERRO 7 inside
  // STOP.DAT ends the calling script too. The name chain.dat finds CHAIN.DAT whatever its case.
  const Row rows[] = {
      {"!CALL SUB.DAT red blue\r\nback\r\n", "", "sub got red and blue", {"back"}, 0},
      {"!CALL chain.dat one two\r\nback\r\n", "", "sub got one and two", {"back"}, 0},
      {"!CALL MISSING.DAT\r\nback\r\n", "", "File MISSING.DAT not found!", {"back"}, 2},
      {"!CALL STOP.DAT\r\nnever-after\r\n", "", "", {}, 7},
      {"?Go\r\n!CALL ASKS.DAT\r\n", "y", "", {"in-asks"}, 0},
  };
  for (const Row& row : rows) {
    const test::RunResult r = RunScript(row.script, row.keys);
    EXPECT_EQ(r.exitCode, row.exit) << row.script << r.out;
    // An empty text means the row has no such line to look for. Lines with spaces, such as "sub
    // got red and blue", are no markers and need this separate search.
    if (*row.shown) {
      const Lines lines = OutputLines(r.out);
      EXPECT_NE(std::find(lines.begin(), lines.end(), row.shown), lines.end())
          << row.script << r.out;
    }
    EXPECT_EQ(Markers(r.out), row.markers) << row.script << r.out;
  }
}

TEST_F(FlowTest, ErroSetsTheExitCode) {
  struct Row {
    const char* script;
    const char* keys;
    int exit;
  };
  // ERRO with a number from 1 up ends the run at once with that code, even inside a block. ERRO ON
  // only sets a switch: the script goes on, and the last answer gives the code, 1 for y and 0 for
  // n.
  const Row rows[] = {
      {"!ERRO 9\r\nnever\r\n", "", 9},
      {"!IF SECU = 1\r\n!ERRO 4\r\n!ENDIF\r\nnever\r\n", "", 4},
      // With a code of 0 the latest answer gives it: 1 for Yes.
      {"?Ready\r\n!ERRO 0\r\n", "y", 1},
      {"!ERRO ON\r\n?Ready\r\n", "y", 1},
      {"!ERRO ON\r\n?Ready\r\n", "n", 0},
      {"!ERRO 70000\r\n?Ready\r\n", "y", 1},  // no 16-bit number: only the switch
      {"!CANCEL\r\nnever\r\n", "", 0},
  };
  for (const Row& row : rows) {
    const test::RunResult r = RunScript(row.script, row.keys);
    EXPECT_EQ(r.exitCode, row.exit) << row.script;
    // The only markers in these scripts stand after a command that must end the run, so one shown
    // means that it went on.
    EXPECT_TRUE(Markers(r.out).empty()) << row.script << r.out;
    // Nothing may follow the closing message, so an early stop still has to leave by the normal
    // way out.
    EXPECT_TRUE(r.out.ends_with("\xFE Exiting to BBS\n")) << row.script << r.out;
  }
}

TEST_F(FlowTest, NestingTooDeepStopsTheRunInOrder) {
  // No block is closed, so each IF opens one inside the last. The count must stay above the depth
  // the program allows, or never-inner would be reached.
  std::string deep_ifs;
  for (int i = 0; i < 300; ++i)
    deep_ifs += "!IF SECU = 1\r\n";
  struct Row {
    const char* name;
    std::string script;
    std::size_t levels;  // at least this many nested runs before the stop
  };
  // The control character stands in a literal of its own because the d and e of "deep" are hex
  // digits and would be read as part of the escape.
  const Row rows[] = {
      // Ctrl-B: no page pauses, so nothing waits for a key.
      {"a script that calls itself",
       "\x02"
       "deep\r\n!CALL POLLDOR.DAT\r\nnever-back\r\n",
       16},
      {"blocks inside blocks", deep_ifs + "never-inner\r\n", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const test::RunResult r = RunScript(row.script);
    // Recursion that ran out of stack would end the process by a signal; the depth limit has to
    // stop it first.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const Lines lines = OutputLines(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "\xFE Blocks and called scripts nested too deeply: run stopped"),
              lines.end())
        << r.out;
    const Lines markers = Markers(r.out);
    EXPECT_GE(markers.size(), row.levels);
    // Fails if never-back or never-inner shows, since the stop must end all open levels instead of
    // returning to them. The row of blocks has no markers, and all_of holds for an empty list.
    EXPECT_TRUE(std::all_of(markers.begin(), markers.end(), [](const std::string& m) {
      return m == "deep";
    })) << r.out;
    EXPECT_TRUE(r.out.ends_with("\xFE Exiting to BBS\n"));
  }
}

}  // namespace
}  // namespace polldor::e2e
