// Whole-program runs against the files a board shares between its nodes and with the BBS:
// the door file written back where boards put it, a capture file and a CRC list that many
// nodes fill at once, a lock another program keeps, a door killed in the middle of a call.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/engine_run.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace polldor::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSeparator = ">>>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<";

std::vector<std::string> Journals(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("POLLDOR-") && name.ends_with(".JNL")) names.push_back(e.path());
  }
  return names;
}

// How many of the node's journals hold `text` yet.
int JournalsHolding(const std::string& dir, const std::string& text) {
  int count = 0;
  for (const std::string& journal : Journals(dir)) {
    std::ifstream in(journal, std::ios::binary);
    if (Has(std::string(std::istreambuf_iterator<char>(in), {}), text)) ++count;
  }
  return count;
}

bool AJournalHolds(const std::string& dir, const std::string& text) {
  return JournalsHolding(dir, text) > 0;
}

// The blocks of a capture file: each the lines after one separator.
std::vector<std::vector<std::string>> Blocks(const std::string& text) {
  std::vector<std::vector<std::string>> blocks;
  for (const std::string& line : test::DosLines(text)) {
    if (line == kSeparator) {
      blocks.emplace_back();
    } else {
      EXPECT_FALSE(blocks.empty()) << "a line before the first separator: " << line;
      if (!blocks.empty()) blocks.back().push_back(line);
    }
  }
  return blocks;
}

class SharedFilesTest : public EngineRunTest {
 protected:
  // A node directory below the test's directory, with its configuration, a door file for
  // `caller`, the script and the keys.
  std::string Node(const std::string& name, const std::string& caller, const std::string& script,
                   const std::string& keys) {
    dir.MakeDir(name);
    dir.Write(name + "/POLLDOR.INI", kIni);
    dir.Write(name + "/SFDOORS.DAT", DoorFile(caller, 30, false));
    dir.Write(name + "/POLLDOR.DAT", script);
    dir.Write(name + "/KEYS.IN", keys);
    return dir.File(name);
  }
  test::RunOptions NodeRun(const std::string& node, std::vector<std::string> args = {}) {
    test::RunOptions options;
    options.args = std::move(args);
    options.cwd = node;
    options.env = {{"POLLDOR_KEYS", node + "/KEYS.IN"}};
    options.timeout = 60s;
    return options;
  }
};

// --- Capture file and CRC list shared by many nodes --------------------------------------

struct NodesCase {
  int nodes;
  int answers;
};

class ManyNodesTest : public SharedFilesTest, public ::testing::WithParamInterface<NodesCase> {};

// Every node answers at the same time into one capture file and one CRC list that does not
// exist yet: every block is whole and together, and no record is lost.
TEST_P(ManyNodesTest, EveryBlockStaysTogetherAndNoRecordIsLost) {
  const NodesCase c = GetParam();
  std::string script = "!USEC ON\r\n!CAPT ..\\SHARED.CAP ..\\SHARED.CRC\r\n";
  for (int a = 0; a < c.answers; ++a)
    script += ";Answer " + std::to_string(a) + "?\r\n";
  std::vector<std::unique_ptr<test::SpawnedProgram>> doors;
  std::set<std::uint32_t> crcs;
  for (int n = 0; n < c.nodes; ++n) {
    const std::string caller = "Caller " + std::to_string(n);
    crcs.insert(NameCrc(caller));
    std::string keys;
    for (int a = 0; a < c.answers; ++a)
      keys += "n" + std::to_string(n) + "-a" + std::to_string(a) + "\r";
    const std::string node = Node("node" + std::to_string(n), caller, script, keys);
    doors.push_back(std::make_unique<test::SpawnedProgram>(test::PolldorBinary(), NodeRun(node)));
  }
  for (auto& door : doors) {
    const test::RunResult r = door->Finish();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  const auto blocks = Blocks(dir.Read("SHARED.CAP"));
  ASSERT_EQ(blocks.size(), static_cast<std::size_t>(c.nodes));
  std::set<int> seen;
  for (const auto& block : blocks) {
    ASSERT_EQ(block.size(), static_cast<std::size_t>(1 + c.answers));
    int n = -1;
    ASSERT_EQ(std::sscanf(block[0].c_str(), "1.  Caller %d on ", &n), 1) << block[0];
    seen.insert(n);
    for (int a = 0; a < c.answers; ++a) {
      const std::string number = std::to_string(a + 2) + (a + 2 <= 9 ? ".  " : ". ");
      EXPECT_EQ(block[1 + a], number + "n" + std::to_string(n) + "-a" + std::to_string(a));
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.nodes));

  const std::string list = dir.Read("SHARED.CRC");
  ASSERT_EQ(list.size(), 20u + 4u * static_cast<std::size_t>(c.nodes));
  EXPECT_EQ(list.substr(0, 20), std::string("POLLDOR CRC FILE\r\n\x1a\x1a"));
  std::set<std::uint32_t> records;
  for (std::size_t i = 20; i < list.size(); i += 4) {
    std::uint32_t v = 0;
    for (int b = 3; b >= 0; --b)
      v = (v << 8) | static_cast<unsigned char>(list[i + static_cast<std::size_t>(b)]);
    records.insert(v);
  }
  EXPECT_EQ(records, crcs);
  EXPECT_TRUE(Journals(dir.File("node0")).empty());
}

INSTANTIATE_TEST_SUITE_P(Nodes, ManyNodesTest,
                         ::testing::Values(NodesCase{32, 12}, NodesCase{100, 3}),
                         [](const auto& row) { return std::to_string(row.param.nodes); });

// The door is killed while the caller answers: the answers given reach the capture file at
// the next start, whole and once, and the block says the call ended early.
TEST_F(SharedFilesTest, ADoorKilledInTheMiddleOfABlockLosesNoAnswer) {
  const std::string node =
      Node("node", "Killed Caller", "!CAPT ..\\SHARED.CAP\r\n;First?\r\n;Second?\r\n;Third?\r\n",
           "one\rtwo\r");
  const std::string earlier = std::string(kSeparator) + "\r\n1.  Earlier Caller\r\n";
  dir.Write("SHARED.CAP", earlier);
  {
    test::SpawnedProgram door(test::PolldorBinary(), NodeRun(node));
    // It waits for the third answer once the second is in its journal.
    ASSERT_TRUE(test::WaitUntil([&] { return AJournalHolds(node, "3.  two\r\n"); }, 30s));
    ASSERT_EQ(::kill(door.pid(), SIGKILL), 0);
    EXPECT_EQ(door.Finish().signal, SIGKILL);
  }
  EXPECT_EQ(dir.Read("SHARED.CAP"), earlier);

  dir.Write("node/POLLDOR.DAT", "Nothing to ask.\r\n");
  for (int run = 0; run < 2; ++run) {
    const test::RunResult r = test::RunProgram(test::PolldorBinary(), NodeRun(node));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Has(r.out, "Answers of an interrupted call"), run == 0) << r.out;
    const auto blocks = Blocks(dir.Read("SHARED.CAP"));
    ASSERT_EQ(blocks.size(), 2u);
    ASSERT_EQ(blocks[1].size(), 4u);
    EXPECT_TRUE(blocks[1][0].starts_with("1.  Killed Caller on ")) << blocks[1][0];
    EXPECT_EQ(blocks[1][1], "2.  one");
    EXPECT_EQ(blocks[1][2], "3.  two");
    // A board kills a door at a hang-up: the third question was never answered.
    EXPECT_EQ(blocks[1][3], "4.  *** Ended early: carrier lost ***");
    EXPECT_TRUE(Journals(node).empty());
  }
}

// Another program keeps the capture file locked: the door does not hang. A SIGTERM ends the
// wait at once; without one the wait ends after a few seconds. Either way the door reports
// the file as busy and the answers wait in the journal for the next start.
TEST_F(SharedFilesTest, ACaptureFileLockedElsewhereNeverHangsTheDoor) {
  const std::string node =
      Node("node", "Patient Caller", "!CAPT ..\\LOCKED.CAP\r\n;Name?\r\n", "Pat\r");
  dir.Write("LOCKED.CAP", "");
  const int holder = ::open(dir.File("LOCKED.CAP").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  int calls = 0;
  for (const bool terminate : {true, false}) {
    SCOPED_TRACE(terminate ? "SIGTERM" : "no signal");
    test::SpawnedProgram door(test::PolldorBinary(), NodeRun(node));
    // The signal must come after the answer reached this call's journal, or the block has
    // none; the header's "Patient Caller" is no sign of it, nor the last call's journal.
    ++calls;
    ASSERT_TRUE(
        test::WaitUntil([&] { return JournalsHolding(node, "2.  Pat\r\n") >= calls; }, 30s));
    const auto start = std::chrono::steady_clock::now();
    if (terminate) {
      ASSERT_EQ(::kill(door.pid(), SIGTERM), 0);
    }
    const test::RunResult r = door.Finish();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, 33) << r.out << r.err;  // the DOS lock violation
    EXPECT_TRUE(Has(r.err, "busy")) << r.err;
    if (terminate) {
      EXPECT_LT(took, 4s);
    } else {
      EXPECT_GE(took, 4s) << "the door waited for the lock a while";
    }
    EXPECT_LT(took, 30s);
  }
  EXPECT_EQ(dir.Read("LOCKED.CAP"), "");
  EXPECT_EQ(Journals(node).size(), 2u);
  ::close(holder);

  dir.Write("node/POLLDOR.DAT", "Nothing to ask.\r\n");
  const test::RunResult r = test::RunProgram(test::PolldorBinary(), NodeRun(node));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const auto blocks = Blocks(dir.Read("LOCKED.CAP"));
  ASSERT_EQ(blocks.size(), 2u);
  for (const auto& block : blocks)
    EXPECT_EQ(block.back(), "2.  Pat");
}

// Three calls left their blocks for a capture file another program keeps locked, and one
// more left an empty journal: the next caller is asked at once (the start only tries the
// lock), the blocks wait for a start that finds the file free, and the debris goes.
TEST_F(SharedFilesTest, LeftoverJournalsOfABusyCaptureFileDoNotHoldTheNextCallerUp) {
  const std::string node = Node("node", "Next Caller", ";Your name?\r\n", "Pat\r");
  dir.Write("SHARED.CAP", "");
  const std::string target = std::filesystem::canonical(dir.File("SHARED.CAP")).string();
  for (const char* id : {"aaaaaa", "bbbbbb", "cccccc"}) {
    dir.Write(std::string("node/POLLDOR-") + id + ".JNL",
              "POLLDOR CAPTURE JOURNAL\r\n" + target + "\r\n" + std::string(20, ' ') + "\r\n" +
                  kSeparator + "\r\n1.  Caller " + id + "\r\n");
  }
  dir.Write("node/POLLDOR-empty0.JNL", "");
  const timespec day_ago[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("node/POLLDOR-empty0.JNL").c_str(), day_ago, 0), 0);
  const int holder = ::open(dir.File("SHARED.CAP").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  {
    test::SpawnedProgram door(test::PolldorBinary(), NodeRun(node));
    ASSERT_TRUE(door.WaitForOutput("Your name?", 30s)) << door.OutputSoFar();
    const std::string& seen = door.OutputSoFar();
    const std::string before_prompt = seen.substr(0, seen.find("Your name?"));
    std::size_t kept = 0;
    for (std::size_t at = 0;
         (at = before_prompt.find("kept for a later start", at)) != std::string::npos; ++at)
      ++kept;
    EXPECT_EQ(kept, 3u) << before_prompt;
    EXPECT_TRUE(Has(before_prompt, "Removed POLLDOR-empty0.JNL: empty")) << before_prompt;
    EXPECT_EQ(door.Finish().exitCode, 0);
  }
  EXPECT_EQ(Journals(node).size(), 3u);
  EXPECT_EQ(dir.Read("SHARED.CAP"), "");
  ::close(holder);

  const test::RunResult r = test::RunProgram(test::PolldorBinary(), NodeRun(node));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Journals(node).empty());
  const auto blocks = Blocks(dir.Read("SHARED.CAP"));
  ASSERT_EQ(blocks.size(), 3u);
  std::set<std::string> callers;
  for (const auto& block : blocks)
    callers.insert(block.at(0));
  EXPECT_EQ(callers,
            (std::set<std::string>{"1.  Caller aaaaaa", "1.  Caller bbbbbb", "1.  Caller cccccc"}));
}

// A full disk cut the capture file in the middle of a line: the next call's block starts on
// a line of its own.
TEST_F(SharedFilesTest, ATornLastLineDoesNotGlueTheNextBlockOn) {
  dir.Write("POLLDOR.CAP",
            std::string(kSeparator) + "\r\n1.  Local Mode on 01-01-93 at 10:00:00\r\n2.  Ha");
  const test::RunResult r = RunScript("!CAPT ON\r\n?Again\r\n", "y");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const auto blocks = Blocks(dir.Read("POLLDOR.CAP"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].back(), "2.  Ha");
  EXPECT_EQ(blocks[1].back(), "2.  Yes");
}

// A caller presses Enter until the answer count wraps to 1 and then types a header of
// their own: the victim named in it is not taken for a repeat caller.
TEST_F(SharedFilesTest, ACallerCannotForgeABlockHeader) {
  std::string script = "!CAPT ON\r\n";
  for (int i = 0; i < 256; ++i)
    script += ";?\r\n";
  const std::string node = Node("node", "Mallory", script,
                                std::string(255, '\r') + "Victim Name on 01-01-93 at 10:00:00\r");
  ASSERT_EQ(test::RunProgram(test::PolldorBinary(), NodeRun(node)).exitCode, 0);
  const auto lines = test::DosLines(dir.Read("node/POLLDOR.CAP"));
  ASSERT_EQ(lines.back(), "1.  Victim Name on 01-01-93 at 10:00:00") << "the forgery is there";

  dir.Write("node/SFDOORS.DAT", DoorFile("Victim Name", 30, false));
  dir.Write("node/POLLDOR.DAT",
            "!IF REPE = POLLDOR.CAP\r\nseen-before\r\n!ELSE\r\nfirst-call\r\n!ENDIF\r\n");
  const test::RunResult r = test::RunProgram(test::PolldorBinary(), NodeRun(node));
  EXPECT_EQ(Markers(r.out), std::vector<std::string>{"first-call"}) << r.out;
}

// --- The door file written back where boards put it ---------------------------------------

class WriteBackTest : public SharedFilesTest {
 protected:
  WriteBackTest() { ::chmod(dir.path().c_str(), 0755); }
  ~WriteBackTest() override { ::chmod(dir.File("node").c_str(), 0755); }
  // The door as the BBS's user runs it: nobody when the tests run as root (who may write
  // anything), else the test's own user.
  test::RunResult RunAsCaller(const std::string& node) {
    test::RunOptions options = NodeRun(node);
    if (::geteuid() != 0) return test::RunProgram(test::PolldorBinary(), options);
    options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", test::PolldorBinary()};
    return test::RunProgram("/usr/bin/setpriv", options);
  }
  // The caller's node: everything readable, the door file owned by the caller.
  std::string CallerNode(mode_t door_file_mode) {
    const std::string node = Node("node", "Sam Sysop", "^99\r\n", "");
    const uid_t uid = ::geteuid() == 0 ? 65534 : ::geteuid();
    EXPECT_EQ(::chown(dir.File("node/SFDOORS.DAT").c_str(), uid, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(::chmod(dir.File("node/SFDOORS.DAT").c_str(), door_file_mode), 0);
    return node;
  }
  ino_t Inode(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(dir.File(name).c_str(), &st), 0);
    return st.st_ino;
  }
};

TEST_F(WriteBackTest, ADoorFileInADirectoryTheDoorMayNotWriteIsRewrittenInPlace) {
  const std::string node = CallerNode(0644);
  ASSERT_EQ(::chmod(node.c_str(), 0555), 0);
  const ino_t before = Inode("node/SFDOORS.DAT");
  const test::RunResult r = RunAsCaller(node);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Inode("node/SFDOORS.DAT"), before);
  EXPECT_EQ(test::DosLines(dir.Read("node/SFDOORS.DAT"))[10], "99");
}

TEST_F(WriteBackTest, ADoorFileWithTwoNamesStaysOneFile) {
  const std::string node = CallerNode(0644);
  ASSERT_EQ(::link(dir.File("node/SFDOORS.DAT").c_str(), dir.File("NODE1.SYS").c_str()), 0);
  const test::RunResult r = RunAsCaller(node);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Inode("node/SFDOORS.DAT"), Inode("NODE1.SYS"));
  EXPECT_EQ(test::DosLines(dir.Read("NODE1.SYS"))[10], "99");
}

TEST_F(WriteBackTest, AReadOnlyDoorFileIsReportedAndLeftAsItWas) {
  const std::string node = CallerNode(0444);
  ASSERT_EQ(::chmod(node.c_str(), 0777), 0);
  const std::string before = dir.Read("node/SFDOORS.DAT");
  const test::RunResult r = RunAsCaller(node);
  EXPECT_EQ(r.exitCode, 5) << r.out << r.err;  // access denied
  EXPECT_NE(r.err.find("I/O error 5"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Read("node/SFDOORS.DAT"), before);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(node))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // The call log says why the call ended; nothing of the write-back is left.
  EXPECT_EQ(left, (std::vector<std::string>{"KEYS.IN", "POLLDOR.DAT", "POLLDOR.INI", "POLLDOR.LOG",
                                            "SFDOORS.DAT"}));
  EXPECT_NE(dir.Read("node/POLLDOR.LOG").find(" end=\"error\" exit=5 "), std::string::npos)
      << dir.Read("node/POLLDOR.LOG");
}

// The BBS runs as one user, its doors as another in the BBS's group: every file of the BBS
// the door writes (door file, capture file, CRC list) stays the BBS's, so the BBS can write
// it again.
TEST_F(WriteBackTest, TheBbsFilesStayTheBbssWhenItsDoorsRunAsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  constexpr uid_t kBbs = 4001, kDoor = 4002;
  const std::string node =
      Node("node", "Sam Sysop", "^99\r\n!USEC ON\r\n!CAPT ON QUEST.CRC\r\n?Again\r\n", "y");
  dir.Write("node/POLLDOR.CAP", "");
  dir.Write("node/QUEST.CRC", std::string("POLLDOR CRC FILE\r\n\x1a\x1a"));
  for (const char* name : {"", "/SFDOORS.DAT", "/POLLDOR.CAP", "/QUEST.CRC"}) {
    ASSERT_EQ(::chown((node + name).c_str(), kBbs, kBbs), 0);
    ASSERT_EQ(::chmod((node + name).c_str(), *name ? 0664 : 0775), 0);
  }
  test::RunOptions options = NodeRun(node);
  options.args = {"--reuid=" + std::to_string(kDoor), "--regid=" + std::to_string(kDoor),
                  "--groups=" + std::to_string(kBbs), test::PolldorBinary()};
  const test::RunResult r = test::RunProgram("/usr/bin/setpriv", options);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(test::DosLines(dir.Read("node/SFDOORS.DAT"))[10], "99");
  EXPECT_EQ(dir.Read("node/QUEST.CRC").size(), 24u);
  EXPECT_TRUE(Has(dir.Read("node/POLLDOR.CAP"), "2.  Yes"));
  for (const char* name : {"SFDOORS.DAT", "POLLDOR.CAP", "QUEST.CRC"}) {
    struct stat st {};
    ASSERT_EQ(::stat((node + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kBbs) << name;
    EXPECT_EQ(st.st_gid, kBbs) << name;
    EXPECT_EQ(st.st_mode & 07777, 0664u) << name;
  }
  EXPECT_TRUE(Journals(node).empty());
}

}  // namespace
}  // namespace polldor::e2e
