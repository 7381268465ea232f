// Whole-program runs with a remote caller: the door started as a BBS starts it, with the
// caller's connection handed over as descriptor 3 (/H3) and the headless console. The test
// is the caller on the far end of a socket pair.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/remote_door.h"
#include "tests/support/door_call.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor {
namespace {

using test::Caller;
using test::SteadyClock;

class RemoteTest : public ::testing::Test {
 protected:
  // A caller at 38400 bps on COM1 whose time started now.
  RemoteTest() { test::WriteRemoteDoor(dir); }

  // Starts the door with the caller on the other end of a socket pair.
  void Start(std::vector<std::string> extra_args = {}) {
    test::RunOptions options;
    options.args = {"/H3"};
    options.args.insert(options.args.end(), extra_args.begin(), extra_args.end());
    options.cwd = dir.path();
    options.timeout = std::chrono::seconds(30);
    test::DoorCall call = test::StartDoorCall(options);
    ASSERT_TRUE(call.door);
    door_ = std::move(call.door);
    caller_ = std::move(call.caller);
  }

  test::RunResult Finish() { return door_->Finish(); }

  test::TempDir dir;
  std::unique_ptr<test::SpawnedProgram> door_;
  std::unique_ptr<Caller> caller_;
};

TEST_F(RemoteTest, AQuestionnaireOverTheCallersLine) {
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            "Hello, caller.\r\n"
            "?Do you like doors\r\n"
            "+\r\n"
            "Good to hear.\r\n"
            "+\r\n"
            ":Tell us more\r\n"
            "^50\r\n");
  Start();
  ASSERT_TRUE(caller_->WaitFor("Do you like doors")) << caller_->seen;
  caller_->Send("Y");
  ASSERT_TRUE(caller_->WaitFor("Tell us more")) << caller_->seen;
  caller_->Send("Doors are fine\r");
  EXPECT_TRUE(caller_->WaitClose());
  const test::RunResult r = Finish();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

  const std::string& seen = caller_->seen;
  EXPECT_NE(seen.find("Hello, caller.\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Good to hear.\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Doors are fine"), std::string::npos) << seen;  // the editor's echo
  // The console's own messages stay on the console.
  EXPECT_EQ(seen.find("Loading"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Exiting to BBS"), std::string::npos) << seen;
  EXPECT_NE(r.out.find("Hello, caller."), std::string::npos) << r.out;  // the local copy
  EXPECT_NE(r.out.find("\xFE Exiting to BBS"), std::string::npos) << r.out;

  const std::string capture = dir.Read("POLLDOR.CAP");
  EXPECT_NE(capture.find("Carol Caller"), std::string::npos) << capture;
  EXPECT_NE(capture.find("Doors are fine"), std::string::npos) << capture;
  EXPECT_EQ(test::DosLines(dir.Read("SFDOORS.DAT"))[10], "50");
}

TEST_F(RemoteTest, CallerHangingUpInAQuestionEndsTheRunAtOnce) {
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            ":First answer\r\n"
            "^40\r\n"
            ":Second answer\r\n"
            "Never shown.\r\n");
  Start();
  ASSERT_TRUE(caller_->WaitFor("First answer")) << caller_->seen;
  caller_->Send("one\r");
  ASSERT_TRUE(caller_->WaitFor("Second answer")) << caller_->seen;
  caller_->Send("half an ans");
  // Let the keys arrive before the line goes.
  caller_->WaitFor("half an ans", 2000);
  const auto hung_up = SteadyClock::now();
  caller_->Hangup();
  const test::RunResult r = Finish();
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - hung_up).count();
  EXPECT_LT(seconds, 1.5);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Never shown."), std::string::npos) << r.out;

  const std::string capture = dir.Read("POLLDOR.CAP");
  EXPECT_NE(capture.find("one"), std::string::npos) << capture;
  ASSERT_FALSE(capture.empty());
  EXPECT_EQ(capture.substr(capture.size() - 2), "\r\n");         // whole lines only: nothing torn
  EXPECT_EQ(test::DosLines(dir.Read("SFDOORS.DAT"))[10], "40");  // written back
}

TEST_F(RemoteTest, TildeLineHangsUp) {
  dir.Write("POLLDOR.DAT",
            "Goodbye for now.\r\n"
            "~\r\n"
            "Never shown.\r\n");
  Start();
  EXPECT_TRUE(caller_->WaitClose()) << caller_->seen;
  EXPECT_NE(caller_->seen.find("Goodbye for now."), std::string::npos) << caller_->seen;
  EXPECT_EQ(caller_->seen.find("Never shown."), std::string::npos) << caller_->seen;
  const test::RunResult r = Finish();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The run goes on after a hang-up; only the sysop still sees what follows.
  EXPECT_NE(r.out.find("\xFE Disconnecting . . ."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Never shown."), std::string::npos) << r.out;
}

TEST_F(RemoteTest, LongTextLinesReachTheCallerWithTheirLineEnd) {
  // 254 and 255 characters once lost the LF or both CR and LF, and the next line ran on.
  dir.Write("POLLDOR.DAT", std::string(254, 'a') + "\r\n" + std::string(255, 'b') + "\r\n" +
                               std::string(300, 'c') + "\r\nlast line\r\n");
  Start();
  EXPECT_TRUE(caller_->WaitClose()) << caller_->seen;
  const test::RunResult r = Finish();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(caller_->seen.find(std::string(253, 'a') + "\r\n" + std::string(253, 'b') + "\r\n" +
                               std::string(253, 'c') + "\r\nlast line\r\n"),
            std::string::npos)
      << caller_->seen;
}

}  // namespace
}  // namespace polldor
