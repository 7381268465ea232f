// The worked examples of docs/sysop-guide.md, run as the guide gives them: each example's
// files (```text file=NAME) are written into a node directory holding the demo, and its
// commands (```sh run=NAME) run there through /bin/sh, with the built programs on PATH and
// a test playing the caller on the line the example describes.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "tests/e2e/remote_door.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/tcp_pair.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

// Tests the sysop guide by running its examples as printed. GuideExamples collects file and
// command blocks from the Markdown, and SetUp lays out the demo. Start or StartOnBoard then writes
// an example's files and hands its commands to /bin/sh, with line descriptors placed under the
// numbers the example expects. The test keeps the other end of the line as a Caller, answers one
// question, hangs up, and calls Finish before it looks at output, logs and captures. The test's
// own copy of the door's end is closed once the shell has started.
struct Example {
  std::map<std::string, std::string> files;
  std::string commands;
};

// The worked examples by the name of their command block; an example's files are those of
// its section, before or after the commands.
std::map<std::string, Example> GuideExamples() {
  // If the guide cannot be opened, the loop below never runs and the map stays empty; Start then
  // reports the example as missing.
  std::ifstream in(std::string(POLLDOR_SOURCE_DIR) + "/docs/sysop-guide.md");
  std::map<std::string, Example> examples;
  std::map<std::string, std::string> files;  // of the current section
  std::vector<std::string> runs;             // the examples of the current section
  // Files are handed out when the section closes, not when a command block is met, so a file block
  // after the commands still counts. With two command blocks in one section, both get the full
  // set.
  auto end_section = [&] {
    for (const std::string& run : runs)
      examples[run].files = files;
    files.clear();
    runs.clear();
  };
  std::string line, block, kind, name;
  bool inside = false;
  while (std::getline(in, line)) {
    // A line starting with ### inside a block is content, perhaps a script comment, and must not
    // close the section. Headings of other levels do not close one either.
    if (!inside && line.rfind("### ", 0) == 0) end_section();
    if (!inside && line.rfind("```", 0) == 0) {
      inside = true;
      block.clear();
      kind = name = "";
      // The name runs from the key to the end of the line, so it has to come last: "```text
      // file=A.DAT" gives kind "file=" and name "A.DAT". A block with neither key leaves kind
      // empty, and its text is dropped at the closing fence.
      for (const char* key : {"file=", "run="}) {
        const std::size_t at = line.find(key);
        if (at != std::string::npos) {
          kind = key;
          name = line.substr(at + std::string(key).size());
        }
      }
      continue;
    }
    // Just the bare fence closes a block; with trailing blanks it would be taken as content.
    if (inside && line == "```") {
      inside = false;
      if (kind == "file=") files[name] = block;
      if (kind == "run=") {
        examples[name].commands = block;
        runs.push_back(name);
      }
      continue;
    }
    if (inside) block += line + "\n";
  }
  // The last section has no heading after it, so without this call its examples would have
  // commands but no files.
  end_section();
  return examples;
}

class SysopGuideTest : public ::testing::Test {
 protected:
  // The demo is copied twice because Start runs in the directory itself, while the board entries
  // run in polls. The subdirectory is made first, as copy_file does not create it. The demo has to
  // stay flat, since copy_file fails on a directory.
  void SetUp() override {
    examples_ = GuideExamples();
    const std::filesystem::path demo = std::filesystem::path(POLLDOR_SOURCE_DIR) / "examples/demo";
    std::filesystem::create_directories(std::filesystem::path(dir.path()) / "polls");
    for (const auto& entry : std::filesystem::directory_iterator(demo)) {
      std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
      std::filesystem::copy_file(
          entry.path(), std::filesystem::path(dir.path()) / "polls" / entry.path().filename());
    }
  }

  // Writes the example's files and starts its commands.
  std::unique_ptr<SpawnedProgram> Start(const std::string& name,
                                        std::vector<std::pair<int, int>> fds,
                                        const std::string& device = "") {
    // A function that returns a value cannot use ASSERT, so a missing example is recorded here and
    // answered with null. Callers must check the pointer before they use it.
    const auto found = examples_.find(name);
    EXPECT_NE(found, examples_.end()) << "no example " << name << " in the guide";
    if (found == examples_.end()) return nullptr;
    // Written after SetUp has copied the demo, so an example's file replaces a demo file of the
    // same name.
    for (const auto& [file, text] : found->second.files)
      dir.Write(file, text);
    std::string commands = found->second.commands;
    // The one substitution: the test's pseudo-terminal stands in for the board's modem.
    if (!device.empty()) {
      // The search starts over after each replacement and ends when the name is gone, so device
      // must not contain /dev/ttyUSB0 itself. The 12 is the length of that name and has to change
      // with it.
      for (std::size_t at; (at = commands.find("/dev/ttyUSB0")) != std::string::npos;)
        commands.replace(at, 12, device);
    }
    RunOptions options;
    const std::string binaries = std::filesystem::path(PolldorBinary()).parent_path();
    // The build directory comes first, so the guide's plain program names find the fresh build and
    // not an installed one, while the shell's usual tools are still found behind it.
    options.env = {{"PATH", binaries + ":" + std::getenv("PATH")}};
    options.cwd = dir.path();
    options.passFds = std::move(fds);
    options.timeout = std::chrono::seconds(90);
    RunOptions spawn = options;
    spawn.args = {"-c", commands};
    return std::make_unique<SpawnedProgram>("/bin/sh", spawn);
  }

  // For the examples of today's boards: the door in /srv/bbs/polls, the nodes beside it,
  // all under the test's directory; the board's macros replaced as the board does.
  std::unique_ptr<SpawnedProgram> StartOnBoard(const std::string& name,
                                               std::vector<std::pair<int, int>> fds,
                                               const std::string& drop_file,
                                               const std::string& cwd) {
    const auto found = examples_.find(name);
    EXPECT_NE(found, examples_.end()) << "no example " << name << " in the guide";
    if (found == examples_.end()) return nullptr;
    const std::string base = dir.path();
    // Fills in the macros in a text. With base /tmp/x and drop file node1/door.sys, {DROPFILE}
    // becomes /tmp/x/node1/door.sys. The search goes on behind the inserted value, so a base path
    // that itself contains /srv/bbs cannot make it loop for ever.
    auto on_board = [&](std::string text) {
      const std::pair<std::string, std::string> macros[] = {
          {"/srv/bbs", base}, {"{DROPFILE}", base + "/" + drop_file}, {"{NODE}", "1"}};
      for (const auto& [macro, value] : macros) {
        for (std::size_t at = 0; (at = text.find(macro, at)) != std::string::npos;
             at += value.size())
          text.replace(at, macro.size(), value);
      }
      return text;
    };
    for (const auto& [file, text] : found->second.files) {
      // Names such as node1/door32.sys carry a directory, which must exist before the file is
      // written.
      std::filesystem::create_directories((std::filesystem::path(base) / file).parent_path());
      dir.Write(file, on_board(text));
    }
    RunOptions options;
    const std::string binaries = std::filesystem::path(PolldorBinary()).parent_path();
    options.env = {{"PATH", binaries + ":" + std::getenv("PATH")}};
    // An empty cwd means the board's root directory; "polls" is the door's own.
    options.cwd = base + "/" + cwd;
    options.passFds = std::move(fds);
    options.timeout = std::chrono::seconds(90);
    options.args = {"-c", on_board(found->second.commands)};
    return std::make_unique<SpawnedProgram>("/bin/sh", options);
  }

  // The caller answers the demo's first question and hangs up at the second.
  static void CallAndHangUp(Caller& caller, const std::string& greeting) {
    // A failed assertion returns from this helper alone; the test goes on to Finish.
    ASSERT_TRUE(caller.WaitFor("Have you answered a questionnaire door before", 30000))
        << caller.seen;
    // The greeting is looked for after the question has arrived, because by then the text shown
    // before it is in caller.seen.
    EXPECT_NE(caller.seen.find(greeting), std::string::npos) << caller.seen;
    caller.Send("y");
    ASSERT_TRUE(caller.WaitFor("Your favourite colour", 30000)) << caller.seen;
    // Hanging up with the second question still open makes the door end through the loss of the
    // line and not through the end of the script.
    caller.Hangup();
  }

  TempDir dir;
  std::map<std::string, Example> examples_;
};

TEST_F(SysopGuideTest, Door32SysSocketDoor) {
  int sv[2];
  // Close-on-exec matters for the caller's end: if the door inherited a copy of sv[0], the line
  // would stay open after Hangup and the door would never see the caller leave.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  auto door = Start("door32", {{sv[1], 5}});
  ASSERT_TRUE(door);
  ::close(sv[1]);
  Caller caller(sv[0]);
  CallAndHangUp(caller, "Hello, Carol Caller!");
  const RunResult r = door->Finish();
  EXPECT_FALSE(r.timedOut);
  // The process started is /bin/sh, so the door's result is taken from the text in the output, not
  // from the shell's exit status.
  EXPECT_NE(r.out.find("errorlevel 0"), std::string::npos) << r.out << r.err;
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("Carol Caller"), std::string::npos);
}

TEST_F(SysopGuideTest, DoorSysStandardIoDoorOnAPseudoTerminal) {
  std::string slave_name;
  const int master = OpenPtyMaster(slave_name);
  ASSERT_GE(master, 0);
  // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, where the hangup
  // could send a signal to the test itself.
  const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  // One terminal serves as standard input and output. Standard error is not put on it, so messages
  // there do not reach the caller.
  auto door = Start("doorsys", {{slave, 0}, {slave, 1}});
  ASSERT_TRUE(door);
  ::close(slave);
  Caller caller(master);
  CallAndHangUp(caller, "Hello, Dave Caller!");
  const RunResult r = door->Finish();
  EXPECT_FALSE(r.timedOut);
  // Standard output is the caller's line here, so the errorlevel text is looked for in this log
  // and not in r.out.
  const std::string log = dir.Read("polldor-errors.log");
  EXPECT_EQ(log.find("Loading"), std::string::npos) << "a start that went well says nothing";
  EXPECT_NE(log.find("errorlevel 0"), std::string::npos) << log;
  EXPECT_EQ(caller.seen.find("Loading"), std::string::npos) << "console messages stay off";
  for (const std::string& where : {caller.seen, log, dir.Read("POLLDOR.CAP")}) {
    EXPECT_EQ(where.find("secret"), std::string::npos) << where;
  }
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("Dave Caller"), std::string::npos);
}

TEST_F(SysopGuideTest, SfdoorsDatOnASerialPort) {
  std::string slave_name;
  const int master = OpenPtyMaster(slave_name);
  ASSERT_GE(master, 0);
  // No descriptor is passed: the program has to open the port by name, and the pseudo-terminal's
  // path takes the place of the modem device.
  auto door = Start("serial", {}, slave_name);
  ASSERT_TRUE(door);
  Caller caller(master);
  CallAndHangUp(caller, "Hello, Erin Caller!  You are on port 2 at 38400 bps");
  const RunResult r = door->Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("errorlevel 0"), std::string::npos) << r.out << r.err;
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("Erin Caller"), std::string::npos);
}

TEST_F(SysopGuideTest, BoardEntryForADoor32SysSocketDoor) {
  int ends[2];
  ASSERT_TRUE(TcpPair(ends));
  // The drop file is given relative to the board's root, while the program starts in polls.
  auto door = StartOnBoard("entry-socket", {{ends[0], 5}}, "node1/door32.sys", "polls");
  ASSERT_TRUE(door);
  ::close(ends[0]);
  Caller caller(ends[1]);
  CallAndHangUp(caller, "Hello, Carol Caller!");
  const RunResult r = door->Finish();
  EXPECT_FALSE(r.timedOut);
  // The board does telnet: nothing of the door's own reaches it.
  for (const char* command : {"\xff\xfb", "\xff\xfd", "\xff\xfc", "\xff\xfe"}) {
    // These are the telnet commands WILL, DO, WONT and DONT after the byte FF. A second
    // negotiation from the door would mix with the board's own.
    EXPECT_EQ(caller.seen.find(command), std::string::npos) << caller.seen;
  }
  EXPECT_NE(dir.Read("polls/POLLDOR.CAP").find("Carol Caller"), std::string::npos);
  // The log is expected beside the drop file in node1, the capture in the working directory polls.
  EXPECT_NE(dir.Read("node1/POLLDOR.LOG").find("caller=\"Carol Caller\""), std::string::npos);
}

TEST_F(SysopGuideTest, BoardEntryForADoorSysStandardIoDoor) {
  std::string slave_name;
  const int master = OpenPtyMaster(slave_name);
  ASSERT_GE(master, 0);
  const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  auto door = StartOnBoard("entry-stdio", {{slave, 0}, {slave, 1}}, "node1/door.sys", "polls");
  ASSERT_TRUE(door);
  ::close(slave);
  Caller caller(master);
  CallAndHangUp(caller, "Hello, Dave Caller!");
  const RunResult r = door->Finish();
  EXPECT_FALSE(r.timedOut);
  // The file's presence together with an empty r.err shows that error output was sent to the file.
  EXPECT_TRUE(dir.Exists("polls/node1.err"));
  EXPECT_EQ(r.err, "") << "the board would show it to the caller";
  EXPECT_EQ(caller.seen.find("Loading"), std::string::npos) << caller.seen;
  EXPECT_EQ(caller.seen.find("secret"), std::string::npos) << caller.seen;
  EXPECT_NE(dir.Read("polls/POLLDOR.CAP").find("Dave Caller"), std::string::npos);
  EXPECT_NE(dir.Read("node1/POLLDOR.LOG").find("end=\"carrier lost\""), std::string::npos);
}

// The board writes its drop files at once, DOOR32.SYS of type 0 with its own socket on
// line 2 among them, and runs the script with the node number on a pseudo-terminal.
TEST_F(SysopGuideTest, DoorScriptOfABoardThatRunsDoorsOnAPseudoTerminal) {
  const auto entry = examples_.find("entry-stdio");
  ASSERT_NE(entry, examples_.end());
  dir.MakeDir("node1");
  // Borrowed from the other board example and written as it stands, without the macro replacement
  // that StartOnBoard does.
  dir.Write("node1/door.sys", entry->second.files.at("node1/door.sys"));
  dir.Write("node1/door32.sys",
            "0\r\n7\r\n0\r\nExample BBS\r\n1\r\nDave Caller\r\n"
            "dave\r\n40\r\n60\r\n1\r\n1\r\n");
  int board_socket[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, board_socket), 0);
  std::string slave_name;
  const int master = OpenPtyMaster(slave_name);
  ASSERT_GE(master, 0);
  const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  // Descriptor 7 is a live socket, as DOOR32.SYS says, yet the caller sits on the terminal. A door
  // that chose the socket would leave the caller without a greeting. The peer end stays open until
  // the test ends, so the socket does not look hung up.
  auto door = StartOnBoard("pty-board", {{slave, 0}, {slave, 1}, {board_socket[1], 7}},
                           "node1/door.sys", "");
  ASSERT_TRUE(door);
  ::close(slave);
  ::close(board_socket[1]);
  Caller caller(master);
  CallAndHangUp(caller, "Hello, Dave Caller!");
  const RunResult r = door->Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(dir.Exists("polls/node1.log"));
  EXPECT_EQ(caller.seen.find("Loading"), std::string::npos) << caller.seen;
  EXPECT_NE(dir.Read("polls/POLLDOR.CAP").find("Dave Caller"), std::string::npos);
  EXPECT_NE(dir.Read("node1/POLLDOR.LOG").find("end=\"carrier lost\""), std::string::npos)
      << dir.Read("node1/POLLDOR.LOG");
  ::close(board_socket[0]);
}

}  // namespace
}  // namespace polldor::test
