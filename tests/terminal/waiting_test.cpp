#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "platform/base/signals.h"
#include "terminal/door_terminal.h"
#include "tests/terminal/terminal_fakes.h"

namespace polldor::terminal::test {
namespace {

// Keys written into a pipe; counts how often the terminal looked for one.
class PipeKeyboard final : public platform::Keyboard {
 public:
  PipeKeyboard() {
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeKeyboard() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  PipeKeyboard(const PipeKeyboard&) = delete;
  PipeKeyboard& operator=(const PipeKeyboard&) = delete;

  std::optional<std::uint16_t> ReadKeyWord() override {
    ++reads;
    std::uint8_t c = 0;
    if (read(fds_[0], &c, 1) == 1) return c;
    return std::nullopt;
  }
  int WaitFd() const override { return fds_[0]; }
  void Type(char c) { (void)!write(fds_[1], &c, 1); }

  int reads = 0;

 private:
  int fds_[2];
};

class PipeConsole final : public platform::LocalConsole {
 public:
  platform::Screen& screen() override { return screen_; }
  platform::Keyboard& keyboard() override { return keyboard_; }
  bool headless() const override { return true; }
  void Write(std::string_view) override {}
  void WriteLine(std::string_view) override {}
  void Tee(std::string_view) override {}
  void Present() override {}
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}
  PipeKeyboard keyboard_;

 private:
  platform::Screen screen_;
};

TEST(Waiting, AWaitBlocksOnTheKeyboardInsteadOfSpinning) {
  bbs::DoorInfo info;
  info.timeAllowed = 60;
  info.timeReference = platform::TimeOfDaySeconds();
  PipeConsole console;
  DoorTerminal t(info, console);
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    console.keyboard_.Type('k');
  });
  EXPECT_FALSE(t.GetKey());
  typist.join();
  EXPECT_EQ(t.LastKey, 'k');
  // One look before blocking, one after the key woke it, and one per clock second passed.
  EXPECT_LE(console.keyboard_.reads, 4);
}

TEST(Waiting, HangUpSignalIsALostCarrierAtTheNextPoll) {
  EXPECT_EXIT(
      {
        platform::FakeClock clock(platform::LocalTime{1993, 8, 11, 3, 12, 0, 0, 0});
        platform::ScopedClock scoped(clock);
        bbs::DoorInfo info;
        info.timeAllowed = 60;
        info.timeReference = 12 * 3600;
        FakeConsole console;
        DoorTerminal t(info, console);
        platform::InstallDoorSignalHandlers();
        std::raise(SIGHUP);
        const bool ended = t.GetKey();
        std::_Exit(ended && clock.Now().second == 0 ? t.EndReason : 99);
      },
      ::testing::ExitedWithCode(kEndCarrierLost), "");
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
