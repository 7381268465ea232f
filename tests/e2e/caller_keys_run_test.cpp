// Whole-program runs with what real callers' terminals send: cursor and function keys,
// letters beyond ASCII, FFh bytes, a stop key during a short bulletin on a slow line, and
// a cursor report that comes too late.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/remote_door.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

// The answer lines of the capture file, numbers cut off; the block's header (the caller's
// name and the time, numbered 1) left out.
std::vector<std::string> Answers(const std::string& capture) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < capture.size()) {
    std::size_t end = capture.find("\r\n", at);
    if (end == std::string::npos) end = capture.size();
    const std::string line = capture.substr(at, end - at);
    if (line.size() > 4 && line[0] >= '0' && line[0] <= '9') out.push_back(line.substr(4));
    at = end + 2;
  }
  if (!out.empty()) out.erase(out.begin());
  return out;
}

// Up, Down, Left, Right, Home, End, Insert, Delete, PgUp, PgDn and F1 to F12 of VT100, ANSI,
// xterm (with modifiers) and SyncTERM clients.
const char* const kTerminalKeys =
    "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~"
    "\x1bOP\x1bOS\x1b[15~\x1b[24~\x1b[1;5C\x1b[1;2A\x1b[K\x1b[U\x1b[V\x1b[@";

TEST(CallerKeysRun, CursorAndFunctionKeysAnswerNothing) {
  TempDir dir;
  WriteRemoteDoor(dir);
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            "?Do you like it\r\n"
            "!LIST Colour\r\n Red\r\n Green\r\n!ENDLIST\r\n"
            ":Your town\r\n"
            ":Your street\r\n");
  SocketCall call = StartOnSocket(dir);
  ASSERT_TRUE(call.caller->WaitFor("[y/N]")) << call.caller->seen;
  ASSERT_TRUE(call.caller->Send(std::string(kTerminalKeys) + "y"));
  ASSERT_TRUE(call.caller->WaitFor("Colour")) << call.caller->seen;
  ASSERT_TRUE(call.caller->WaitFor("Green")) << call.caller->seen;
  ASSERT_TRUE(call.caller->Send(std::string(kTerminalKeys) + "B"));
  ASSERT_TRUE(call.caller->WaitFor("Your town")) << call.caller->seen;
  // Keys inside a line being typed, and a line of nothing but keys.
  ASSERT_TRUE(call.caller->Send("Pa\x1b[D\x1b[Dri\x1b[3~s" + std::string(kTerminalKeys) + "\r"));
  ASSERT_TRUE(call.caller->WaitFor("Your street")) << call.caller->seen;
  ASSERT_TRUE(call.caller->Send(std::string(kTerminalKeys) + "Main\r"));
  EXPECT_TRUE(call.caller->WaitClose());
  const RunResult r = call.door->Finish();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> answers = Answers(dir.Read("POLLDOR.CAP"));
  ASSERT_EQ(answers.size(), 4u) << dir.Read("POLLDOR.CAP");
  EXPECT_EQ(answers[0], "Yes");
  EXPECT_EQ(answers[1], "[B]  Green");
  EXPECT_EQ(answers[2], "Paris");
  EXPECT_EQ(answers[3], "Main");
  // A caller without ANSI gets no escape sequence at all, so none was echoed.
  EXPECT_EQ(call.caller->seen.find('\x1b'), std::string::npos) << "no sequence echoed";
}

TEST(CallerKeysRun, AccentedLettersAreCapturedAsCodePage437) {
  struct Row {
    const char* how;
    std::vector<std::string> args;
    std::string report;  // what the terminal answers when the door asks where its cursor is
    std::string typed;
  };
  const std::string utf8 = "Caf\xC3\xA9 cr\xC3\xA8me\r";
  const std::vector<Row> rows = {
      {"-CUTF8", {"-CUTF8"}, "", utf8},
      {"CHARSET=AUTO, a UTF-8 terminal", {"-CAUTO"}, "\x1b[1;2R", utf8},
      {"code page 437", {}, "", "Caf\x82 cr\x8Ame\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    TempDir dir;
    WriteRemoteDoor(dir);
    dir.Write("POLLDOR.DAT", "!CAPT ON\r\n:Your drink\r\n");
    SocketCall call = StartOnSocket(dir, row.args);
    // Typed before the door asked, the report would be type-ahead, thrown away at the open.
    if (!row.report.empty()) {
      ASSERT_TRUE(call.caller->WaitFor("\x1b[6n")) << call.caller->seen;
      ASSERT_TRUE(call.caller->Send(row.report));
    }
    ASSERT_TRUE(call.caller->WaitFor("Your drink")) << call.caller->seen;
    ASSERT_TRUE(call.caller->Send(row.typed));
    EXPECT_TRUE(call.caller->WaitClose());
    const RunResult r = call.door->Finish();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> answers = Answers(dir.Read("POLLDOR.CAP"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "Caf\x82 cr\x8Ame");
    // The caller's echo is in the caller's own character set.
    EXPECT_NE(call.caller->seen.find(row.typed.substr(0, row.typed.size() - 1)), std::string::npos);
  }
}

TEST(CallerKeysRun, AsciiInputKeepsTheOldPrintableRange) {
  TempDir dir;
  WriteRemoteDoor(dir, {}, "ASCIIINPUT=Yes\r\n");
  dir.Write("POLLDOR.DAT", "!CAPT ON\r\n:Your drink\r\n");
  SocketCall call = StartOnSocket(dir);
  ASSERT_TRUE(call.caller->WaitFor("Your drink")) << call.caller->seen;
  ASSERT_TRUE(call.caller->Send("Caf\x82 cr\x8Ame\r"));
  EXPECT_TRUE(call.caller->WaitClose());
  EXPECT_EQ(call.door->Finish().exitCode, 0);
  const std::vector<std::string> answers = Answers(dir.Read("POLLDOR.CAP"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], "Caf crme");
}

// Twenty FFh bytes used to cost a second each; now they are keys with no place in a line.
TEST(CallerKeysRun, FFhBytesInAnAnswerNeitherStallNorHideWhatFollows) {
  TempDir dir;
  WriteRemoteDoor(dir);
  dir.Write("POLLDOR.DAT", "!CAPT ON\r\n:First\r\n:Second\r\n");
  SocketCall call = StartOnSocket(dir);
  ASSERT_TRUE(call.caller->WaitFor("First")) << call.caller->seen;
  ASSERT_TRUE(call.caller->Send("A" + std::string(20, '\xFF') + "B\rC\xFF\r"));
  EXPECT_TRUE(call.caller->WaitClose());
  EXPECT_EQ(call.door->Finish().exitCode, 0);
  const std::vector<std::string> answers = Answers(dir.Read("POLLDOR.CAP"));
  ASSERT_EQ(answers.size(), 2u) << dir.Read("POLLDOR.CAP");
  EXPECT_EQ(answers[0], "AB");
  EXPECT_EQ(answers[1], "C");
}

// At 300 bps the sysop's copy of a short bulletin takes seconds: the caller's S stops it
// and is no answer.
TEST(CallerKeysRun, StopDuringAShortBulletinOnASlowLine) {
  TempDir dir;
  RemoteCall slow;
  slow.baud = 300;
  WriteRemoteDoor(dir, slow);
  // About eight seconds of the sysop's copy at 300 bps: time enough for the caller's S on
  // a busy machine.
  std::string news = "News of the day\r\n";
  for (int i = 0; i < 10; ++i)
    news += "more news, line " + std::to_string(i) + "\r\n";
  dir.Write("NEWS.BBS", news + "the end\r\n");
  dir.Write("POLLDOR.DAT", "!CAPT ON\r\n!FILE NEWS\r\n:Your town\r\n");
  SocketCall call = StartOnSocket(dir);
  ASSERT_TRUE(call.caller->WaitFor("News of the day")) << call.caller->seen;
  ASSERT_TRUE(call.caller->Send("S"));
  ASSERT_TRUE(call.caller->WaitFor("Your town", 30000)) << call.caller->seen;
  ASSERT_TRUE(call.caller->Send("Paris\r"));
  EXPECT_TRUE(call.caller->WaitClose(30000));
  const RunResult r = call.door->Finish();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> answers = Answers(dir.Read("POLLDOR.CAP"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], "Paris");
}

TEST(CallerKeysRun, ALateCursorReportNeverReachesAnAnswer) {
  TempDir dir;
  WriteRemoteDoor(dir);
  dir.Write("POLLDOR.DAT", "!CAPT ON\r\n:Your town\r\n:Your street\r\n");
  SocketCall call = StartOnSocket(dir, {"-CAUTO"});
  // The question comes once the door has given up waiting for the answer.
  ASSERT_TRUE(call.caller->WaitFor("Your town")) << call.caller->seen;
  ASSERT_TRUE(call.caller->Send("\x1b[1;2R"));
  ASSERT_TRUE(call.caller->Send("Paris\r"));
  ASSERT_TRUE(call.caller->WaitFor("Your street")) << call.caller->seen;
  ASSERT_TRUE(call.caller->Send("Main\r"));
  EXPECT_TRUE(call.caller->WaitClose());
  EXPECT_EQ(call.door->Finish().exitCode, 0);
  const std::vector<std::string> answers = Answers(dir.Read("POLLDOR.CAP"));
  ASSERT_EQ(answers.size(), 2u) << dir.Read("POLLDOR.CAP");
  EXPECT_EQ(answers[0], "Paris");
  EXPECT_EQ(answers[1], "Main");
}

}  // namespace
}  // namespace polldor::test
