#include "bbs/shared_text_file.h"

#include <functional>
#include <random>
#include <set>
#include <thread>

#include "platform/base/clock.h"
#include "platform/dos/dos.h"
#include "tests/support/temp_dir.h"

namespace polldor::bbs {
namespace {

class SharedTextFileTest : public test::TempDirTest {
 protected:
  std::vector<std::string> ReadAll(std::string_view bytes, std::size_t max = 255) {
    dir.Write("t.txt", bytes);
    SharedTextFile f;
    f.Assign("T.TXT");
    EXPECT_EQ(f.Reset(), 0);
    std::vector<std::string> lines;
    while (!f.Eof())
      lines.push_back(f.ReadLine(max));
    return lines;
  }
};

using Lines = std::vector<std::string>;

TEST_F(SharedTextFileTest, ReadsLinesUpToTheEndOfTheText) {
  struct Row {
    std::string bytes;
    Lines lines;
  };
  const std::string long_line(300, 'x');
  const Row rows[] = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},                    // lone LF; no end on the last line
      {"\r\n\r\nx\r\n", {"", "", "x"}},                // empty lines are lines
      {"a\rb\r\n", {"a\rb"}},                          // a CR alone is text
      {"one\r\ntw\x1Ao\r\nthree\r\n", {"one", "tw"}},  // Ctrl-Z ends the text
      {"one\r\n\x1A", {"one"}},
      {long_line + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
      // The CR of the line end falls just past the cut.
      {std::string(255, 'y') + "\r\nz", {std::string(255, 'y'), "z"}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ReadAll(row.bytes), row.lines) << row.bytes;
  EXPECT_EQ(ReadAll("abcdef\r\ngh\r\n", 3), (Lines{"abc", "gh"}));
}

TEST_F(SharedTextFileTest, LinesLongerThanTheReadChunkSurvive) {
  const std::string big(10000, 'q');
  EXPECT_EQ(ReadAll("a\r\n" + big + "\r\nb\r\n", 20000), (Lines{"a", big, "b"}));
}

// Lines of every length, lone CRs among their text and both kinds of line end, over
// several read blocks: a line or a CR LF pair that a block boundary splits reads the same.
TEST_F(SharedTextFileTest, LinesReadTheSameWhereverTheReadBlocksEnd) {
  std::mt19937 random(13);
  std::string bytes;
  Lines expected;
  while (bytes.size() < 300 * 1024) {
    std::string text(random() % 400, 'x');
    for (char& c : text) {
      const unsigned r = random() % 8;
      c = r == 0 ? '\r' : static_cast<char>('a' + r);
    }
    const bool crlf = random() % 2 == 0 || (!text.empty() && text.back() == '\r');
    bytes += text + (crlf ? "\r\n" : "\n");
    expected.push_back(text.substr(0, 255));
  }
  const Lines lines = ReadAll(bytes);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

TEST_F(SharedTextFileTest, ReadsNumbersAsTheRunTimeLibraryDoes) {
  struct Row {
    const char* bytes;
    int result;
    std::int32_t value;
  };
  const Row rows[] = {
      {"42\r\n", 0, 42},
      {"  \t-17 rest\r\n", 0, -17},
      {"\r\n\r\n  7\r\n", 0, 7},  // empty lines are skipped over
      {"+5", 0, 5},
      {"-2147483648", 0, INT32_MIN},
      {"2147483647", 0, INT32_MAX},
      {"2147483648", kInvalidNumber, 0},
      {"12x", kInvalidNumber, 0},
      {"--5", kInvalidNumber, 0},
      {"-", kInvalidNumber, 0},
      {"", 0, 0},  // the end gives 0 without an error
      {"\r\n\x1A"
       "5",
       0, 0},
      {"9\x1A", 0, 9},
  };
  for (const Row& row : rows) {
    dir.Write("n.txt", row.bytes);
    SharedTextFile f;
    f.Assign("n.txt");
    ASSERT_EQ(f.Reset(), 0);
    std::int32_t v = -1;
    EXPECT_EQ(f.ReadInteger(v), row.result) << row.bytes;
    if (row.result == 0) {
      EXPECT_EQ(v, row.value) << row.bytes;
    }
  }
}

TEST_F(SharedTextFileTest, SkipLineAfterANumberGoesToTheNextLine) {
  dir.Write("d.txt", "\r\n 12 trailing words\r\nname\r\n");
  SharedTextFile f;
  f.Assign("D.TXT");
  ASSERT_EQ(f.Reset(), 0);
  std::int32_t v = 0;
  ASSERT_EQ(f.ReadInteger(v), 0);
  EXPECT_EQ(v, 12);
  f.SkipLine();
  EXPECT_EQ(f.ReadLine(), "name");
  EXPECT_TRUE(f.Eof());
}

TEST_F(SharedTextFileTest, ResetOnAnOpenFileStartsItOver) {
  dir.Write("s.dat", "first\r\nsecond\r\n");
  SharedTextFile f;
  f.Assign("S.DAT");
  ASSERT_EQ(f.Reset(), 0);
  EXPECT_EQ(f.ReadLine(), "first");
  EXPECT_EQ(f.ReadLine(), "second");
  EXPECT_TRUE(f.Eof());
  ASSERT_EQ(f.Reset(), 0);
  EXPECT_EQ(f.ReadLine(), "first");
}

TEST_F(SharedTextFileTest, OpenErrorsAndTheirDosNumbers) {
  dir.MakeDir("sub");
  SharedTextFile f;
  f.Assign("MISSING.DAT");
  EXPECT_EQ(f.Reset(), platform::kDosFileNotFound);
  f.Assign("NODIR\\X.DAT");
  EXPECT_EQ(f.Reset(), platform::kDosPathNotFound);
  EXPECT_EQ(f.Rewrite(), platform::kDosPathNotFound);
  EXPECT_EQ(f.Append(), platform::kDosPathNotFound);
  f.Assign("SUB");
  EXPECT_EQ(f.Reset(), platform::kDosAccessDenied);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(f.Eof());  // a closed file has nothing to read
}

TEST_F(SharedTextFileTest, WritingAFileOpenForReadingIsAFatalError) {
  dir.Write("r.txt", "x");
  SharedTextFile f;
  f.Assign("r.txt");
  ASSERT_EQ(f.Reset(), 0);
  EXPECT_THROW(f.WriteLine("no"), platform::FatalIoError);
}

TEST_F(SharedTextFileTest, RewriteTruncatesAndCreatesWithTheNameGiven) {
  dir.Write("old.txt", "old contents\r\n");
  SharedTextFile f;
  f.Assign("OLD.TXT");
  ASSERT_EQ(f.Rewrite(), 0);
  f.WriteLine("new");
  f.Close();
  EXPECT_EQ(dir.Read("old.txt"), "new\r\n");
  f.Assign("Fresh.Cap");
  ASSERT_EQ(f.Rewrite(), 0);
  f.Close();
  EXPECT_TRUE(dir.Exists("Fresh.Cap"));
}

TEST_F(SharedTextFileTest, AppendFindsTheEndOfTheText) {
  struct Row {
    const char* what;
    std::string before;
    std::string after;  // after appending "new" CR LF
  };
  std::string with_z(300, 'a');
  with_z[290] = '\x1A';
  std::string early_z(300, 'b');
  early_z[100] = '\x1A';  // only in an earlier 128-byte block
  std::string last_byte_z(256, 'c');
  last_byte_z += '\x1A';
  const Row rows[] = {
      {"empty", "", "new\r\n"},
      {"plain", "old\r\n", "old\r\nnew\r\n"},
      // Writing starts at the Ctrl-Z, on a line of its own.
      {"Ctrl-Z at 290 of 300", with_z, std::string(290, 'a') + "\r\nnew\r\n"},
      {"Ctrl-Z in an earlier block", early_z, early_z + "\r\nnew\r\n"},
      {"Ctrl-Z alone in the last block", last_byte_z, std::string(256, 'c') + "\r\nnew\r\n"},
      {"Ctrl-Z after a line end", "old\r\n\x1A\x1A", "old\r\nnew\r\n"},
      {"Ctrl-Z opening the last block", std::string(127, 'd') + "\n\x1A",
       std::string(127, 'd') + "\nnew\r\n"},
      // A full disk cut the last line: the next text does not stick to it.
      {"torn last line", "old\r\nhal", "old\r\nhal\r\nnew\r\n"},
      {"torn after CR", "old\r", "old\r\r\nnew\r\n"},
  };
  for (const Row& row : rows) {
    dir.Write("cap.txt", row.before);
    SharedTextFile f;
    f.Assign("CAP.TXT");
    ASSERT_EQ(f.Append(), 0) << row.what;
    f.WriteLine("new");
    f.Close();
    EXPECT_EQ(dir.Read("cap.txt"), row.after) << row.what;
  }
}

TEST_F(SharedTextFileTest, AppendCreatesAMissingFile) {
  SharedTextFile f;
  f.Assign("POLLDOR.CAP");
  ASSERT_EQ(f.Append(), 0);
  f.WriteLine("first");
  f.Close();
  EXPECT_EQ(dir.Read("POLLDOR.CAP"), "first\r\n");
}

TEST_F(SharedTextFileTest, WholeLinesGoOutOnceTheBufferIsFull) {
  SharedTextFile f;
  f.Assign("out.txt");
  ASSERT_EQ(f.Append(), 0);
  const std::string line100(100, 'l');
  f.WriteLine(line100);  // 102 bytes: held
  EXPECT_EQ(dir.Read("out.txt"), "");
  f.Write(std::string(60, 'p'));  // full: out up to the last line end
  EXPECT_EQ(dir.Read("out.txt"), line100 + "\r\n");
  f.Flush();
  EXPECT_EQ(dir.Read("out.txt"), line100 + "\r\n" + std::string(60, 'p'));

  // A line longer than the buffer is held until it ends, then written whole.
  const std::string piece(50, 'w');
  for (int i = 0; i < 6; ++i)
    f.Write(piece);
  EXPECT_EQ(dir.Read("out.txt").size(), 162u);
  f.WriteLine("");
  EXPECT_EQ(dir.Read("out.txt").size(), 162u + 302u);
  f.Write("tail");
  f.Close();
  EXPECT_EQ(dir.Read("out.txt").substr(464), "tail");
}

TEST_F(SharedTextFileTest, NodesAppendingAtOnceKeepEveryLineWhole) {
  dir.Write("shared.cap", std::string("header\r\n\x1A\x1A"));
  constexpr int kNodes = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> nodes;
  for (int node = 0; node < kNodes; ++node) {
    nodes.emplace_back([node] {
      SharedTextFile f;
      f.Assign("SHARED.CAP");
      if (f.Append() != 0) return;
      for (int i = 0; i < kLines; ++i) {
        // Lengths from short to longer than the buffer.
        const std::string body(static_cast<std::size_t>((i * 37 + node * 11) % 300), 'a' + node);
        f.WriteLine("node " + std::to_string(node) + " line " + std::to_string(i) + " " + body);
      }
      f.Close();
    });
  }
  for (auto& t : nodes)
    t.join();

  const auto lines = test::DosLines(dir.Read("shared.cap"));
  ASSERT_EQ(lines.size(), 1u + kNodes * kLines);
  EXPECT_EQ(lines[0], "header");
  std::set<std::string> seen;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    int node = -1, i = -1;
    ASSERT_EQ(std::sscanf(lines[k].c_str(), "node %d line %d", &node, &i), 2) << lines[k];
    const std::string body(static_cast<std::size_t>((i * 37 + node * 11) % 300), 'a' + node);
    EXPECT_EQ(lines[k], "node " + std::to_string(node) + " line " + std::to_string(i) + " " + body);
    seen.insert(lines[k]);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kNodes * kLines));
}

// Another program holds the file's lock and keeps it: Append waits a bounded time, less when
// the call ends, and then reports the file as busy instead of hanging the door.
TEST_F(SharedTextFileTest, AppendToAFileLockedElsewhereGivesUpAsBusy) {
  dir.Write("busy.cap", "old\r\n");
  platform::DosFile holder;
  ASSERT_EQ(holder.Open("BUSY.CAP", platform::DosFile::Access::kRead), 0);
  ASSERT_EQ(holder.TryLock(), 0);
  platform::FakeClock clock;
  platform::ScopedClock use(clock);
  struct Row {
    const char* what;
    std::function<bool()> give_up;
    std::int64_t max_ms;
  } const rows[] = {
      {"the whole wait", {}, 5100},
      {"the call ended", [] { return true; }, 0},
  };
  for (const Row& row : rows) {
    const std::int64_t start = clock.MonotonicMs();
    SharedTextFile f;
    f.Assign("BUSY.CAP");
    try {
      (void)f.Append(row.give_up);
      ADD_FAILURE() << row.what << ": no error";
    } catch (const platform::FatalIoError& e) {
      EXPECT_EQ(e.code(), platform::kDosLockViolation) << row.what;
    }
    EXPECT_LE(clock.MonotonicMs() - start, row.max_ms) << row.what;
    EXPECT_FALSE(f.IsOpen());
  }
  EXPECT_EQ(dir.Read("busy.cap"), "old\r\n");
}

}  // namespace
}  // namespace polldor::bbs
