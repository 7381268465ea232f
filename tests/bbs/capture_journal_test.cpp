#include "bbs/capture_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/base/clock.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_file.h"
#include "tests/support/temp_dir.h"

namespace polldor::bbs {
namespace {

class CaptureJournalTest : public test::TempDirTest {
 protected:
  std::vector<std::string> Journals() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("POLLDOR-") && name.ends_with(".JNL")) names.push_back(name);
    }
    return names;
  }
  std::string Capture() { return platform::FullPath(platform::ResolveDosName("SHARED.CAP")); }
  // A journal as a door killed at that moment leaves it: its head with the mark given
  // (blank: not appended yet), then the block.
  void WriteJournal(const std::string& name, const std::string& mark, const std::string& block) {
    std::string field(20 - mark.size(), ' ');
    dir.Write(name,
              "POLLDOR CAPTURE JOURNAL\r\n" + Capture() + "\r\n" + field + mark + "\r\n" + block);
  }
};

// Two callers answering at once: each block reaches the shared file whole when it ends.
TEST_F(CaptureJournalTest, BlocksOfCallsAtTheSameTimeStayTogether) {
  dir.Write("shared.cap", "earlier\r\n");
  CaptureJournal a, b;
  ASSERT_EQ(a.Open("SHARED.CAP"), 0);
  ASSERT_EQ(b.Open("SHARED.CAP"), 0);
  EXPECT_EQ(Journals().size(), 2u);
  for (int i = 1; i <= 3; ++i) {
    a.WriteLine("a" + std::to_string(i));
    b.WriteLine("b" + std::to_string(i));
  }
  EXPECT_EQ(dir.Read("shared.cap"), "earlier\r\n") << "nothing before the block ends";
  b.Close();
  a.Close();
  EXPECT_EQ(dir.Read("shared.cap"), "earlier\r\nb1\r\nb2\r\nb3\r\na1\r\na2\r\na3\r\n");
  EXPECT_TRUE(Journals().empty());
}

TEST_F(CaptureJournalTest, TheBlockStartsOnANewLineAndOverAClosingCtrlZ) {
  const struct {
    const char* before;
    const char* after;
  } rows[] = {
      {"torn li", "torn li\r\nnew\r\n"},  // a full disk cut the last line
      {"old\r\n\x1A", "old\r\nnew\r\n"},
      {"", "new\r\n"},
  };
  for (const auto& row : rows) {
    dir.Write("shared.cap", row.before);
    CaptureJournal j;
    ASSERT_EQ(j.Open("SHARED.CAP"), 0);
    j.WriteLine("new");
    j.Close();
    EXPECT_EQ(dir.Read("shared.cap"), row.after) << row.before;
  }
}

// The door dies in the middle of a block: the next start adds the answers given, once.
TEST_F(CaptureJournalTest, AnInterruptedBlockIsAddedOnceAtTheNextStart) {
  dir.Write("shared.cap", "before\r\n");
  {
    CaptureJournal j;
    ASSERT_EQ(j.Open("SHARED.CAP"), 0);
    j.WriteLine("1.  Killed Caller");
    j.WriteLine("2.  Yes");
  }  // never closed
  ASSERT_EQ(Journals().size(), 1u);
  const auto lines = RecoverCaptureJournals();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(Capture()), std::string::npos) << lines[0];
  // The board killed the door at a hang-up: the block says the call ended early.
  const std::string after =
      "before\r\n1.  Killed Caller\r\n2.  Yes\r\n3.  *** Ended early: carrier lost ***\r\n";
  EXPECT_EQ(dir.Read("shared.cap"), after);
  EXPECT_TRUE(Journals().empty());
  EXPECT_TRUE(RecoverCaptureJournals().empty());
  EXPECT_EQ(dir.Read("shared.cap"), after);
}

// Only a block the door never closed is marked as ended early: one that ended (early or
// not) before its append failed, or was cut short, is added as it is.
TEST_F(CaptureJournalTest, OnlyTheBlockOfAKilledCallIsMarkedAsEndedEarly) {
  const std::string early = "*** Ended early: carrier lost ***";
  const struct {
    const char* what;
    std::string mark;
    std::string block;
    std::string added;
  } rows[] = {
      {"killed", "", "1.  C\r\n2.  Yes\r\n", "1.  C\r\n2.  Yes\r\n3.  " + early + "\r\n"},
      {"killed past 255", "", "1.  C\r\n255.x\r\n", "1.  C\r\n255.x\r\n0." + early + "\r\n"},
      {"killed after the door wrote the line", "", "1.  C\r\n2.  *** Ended early: time up ***\r\n",
       "1.  C\r\n2.  *** Ended early: time up ***\r\n"},
      {"killed in a torn line", "", "1.  C\r\n2.  Ye", "1.  C\r\n2.  Ye"},
      {"closed, its append failed", "closed", "1.  C\r\n2.  Yes\r\n", "1.  C\r\n2.  Yes\r\n"},
  };
  for (const auto& row : rows) {
    dir.Write("shared.cap", "x\r\n");
    WriteJournal("POLLDOR-abcdef.JNL", row.mark, row.block);
    (void)RecoverCaptureJournals();
    EXPECT_EQ(dir.Read("shared.cap"), "x\r\n" + row.added) << row.what;
    EXPECT_TRUE(Journals().empty()) << row.what;
  }
}

// Killed after the append but before the journal was removed, or in the middle of the
// append: the block is in the file whole, once.
TEST_F(CaptureJournalTest, AJournalWhoseBlockWasAppendedIsNotAddedAgain) {
  const std::string block = "1.  Caller\r\n2.  No\r\n";
  const struct {
    const char* what;
    std::string capture;
    std::string mark;
    std::string after;
  } rows[] = {
      {"appended whole", "x\r\n" + block + "later\r\n", "3", "x\r\n" + block + "later\r\n"},
      {"appended in part", "x\r\n" + block.substr(0, 7), "3", "x\r\n" + block},
      {"not appended", "x\r\nlater\r\n", "closed", "x\r\nlater\r\n" + block},
      {"another block where the mark says", "x\r\nother\r\n", "3", "x\r\nother\r\n" + block},
  };
  for (const auto& row : rows) {
    dir.Write("shared.cap", row.capture);
    WriteJournal("POLLDOR-abcdef.JNL", row.mark, block);
    (void)RecoverCaptureJournals();
    EXPECT_EQ(dir.Read("shared.cap"), row.after) << row.what;
    EXPECT_TRUE(Journals().empty()) << row.what;
  }
}

TEST_F(CaptureJournalTest, TheJournalOfADoorStillRunningIsLeftAlone) {
  dir.Write("shared.cap", "");
  CaptureJournal running;
  ASSERT_EQ(running.Open("SHARED.CAP"), 0);
  running.WriteLine("mine");
  EXPECT_TRUE(RecoverCaptureJournals().empty());
  EXPECT_EQ(dir.Read("shared.cap"), "");
  EXPECT_EQ(Journals().size(), 1u);
  running.Close();
  EXPECT_EQ(dir.Read("shared.cap"), "mine\r\n");
}

// The shared file is busy at the block's end: the door reports it, and the answers wait
// in the journal for the next start.
TEST_F(CaptureJournalTest, ABusyFileKeepsTheBlockInItsJournal) {
  dir.Write("shared.cap", "");
  const int holder = ::open(dir.File("shared.cap").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  CaptureJournal j;
  ASSERT_EQ(j.Open("SHARED.CAP"), 0);
  j.WriteLine("kept");
  try {
    j.Close([] { return true; });  // the call has ended: no waiting
    ADD_FAILURE() << "no error";
  } catch (const platform::FatalIoError& e) {
    EXPECT_EQ(e.code(), platform::kDosLockViolation);
  }
  ASSERT_EQ(Journals().size(), 1u);
  ::close(holder);
  (void)RecoverCaptureJournals();
  EXPECT_EQ(dir.Read("shared.cap"), "kept\r\n");
}

// What a door killed at its first steps leaves, or what is no journal at all, is removed with
// a line for the sysop; an empty journal only once it is not a door's that is starting now.
TEST_F(CaptureJournalTest, DebrisJournalsAreRemoved) {
  dir.Write("shared.cap", "kept\r\n");
  const std::string head = "POLLDOR CAPTURE JOURNAL\r\n" + Capture() + "\r\n";
  const struct {
    const char* bytes;
    bool old;
    const char* line;  // nullptr: the journal stays
  } rows[] = {
      {"", true, "empty"},
      {"", false, nullptr},
      {"not a journal", false, "no journal head in it"},
      {"POLLDOR CAPTURE JOURNAL\r\n", false, "no journal head in it"},
      {"head", false, "no journal head in it"},  // the head cut after the path
      {"head and mark", false, "no answers in it"},
  };
  for (const auto& row : rows) {
    std::string bytes = row.bytes;
    if (bytes == "head") bytes = head;
    if (bytes == "head and mark") bytes = head + std::string(20, ' ') + "\r\n";
    dir.Write("POLLDOR-debris.JNL", bytes);
    if (row.old) {
      const timespec day_ago[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("POLLDOR-debris.JNL").c_str(), day_ago, 0), 0);
    }
    const auto lines = RecoverCaptureJournals();
    if (row.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << row.bytes;
      EXPECT_EQ(Journals().size(), 1u) << row.bytes;
    } else {
      ASSERT_EQ(lines.size(), 1u) << row.bytes;
      EXPECT_EQ(lines[0], std::string("\xFE Removed POLLDOR-debris.JNL: ") + row.line);
      EXPECT_TRUE(Journals().empty()) << row.bytes;
    }
    EXPECT_EQ(dir.Read("shared.cap"), "kept\r\n");
  }
}

// Another program keeps the capture file locked and three calls left their blocks: a start
// does not wait for the lock at all, and a pass after the call tries it once, briefly.
TEST_F(CaptureJournalTest, ABusyCaptureFileNeverHoldsAStartUp) {
  dir.Write("shared.cap", "");
  platform::DosFile holder;
  ASSERT_EQ(holder.Open("SHARED.CAP", platform::DosFile::Access::kReadWrite), 0);
  ASSERT_EQ(holder.TryLock(), 0);
  for (const char* name : {"POLLDOR-aaaaaa.JNL", "POLLDOR-bbbbbb.JNL", "POLLDOR-cccccc.JNL"})
    WriteJournal(name, "", std::string("from ") + name + "\r\n");
  platform::FakeClock clock;  // moves only when the door waits
  platform::ScopedClock use(clock);
  const struct {
    std::chrono::milliseconds wait;
    std::int64_t max_ms;
  } passes[] = {{kStartRecoveryWait, 0}, {kLateRecoveryWait, 1100}};
  for (const auto& pass : passes) {
    const std::int64_t start = clock.MonotonicMs();
    const auto lines = RecoverCaptureJournals(pass.wait);
    EXPECT_LE(clock.MonotonicMs() - start, pass.max_ms) << "one brief try for the file";
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
      EXPECT_NE(line.find("kept for a later start"), std::string::npos) << line;
    EXPECT_EQ(Journals().size(), 3u);
  }
  holder.Close();
  EXPECT_EQ(RecoverCaptureJournals().size(), 3u);
  EXPECT_TRUE(Journals().empty());
  const std::string after = dir.Read("shared.cap");
  for (const char* name : {"aaaaaa", "bbbbbb", "cccccc"})
    EXPECT_NE(after.find(name), std::string::npos) << after;
}

// Where the door's directory takes no journal (here it is gone), the lines go straight to the
// shared file as they come: nothing is lost, and a torn last line is still ended first.
TEST_F(CaptureJournalTest, WithoutAJournalTheLinesGoStraightToTheFile) {
  dir.Write("shared.cap", "torn");
  const std::string shared = dir.File("shared.cap");
  dir.MakeDir("gone");
  {
    test::ScopedChdir in_gone(dir.File("gone"));
    ASSERT_EQ(::rmdir(dir.File("gone").c_str()), 0);
    CaptureJournal j;
    ASSERT_EQ(j.Open(shared), 0);
    j.WriteLine("one");
    EXPECT_EQ(dir.Read("shared.cap"), "torn\r\none\r\n");
    j.WriteLine("two");
    j.Close();
  }
  EXPECT_EQ(dir.Read("shared.cap"), "torn\r\none\r\ntwo\r\n");
}

}  // namespace
}  // namespace polldor::bbs
