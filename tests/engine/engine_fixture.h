#pragma once
// A questionnaire run with a real DoorTerminal on a console whose keys the test queues, in
// a temporary directory, on a fake clock: a wait that runs out of keys just moves the fake
// time on until the call ends by inactivity, so no test can hang.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "bbs/door_info.h"
#include "engine/script_state.h"
#include "platform/base/clock.h"
#include "platform/screen/local_console.h"
#include "terminal/door_terminal.h"
#include "tests/support/captured_console.h"
#include "tests/support/temp_dir.h"

namespace polldor::engine::test {

class KeyQueue final : public platform::Keyboard {
 public:
  void Push(std::uint16_t word) { keys_.push_back(word); }
  std::optional<std::uint16_t> ReadKeyWord() override;
  int WaitFd() const override { return -1; }
  std::size_t Pending() const { return keys_.size(); }

 private:
  std::deque<std::uint16_t> keys_;
};

// The local console of the tests: the conversation in `tee`, nothing drawn.
class TestConsole final : public platform::LocalConsole {
 public:
  platform::Screen& screen() override { return screen_; }
  platform::Keyboard& keyboard() override { return keys; }
  bool headless() const override { return true; }
  void Write(std::string_view text) override { tee += text; }
  void WriteLine(std::string_view text) override {
    tee += text;
    tee += '\n';
  }
  void Tee(std::string_view bytes) override { tee += bytes; }
  void Present() override {}
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}

  KeyQueue keys;
  std::string tee;

 private:
  platform::Screen screen_;
};

class EngineTest : public polldor::test::TempDirTest {
 protected:
  EngineTest();

  // Queues keys: each character of `text` as one key; "\r" is Enter, "\x1b" ESC.
  void Type(std::string_view text);
  // Writes the lines (CR LF ends) as a script file.
  void Script(std::string_view name, std::initializer_list<std::string_view> lines);
  // Runs POLLDOR.DAT as the main flow does; gives back the result code.
  int Run(std::string_view params = "1 0");
  // Runs the given lines as POLLDOR.DAT.
  int RunLines(std::initializer_list<std::string_view> lines);

  terminal::DoorTerminal& T() { return *terminal; }
  // What the caller saw, with CR LF made "\n".
  std::string Shown() const;
  // The capture file as lines; the header's date and time are left as they are.
  std::vector<std::string> Capture(std::string_view name = "POLLDOR.CAP") const;
  const std::string& Local() const { return local.text(); }

  platform::FakeClock clock;
  platform::ScopedClock scoped{clock};
  polldor::test::CapturedConsole local;
  bbs::DoorInfo info;
  TestConsole console;
  std::unique_ptr<terminal::DoorTerminal> terminal;
  std::unique_ptr<ScriptState> state;
  std::unique_ptr<ScriptState> after;  // a copy of the state as the run left it
};

}  // namespace polldor::engine::test
