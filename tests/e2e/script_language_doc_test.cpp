// The examples of docs/script-language.md run in the door as shown: every script block,
// every example of its tables, and every command the text writes with its "!".

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/keyword.h"
#include "engine/script_text.h"
#include "tests/e2e/engine_run.h"

namespace polldor::e2e {
namespace {

// Binary mode keeps the page's bytes as they are. A file that cannot be opened gives an empty
// string, not an error here; the minimum counts and the block count in the tests then fail.
std::string ReadDoc() {
  std::ifstream in(std::string(POLLDOR_SOURCE_DIR) + "/docs/script-language.md", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits at LF only, so a CR would stay at the end of its line and keep a fence from matching in
// ScriptBlocks. Empty lines are kept, and a last line without a line end still counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The ```polldor blocks, each as its lines.
std::vector<std::vector<std::string>> ScriptBlocks(const std::vector<std::string>& doc) {
  std::vector<std::vector<std::string>> blocks;
  bool inside = false;
  for (const std::string& line : doc) {
    // A fence must be the whole line. Blocks of another language never set `inside`, so their
    // closing fence is passed over like ordinary text.
    if (!inside && line == "```polldor") {
      inside = true;
      blocks.emplace_back();
    } else if (inside && line == "```") {
      inside = false;
    } else if (inside) {
      blocks.back().push_back(line);
    }
  }
  return blocks;
}

// Splits a table row at its bars and trims the spaces: "| a | b |" gives "a" and "b". The scan
// starts at 1 to skip the leading bar, and text after the last bar is dropped.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|') {
      const std::size_t first = cell.find_first_not_of(' ');
      // A blank cell must be caught first: with `first` at npos, substr would throw.
      cells.push_back(first == std::string::npos
                          ? std::string()
                          : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

// The code of every cell in a table's Example column.
std::vector<std::string> TableExamples(const std::vector<std::string>& doc) {
  std::vector<std::string> examples;
  // Index of the Example column in the current table, or -1 while no header with one has been met.
  // A line that is not a table row resets it, so one table's column never carries over to the
  // next.
  int column = -1;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (doc[i].empty() || doc[i][0] != '|') {
      column = -1;
      continue;
    }
    const std::vector<std::string> cells = Cells(doc[i]);
    if (column < 0) {
      for (std::size_t c = 0; c < cells.size(); ++c)
        if (cells[c] == "Example") column = static_cast<int>(c);
      continue;
    }
    const auto at = static_cast<std::size_t>(column);
    if (at >= cells.size()) continue;
    const std::string& cell = cells[at];
    // Only cells wholly between backquotes count, which also drops the dashes of the row under the
    // header. The size check demands at least one character between the quotes.
    if (cell.size() > 2 && cell.front() == '`' && cell.back() == '`') {
      examples.push_back(cell.substr(1, cell.size() - 2));
    }
  }
  return examples;
}

// The keys a caller types to answer a one-line example.
std::string KeysFor(const std::string& line) {
  // The four characters after the first, in upper case, so "!date x" gives "DATE". The length
  // check keeps substr from throwing on an empty line.
  const std::string key = line.size() > 1 ? engine::UpperAscii(line.substr(1, 4)) : "";
  switch (line.empty() ? ' ' : line[0]) {
    case '?':
      // A yes/no question gets a single key without Enter; the typed answers below end in a CR.
      return "y";
    case ':':
    case ';':
      return "an answer\r";
    case '#':
      return "5551234567\r";
    case '@':
      return "123199\r";
    case '!':
      if (key == "YESO") return "y";
      if (key == "PHON") return "5551234567\r";
      if (key == "DATE") return "123199\r";
      return "";
    default:
      return "";
  }
}

// Each test gets a new fixture, so the page is read again for every one of them.
class ScriptLanguageDoc : public EngineRunTest {
 protected:
  ScriptLanguageDoc() : doc(Lines(ReadDoc())) {}

  // The door's run of `script`, with no complaint of the door about it on the console.
  test::RunResult RunExample(const std::string& script, const std::string& keys) {
    const test::RunResult r = RunScript(script, keys);
    // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value. The
    // exit code is left to the calling test.
    EXPECT_FALSE(Has(r.out, "Invalid variable")) << r.out;
    EXPECT_FALSE(Has(r.out, "run stopped")) << r.out;
    return r;
  }

  std::vector<std::string> doc;
};

TEST_F(ScriptLanguageDoc, EveryCommandItWritesIsACommandOfTheDoor) {
  // The one exception is the mistake the page warns of.
  const std::regex command("`(![A-Za-z][^`]*)`");
  int seen = 0;
  for (const std::string& line : doc) {
    for (std::sregex_iterator it(line.begin(), line.end(), command), end; it != end; ++it) {
      const std::string text = (*it)[1];
      // Skipped before the count, so it does not help reach the minimum below.
      if (text == "!YESNO") continue;
      ++seen;
      EXPECT_NE(engine::LookupCommand(engine::SafeSub(text, 1)), engine::Keyword::kNone) << text;
    }
  }
  // Commands inside the blocks stand at the start of a line without backquotes, so the pattern
  // above misses them.
  for (const std::vector<std::string>& block : ScriptBlocks(doc)) {
    for (const std::string& line : block) {
      if (line.empty() || line[0] != '!') continue;
      ++seen;
      EXPECT_NE(engine::LookupCommand(engine::SafeSub(line, 1)), engine::Keyword::kNone) << line;
    }
  }
  // Guards against passing on nothing, as when the page is not found or its markup no longer fits
  // the pattern.
  EXPECT_GT(seen, 50);
}

TEST_F(ScriptLanguageDoc, EveryExampleOfItsTablesRuns) {
  const std::vector<std::string> examples = TableExamples(doc);
  ASSERT_GT(examples.size(), 40u);
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    RunExample(example + "\r\nafter-the-example\r\n", KeysFor(example));
  }
}

TEST_F(ScriptLanguageDoc, EveryScriptBlockRunsAndDoesWhatThePageSays) {
  // The keys typed ahead for a block, and the pieces of console output that must and must not
  // appear.
  struct Run {
    std::string keys;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  };
  // By the first line of each block.
  const std::map<std::string, Run> runs = {
      {"!LIST Your favourite colour",
       {"b",
        {"[ Your favourite colour ]\r\n[A]  Red\r\n[B]  Green\r\n[C]  Blue\r\n[A B C] B"},
        {}}},
      {"?Do you run a BBS yourself",
       {"y", {"Then you know what a door is."}, {"A door is a program"}}},
      {"?Do you own a modem", {"yy", {"Lucky you."}, {}}},
      {"!IF SECU >= 50",
       {"", {"Callers of level 50 and up are gold members."}, {"Welcome back, gold member."}}},
      {"!COMMENT Survey for new callers",
       {"y"                  // a friend told them
        "a"                  // Telnet
        "more doors\rEND\r"  // what they would like
        "123199\r",          // birth date
        {"Hello, Local Mode.", "Say thanks to your friend", "See you on the boards!"},
        {"You have filled in this survey already"}}},
  };
  const std::vector<std::vector<std::string>> blocks = ScriptBlocks(doc);
  // Together with the lookup of each block below, this ties page and table to each other: a block
  // added or removed fails the test until `runs` is changed too.
  ASSERT_EQ(blocks.size(), runs.size());
  std::string complete;
  for (const std::vector<std::string>& block : blocks) {
    // Must come before front(), which is undefined on an empty block.
    ASSERT_FALSE(block.empty());
    SCOPED_TRACE(block.front());
    const auto run = runs.find(block.front());
    ASSERT_NE(run, runs.end()) << "a new example: give it its caller's keys here";
    std::string script;
    for (const std::string& line : block)
      script += std::regex_replace(line, std::regex("\\^V"), "\x16") + "\r\n";  // as the page says
    // Kept for the second run after the loop, with ^V already turned into the single control byte.
    if (block.front() == "!COMMENT Survey for new callers") complete = script;
    const test::RunResult r = RunExample(script, run->second.keys);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const std::string& part : run->second.shown)
      EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
    for (const std::string& part : run->second.not_shown)
      EXPECT_FALSE(Has(r.out, part)) << part << "\n" << r.out;
  }

  // The complete example: what it captured, and the caller who comes back.
  const std::vector<std::string> capture = test::DosLines(dir.Read("NEWUSER.CAP"));
  ASSERT_EQ(capture.size(), 7u);
  // The first two lines are not compared. The other five follow from the keys: "y" is captured as
  // Yes, "a" as the Telnet choice, "more doors" and "END" as two lines under number 4, and 123199
  // as 12-31-99.
  EXPECT_EQ(std::vector<std::string>(capture.begin() + 2, capture.end()),
            (std::vector<std::string>{"2.  Yes", "3.  [A]  Telnet", "4.  more doors", "4.  END",
                                      "5.  12-31-99"}));
  // The same script again without keys. It relies on what the first run left behind, so it must
  // stay after the loop; the returning caller is turned away with exit code 1 instead of 0.
  const test::RunResult again = RunScript(complete);
  EXPECT_EQ(again.exitCode, 1) << again.out;
  EXPECT_TRUE(Has(again.out, "You have filled in this survey already, thank you!")) << again.out;
}

}  // namespace
}  // namespace polldor::e2e
