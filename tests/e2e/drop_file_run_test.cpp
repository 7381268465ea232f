// Whole-program runs started the way boards of today start a door: a DOOR32.SYS naming the
// socket the caller is on, and a DOOR.SYS door whose standard input and output are a
// pseudo-terminal.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/remote_door.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

// Every file of the demo questionnaire as it is shipped.
void CopyDemo(const TempDir& dir) {
  const std::filesystem::path demo = std::filesystem::path(POLLDOR_SOURCE_DIR) / "examples/demo";
  for (const auto& entry : std::filesystem::directory_iterator(demo)) {
    // Without this option copy_file reports an error when the test directory already has a file of
    // that name.
    std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// The handle goes on the second line and must be the descriptor number the door inherits. The
// name, rate and security level 30 come back in the greeting the test looks for.
std::string Door32(int handle) {
  return "2\r\n" + std::to_string(handle) +
         "\r\n115200\r\nTest BBS 1.0\r\n4\r\nDora Door\r\ndora\r\n30\r\n60\r\n1\r\n2\r\n";
}

TEST(DropFileRun, ADoor32SocketCallerAnswersTheDemo) {
  TempDir dir;
  CopyDemo(dir);
  dir.Write("door32.sys", Door32(5));
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  RunOptions options;
  options.args = {"-D" + dir.path() + "/door32.sys"};
  options.cwd = dir.path();
  // Gives the door its end of the pair as descriptor 5, the number written into door32.sys above.
  options.passFds = {{sv[1], 5}};
  options.timeout = std::chrono::seconds(60);
  SpawnedProgram door(PolldorBinary(), options);
  ::close(sv[1]);
  // The test's own copy of the door's end is closed by now; if it stayed open, WaitClose would see
  // no end of the stream when the door exits.
  Caller caller(sv[0]);

  // The welcome display drops one waiting key before each line: answer only when asked.
  ASSERT_TRUE(caller.WaitFor("Have you answered a questionnaire door before")) << caller.seen;
  EXPECT_NE(caller.seen.find("Hello, Dora Door!  You are on port 1 at 115200 bps with "
                             "security level 30."),
            std::string::npos)
      << caller.seen;
  // Questions answered with single keys get no carriage return, while typed answers below end with
  // one.
  caller.Send("n");
  ASSERT_TRUE(caller.WaitFor("Your favourite colour")) << caller.seen;
  caller.Send("b");
  ASSERT_TRUE(caller.WaitFor("Which parts of a BBS")) << caller.seen;
  caller.Send("acq");
  ASSERT_TRUE(caller.WaitFor("What should the sysop add")) << caller.seen;
  caller.Send("first line\rEND\r");
  ASSERT_TRUE(caller.WaitFor("phone number")) << caller.seen;
  caller.Send("5551234567\r");
  ASSERT_TRUE(caller.WaitFor("birth date")) << caller.seen;
  caller.Send("123199\r");
  EXPECT_TRUE(caller.WaitClose(30000));
  const RunResult r = door.Finish();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\xFE Loading " + dir.path() + "/door32.sys"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("File does not exist!"), std::string::npos)
      << "the demo's repeat-caller check works on the first call";
  // The loading message is for the console, and the caller must not see it.
  EXPECT_EQ(caller.seen.find("Loading"), std::string::npos);

  const std::string capture = dir.Read("POLLDOR.CAP");
  // Answers are looked for as the capture formats them: 5551234567 becomes 555-123-4567, 123199
  // becomes 12-31-99, and the key b becomes its choice's text.
  for (const char* answer : {"Dora Door", "2.  No", "3.  [B]  Green", "4.  [A]  Message areas",
                             "5.  first line", "6.  555-123-4567", "7.  12-31-99"}) {
    EXPECT_NE(capture.find(answer), std::string::npos) << answer << " in " << capture;
  }
  EXPECT_EQ(dir.Read("door32.sys"), Door32(5)) << "never written";
}

std::string DoorSys() {
  std::string text =
      "COM1:\n38400\n8\n2\n38400\nY\nY\nY\nY\nPete Pty\nPty Town\n555-0101\n555-0102\n"
      "hunter2\n20\n3\n01/01/93\n1800\n30\nNG\n";
  for (int n = 21; n <= 52; ++n)
    text += "0\n";
  return text;
}

// Text after the last LF is not returned, so the later count of 52 lines also shows that the last
// line is properly ended.
std::vector<std::string> LfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

TEST(DropFileRun, ADoorSysStandardIoDoorOnAPseudoTerminal) {
  TempDir dir;
  dir.Write("POLLDOR.INI", "[CONFIGURATION]\r\nVERSION=1.0a\r\n");
  dir.Write("DOOR.SYS", DoorSys());
  // Bytes 16h and 06h in the script come out as the caller's name and town, and ^70 sets the level
  // that ends up in DOOR.SYS.
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            "Hello, \x16, from \x06.\r\n"
            ":Anything to say\r\n"
            "^70\r\n");
  std::string slave_name;
  const int master = OpenPtyMaster(slave_name);
  ASSERT_GE(master, 0);
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  RunOptions options;
  options.args = {"/HSTDIO"};
  options.cwd = dir.path();
  // Only descriptors 0 and 1 become the terminal, so what the door writes to standard error does
  // not reach the caller.
  options.passFds = {{slave, 0}, {slave, 1}};
  options.timeout = std::chrono::seconds(60);
  auto door = std::make_unique<SpawnedProgram>(PolldorBinary(), options);
  ::close(slave);
  Caller caller(master);

  if (!caller.WaitFor("Anything to say")) {
    const RunResult r = door->Finish();
    FAIL() << caller.seen << r.out << r.err;
  }
  EXPECT_NE(caller.seen.find("Hello, Pete Pty, from Pty Town."), std::string::npos) << caller.seen;
  caller.Send("All fine\r");
  ASSERT_TRUE(caller.WaitFor("All fine")) << caller.seen;
  const RunResult r = door->Finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(dir.Read("POLLDOR.CAP").find("All fine"), std::string::npos);
  // The password from DOOR.SYS must not turn up at the caller, on either output stream or in the
  // capture file.
  for (const std::string& where : {caller.seen, r.err, r.out, dir.Read("POLLDOR.CAP")}) {
    EXPECT_EQ(where.find("hunter2"), std::string::npos) << where;
  }

  // The board reads back the new level and the time left; the rest is as it was.
  const std::vector<std::string> before = LfLines(DoorSys());
  const std::vector<std::string> after = LfLines(dir.Read("DOOR.SYS"));
  ASSERT_EQ(before.size(), 52u);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[14], "70");
  EXPECT_GT(std::stoi(after[17]), 1800 - 120);
  EXPECT_LE(std::stoi(after[17]), 1800);
  EXPECT_EQ(std::stoi(after[18]), std::stoi(after[17]) / 60);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i != 14 && i != 17 && i != 18) {
      EXPECT_EQ(after[i], before[i]) << "line " << i + 1;
    }
  }
  EXPECT_EQ(dir.Read("DOOR.SYS").find('\r'), std::string::npos) << "LF-only stays LF-only";
}

}  // namespace
}  // namespace polldor::test
