#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/base/signals.h"
#include "platform/screen/local_console.h"
#include "terminal/door_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/terminal/terminal_fixture.h"

namespace polldor::terminal::test {
namespace {

TEST(Waiting, AWaitBlocksOnTheKeyboardInsteadOfSpinning) {
  bbs::DoorInfo info;
  info.timeAllowed = 60;
  info.timeReference = platform::TimeOfDaySeconds();
  polldor::test::RecordingConsole console;
  DoorTerminal t(info, console);
  console.keys().PushAfter(std::chrono::milliseconds(300), 'k');
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(t.LastKey, 'k');
  // One look before blocking, one after the key woke it, and one per clock second passed.
  EXPECT_LE(console.keys().reads(), 4);
}

// Keys from a pipe, as the sysop's terminal or a key FIFO gives them; counts the looks.
class PipeKeyboard final : public platform::Keyboard {
 public:
  PipeKeyboard() {
    if (::pipe(fds_) != 0) std::abort();
  }
  ~PipeKeyboard() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  PipeKeyboard(const PipeKeyboard&) = delete;
  PipeKeyboard& operator=(const PipeKeyboard&) = delete;

  void Type(char c) { (void)!::write(fds_[1], &c, 1); }
  std::optional<std::uint16_t> ReadKeyWord() override {
    ++reads;
    pollfd p{fds_[0], POLLIN, 0};
    char c = 0;
    if (::poll(&p, 1, 0) != 1 || ::read(fds_[0], &c, 1) != 1) return std::nullopt;
    return static_cast<std::uint8_t>(c);
  }
  int WaitFd() const override { return fds_[0]; }

  std::atomic<int> reads = 0;

 private:
  int fds_[2] = {-1, -1};
};

// The wait has looked at the keyboard's descriptor already: the seconds of the clock cost
// no look at the keyboard of their own.
TEST(Waiting, TheClocksSecondsDoNotAskTheKeyboardAgain) {
  bbs::DoorInfo info;
  info.timeAllowed = 60;
  info.timeReference = platform::TimeOfDaySeconds();
  auto owned = std::make_unique<PipeKeyboard>();
  PipeKeyboard& keys = *owned;
  auto console = platform::LocalConsole::CreateForTest(std::move(owned));
  DoorTerminal t(info, *console);
  std::thread sysop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    keys.Type('k');
  });
  EXPECT_FALSE(t.GetKey());
  sysop.join();
  EXPECT_EQ(t.LastKey, 'k');
  // The look before the first wait, and the one after the wait saw the key.
  EXPECT_EQ(keys.reads, 2);
}

// A display looks for the keys that stop or pause it between its lines, but not with a
// system call for every line: a key already typed stops it before its first line, and
// thousands of lines cost a few dozen looks.
TEST(Waiting, ADisplayLooksAtTheKeyboardWithoutACallForEveryLine) {
  polldor::test::TempDir dir;
  polldor::test::ScopedChdir cwd(dir.path());
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += "\x02line " + std::to_string(i) + "\r\n";  // Ctrl-B: no page pauses
  dir.Write("BIG.BBS", text);
  bbs::DoorInfo info;
  info.timeAllowed = 60;
  info.timeReference = platform::TimeOfDaySeconds();
  for (const bool typed_ahead : {true, false}) {
    auto owned = std::make_unique<PipeKeyboard>();
    PipeKeyboard& keys = *owned;
    if (typed_ahead) keys.Type(' ');
    auto console = platform::LocalConsole::CreateForTest(std::move(owned));
    DoorTerminal t(info, *console);
    EXPECT_FALSE(t.DisplayFile("BIG"));
    if (typed_ahead) {
      EXPECT_EQ(console->screen().ReadRow(1).find("line"), std::string::npos);
    } else {
      EXPECT_NE(console->screen().ReadRow(24).find("line 2999"), std::string::npos);
      EXPECT_LT(keys.reads, 3000 / 4);
    }
  }
}

TEST(Waiting, HangUpSignalIsALostCarrierAtTheNextPoll) {
  EXPECT_EXIT(
      {
        platform::FakeClock clock(platform::LocalTime{1993, 8, 11, 3, 12, 0, 0, 0});
        platform::ScopedClock scoped(clock);
        bbs::DoorInfo info;
        info.timeAllowed = 60;
        info.timeReference = 12 * 3600;
        polldor::test::RecordingConsole console;
        DoorTerminal t(info, console);
        platform::InstallDoorSignalHandlers();
        std::raise(SIGHUP);
        const bool ended = t.GetKey();
        std::_Exit(ended && clock.Now().second == 0 ? t.EndReason : 99);
      },
      ::testing::ExitedWithCode(kEndCarrierLost), "");
}

// A caller's line whose wake-up descriptor stays readable until it is cleared.
class EventLine final : public RemoteLine {
 public:
  EventLine() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~EventLine() override { close(fd_); }
  EventLine(const EventLine&) = delete;
  EventLine& operator=(const EventLine&) = delete;

  void Arrive(std::uint8_t c) {
    byte_.store(c);
    const std::uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
  }
  std::uint16_t PutChar(std::uint8_t) override { return 0; }
  std::uint16_t PutText(std::string_view) override { return 0; }
  std::uint16_t GetChar(std::uint8_t& c, bool& received) override {
    ++reads;
    c = byte_.exchange(255);
    received = c != 255;
    return 0;
  }
  bool CarrierDetect() override { return true; }
  bool InputWaiting() override { return byte_.load() != 255; }
  void Flush() override {}
  int WaitFd() const override { return fd_; }
  void ClearWake() override {
    ++clears;
    std::uint64_t v = 0;
    (void)!read(fd_, &v, sizeof v);
  }
  void PurgeInput() override {}
  void DropLine(bool, const std::function<void(double)>&) override {}
  void RaiseLine() override {}
  void Close(bool) override {}

  std::atomic<int> reads = 0;
  std::atomic<int> clears = 0;

 private:
  int fd_;
  std::atomic<std::uint8_t> byte_ = 255;
};

TEST(Waiting, ACallersByteWakesTheWaitWhichClearsTheLinesWakeUp) {
  bbs::DoorInfo info;
  info.baudRate = 2400;
  info.timeAllowed = 60;
  info.timeReference = platform::TimeOfDaySeconds();
  polldor::test::RecordingConsole console;
  auto owned = std::make_unique<EventLine>();
  EventLine& line = *owned;
  DoorTerminal t(info, console, std::move(owned));
  line.Arrive('a');
  EXPECT_FALSE(t.GetKey());
  EXPECT_EQ(t.LastKey, 'a');
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    line.Arrive('b');
  });
  EXPECT_FALSE(t.GetKey());
  caller.join();
  EXPECT_EQ(t.LastKey, 'b');
  EXPECT_GE(line.clears, 1);
  // A wake-up left readable would have the wait come round thousands of times.
  EXPECT_LE(line.reads, 8);
}

class PacingTest : public TerminalTest {};

TEST_F(PacingTest, TextOnTheConsoleWaitsAfterEachCharacter) {
  DoorTerminal& t = Remote();
  t.CharDelay = 4;
  const std::int64_t start = NowMs();
  t.WriteText("abc");
  EXPECT_EQ(NowMs() - start, 12);
  EXPECT_EQ(line().sent, "abc");
  t.WriteChar('d');
  EXPECT_EQ(NowMs() - start, 12) << "a single character gets no wait";
}

}  // namespace
}  // namespace polldor::terminal::test
