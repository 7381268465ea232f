// A remote call seen from the sysop's side: the sysop's keys come from a FIFO (headless
// console), the caller is on a socket pair handed over as descriptor 3.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/e2e/remote_door.h"
#include "tests/support/door_call.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

class RemoteSysopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteRemoteDoor(dir);
    ASSERT_EQ(::mkfifo(dir.File("keys").c_str(), 0600), 0);
    // Read-write, so the door's open never waits and it never sees the keys end.
    keys_ = ::open(dir.File("keys").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keys_, 0);
  }
  void TearDown() override {
    if (keys_ >= 0) ::close(keys_);
  }

  void Start() {
    RunOptions options;
    options.args = {"/H3"};
    options.cwd = dir.path();
    options.env = {{"POLLDOR_KEYS", dir.File("keys")}};
    options.timeout = std::chrono::seconds(30);
    DoorCall call = StartDoorCall(options);
    ASSERT_TRUE(call.door);
    door = std::move(call.door);
    caller = std::move(call.caller);
  }
  void SysopKeys(const std::string& bytes) {
    ASSERT_EQ(::write(keys_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  TempDir dir;
  std::unique_ptr<SpawnedProgram> door;
  std::unique_ptr<Caller> caller;

 private:
  int keys_ = -1;
};

TEST_F(RemoteSysopTest, AltF2HangsUpTheCaller) {
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            ":Your name\r\n"
            ":Your town\r\n"
            "Not for the caller.\r\n");
  Start();
  ASSERT_TRUE(caller->WaitFor("Your name")) << caller->seen;
  caller->Send("Carol\r");
  ASSERT_TRUE(caller->WaitFor("Your town")) << caller->seen;
  SysopKeys("\x1b[1;3Q");  // Alt-F2
  EXPECT_TRUE(caller->WaitClose(15000)) << "the caller's connection stayed up";
  EXPECT_EQ(caller->seen.find("Not for the caller."), std::string::npos) << caller->seen;
  const RunResult r = door->Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\xFE Disconnecting . . ."), std::string::npos) << r.out;
  const std::string capture = dir.Read("POLLDOR.CAP");
  EXPECT_NE(capture.find("Carol"), std::string::npos) << capture;
  EXPECT_EQ(DosLines(dir.Read("SFDOORS.DAT")).size(), 33u);
}

// After the caller's first key the door waits for the next one: blocked, not turning, on
// either road to the line.
class RemoteWaitTest : public ::testing::TestWithParam<bool> {};

TEST_P(RemoteWaitTest, WaitingForTheNextKeyCostsNoCpu) {
  TempDir dir;
  RemoteCall call;
  call.fossil = GetParam();
  WriteRemoteDoor(dir, call);
  dir.Write("POLLDOR.DAT", ":Type here\r\n");
  RunOptions options;
  options.args = {"/H3"};
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(30);
  DoorCall started = StartDoorCall(options);
  ASSERT_TRUE(started.door);
  SpawnedProgram& door = *started.door;
  Caller& caller = *started.caller;

  ASSERT_TRUE(caller.WaitFor("Type here")) << caller.seen;
  caller.Send("a");
  ASSERT_TRUE(caller.WaitFor("a", 5000)) << caller.seen;
  const double before = ProcessCpuSeconds(door.pid());
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double used = ProcessCpuSeconds(door.pid()) - before;
  // A door that spins uses the whole two seconds; one that blocks, a few milliseconds.
  EXPECT_LT(used, 0.5) << used << " s of CPU in 2 s of waiting";
  caller.Send("\r");
  EXPECT_TRUE(caller.WaitClose());
  const RunResult r = door.Finish();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  if (GetParam()) {
    EXPECT_NE(r.out.find("Fossil Driver Detected"), std::string::npos) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RemoteWaitTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& road) {
                           return road.param ? "Fossil" : "Uart";
                         });

}  // namespace
}  // namespace polldor::test
