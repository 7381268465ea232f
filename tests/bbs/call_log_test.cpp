#include "bbs/call_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace polldor::bbs {
namespace {

CallRecord Carol() {
  CallRecord r;
  r.time =
      platform::LocalTime{.year = 2027, .month = 1, .day = 4, .hour = 9, .minute = 5, .second = 31};
  r.node = 2;
  r.caller = "Carol Caller";
  r.script = "POLLDOR.DAT";
  r.end = CallEnd::kCarrierLost;
  r.exitCode = 0;
  r.answers = 3;
  return r;
}

TEST(CallLog, OneLineASysopReads) {
  EXPECT_EQ(FormatCallLogLine(Carol()),
            "2027-01-04T09:05:31 node=2 caller=\"Carol Caller\" script=\"POLLDOR.DAT\" "
            "end=\"carrier lost\" exit=0 answers=3");
}

// A name from the drop file is the board's, typed by a caller: it cannot start a line of its
// own or end its field, and code page 437 letters read right in a UTF-8 terminal.
TEST(CallLog, ACallersNameCannotForgeALine) {
  CallRecord r = Carol();
  r.caller = "Jos\x82\r\n2027-01-01T00:00:00 node=9 caller=\"x\"";
  const std::string line = FormatCallLogLine(r);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("caller=\"Jos\u00e9\u266a\u25d92027-01-01T00:00:00 node=9 caller='x'\" "),
            std::string::npos)
      << line;
}

TEST(CallLog, EveryWayACallEnds) {
  const std::pair<CallEnd, const char*> rows[] = {
      {CallEnd::kCompleted, "completed"},
      {CallEnd::kCarrierLost, "carrier lost"},
      {CallEnd::kTimeUp, "time up"},
      {CallEnd::kInactivity, "inactivity"},
      {CallEnd::kSysopHangUp, "sysop hang-up"},
      {CallEnd::kError, "error"},
  };
  for (const auto& [end, name] : rows)
    EXPECT_EQ(CallEndName(end), name);
}

TEST(CallLog, WhereTheLogGoes) {
  struct Row {
    const char* setting;
    const char* dropFile;
    const char* path;  // nullptr: no log
  };
  const Row rows[] = {
      {"", "/bbs/node2/door32.sys", "/bbs/node2/POLLDOR.LOG"},  // beside the drop file
      {"", "DOOR.SYS", "POLLDOR.LOG"},
      {"", "", "POLLDOR.LOG"},  // local: the current directory
      {"Yes", "/bbs/node2/DOOR.SYS", "/bbs/node2/POLLDOR.LOG"},
      {"on", "/bbs/node2/DOOR.SYS", "/bbs/node2/POLLDOR.LOG"},
      {" /var/log/polldor/calls.log ", "/bbs/node2/DOOR.SYS", "/var/log/polldor/calls.log"},
      {"CALLS.LOG", "/bbs/node2/DOOR.SYS", "CALLS.LOG"},
      {"NODES.LOG", "DOOR.SYS", "NODES.LOG"},  // a name that begins with N is no "No"
      {"No", "DOOR.SYS", nullptr},
      {"off", "DOOR.SYS", nullptr},
      {"n", "DOOR.SYS", nullptr},
      {"FALSE", "DOOR.SYS", nullptr},
      {"0", "DOOR.SYS", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.setting) + " / " + row.dropFile);
    const std::optional<std::string> path = CallLogPath(row.setting, row.dropFile);
    if (row.path == nullptr) {
      EXPECT_FALSE(path);
    } else {
      EXPECT_EQ(path.value_or("(none)"), row.path);
    }
  }
}

// A log that a full disk left ending inside a line: the next call's line still starts a
// line of its own.
TEST(CallLog, AppendedAfterATornLine) {
  test::TempDir dir;
  dir.Write("POLLDOR.LOG", "2027-01-03T23:59:00 node=1 caller=\"Ann");
  EXPECT_EQ(AppendCallLog(dir.File("POLLDOR.LOG"), Carol()), "");
  EXPECT_EQ(dir.Read("POLLDOR.LOG"),
            "2027-01-03T23:59:00 node=1 caller=\"Ann\r\n" + FormatCallLogLine(Carol()) + "\n");
}

// logrotate's default renames the log: the next call's line starts a new file of the name.
TEST(CallLog, ALogRenamedBetweenCallsStartsAfresh) {
  test::TempDir dir;
  const std::string path = dir.File("POLLDOR.LOG");
  EXPECT_EQ(AppendCallLog(path, Carol()), "");
  std::filesystem::rename(path, dir.File("POLLDOR.LOG.1"));
  CallRecord next = Carol();
  next.node = 3;
  EXPECT_EQ(AppendCallLog(path, next), "");
  EXPECT_EQ(dir.Read("POLLDOR.LOG.1"), FormatCallLogLine(Carol()) + "\n");
  EXPECT_EQ(dir.Read("POLLDOR.LOG"), FormatCallLogLine(next) + "\n");
}

TEST(CallLog, AFileThatCannotBeWrittenIsReported) {
  test::TempDir dir;
  dir.MakeDir("POLLDOR.LOG");  // a directory in the log's place
  EXPECT_NE(AppendCallLog(dir.File("POLLDOR.LOG"), Carol()), "");
}

// Nodes that end their calls at the same moment: every line arrives whole, none is lost.
TEST(CallLog, ManyNodesAtOnce) {
  test::TempDir dir;
  const std::string path = dir.File("POLLDOR.LOG");
  constexpr int kNodes = 6;
  constexpr int kCalls = 150;
  for (int node = 1; node <= kNodes; ++node) {
    if (::fork() == 0) {
      CallRecord r = Carol();
      r.node = node;
      r.caller = std::string(200, 'a' + static_cast<char>(node));
      for (int i = 0; i < kCalls; ++i) {
        r.answers = static_cast<std::uint32_t>(i);
        if (!AppendCallLog(path, r).empty()) std::_Exit(1);
      }
      std::_Exit(0);
    }
  }
  for (int node = 1; node <= kNodes; ++node) {
    int status = 0;
    ::wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream in(dir.Read("POLLDOR.LOG"));
  std::set<std::string> lines;
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    lines.insert(line);
  }
  EXPECT_EQ(count, kNodes * kCalls);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kNodes * kCalls));  // each whole and once
  for (int node = 1; node <= kNodes; ++node) {
    CallRecord r = Carol();
    r.node = node;
    r.caller = std::string(200, 'a' + static_cast<char>(node));
    r.answers = kCalls - 1;
    EXPECT_EQ(lines.count(FormatCallLogLine(r)), 1u);
  }
}

}  // namespace
}  // namespace polldor::bbs
