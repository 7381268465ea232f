#pragma once
// Fakes at the terminal's seams: a console with a keyboard the test fills, a caller's line
// that records what was sent, and a fixture with a fake clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bbs/door_info.h"
#include "platform/base/clock.h"
#include "platform/screen/local_console.h"
#include "terminal/door_terminal.h"

namespace polldor::terminal::test {

// Keys that arrive at given times of the installed clock (or at once).
class FakeKeyboard final : public platform::Keyboard {
 public:
  void Push(std::uint16_t word) { keys_.push_back({-1, word}); }
  void PushText(std::string_view text) {
    for (char c : text)
      Push(static_cast<std::uint8_t>(c));
  }
  // A key that becomes readable once the clock reaches `day_ms` (see DayMs).
  void PushAt(std::int64_t day_ms, std::uint16_t word) { keys_.push_back({day_ms, word}); }
  std::size_t Pending() const { return keys_.size(); }

  std::optional<std::uint16_t> ReadKeyWord() override;
  int WaitFd() const override { return -1; }

 private:
  struct Key {
    std::int64_t at;
    std::uint16_t word;
  };
  std::deque<Key> keys_;
};

class FakeConsole final : public platform::LocalConsole {
 public:
  platform::Screen& screen() override { return screen_; }
  platform::Keyboard& keyboard() override { return keyboard_; }
  FakeKeyboard& keys() { return keyboard_; }
  bool headless() const override { return true; }
  void Write(std::string_view text) override { messages += text; }
  void WriteLine(std::string_view text) override {
    messages += text;
    messages += '\n';
  }
  void Tee(std::string_view bytes) override { tee += bytes; }
  void Present() override { ++presents; }
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}

  std::string tee;       // the local copy of the conversation
  std::string messages;  // console-only messages
  int presents = 0;

 private:
  platform::Screen screen_;
  FakeKeyboard keyboard_;
};

class FakeRemoteLine final : public RemoteLine {
 public:
  std::uint16_t PutChar(std::uint8_t c) override {
    sent += static_cast<char>(c);
    return put_error;
  }
  std::uint16_t PutText(std::string_view text) override {
    sent += text;
    return put_error;
  }
  std::uint16_t GetChar(std::uint8_t& c) override;
  bool CarrierDetect() override { return carrier; }
  bool InputWaiting() override;
  void Flush() override {}
  int WaitFd() const override { return -1; }
  void PurgeInput() override { events.push_back("purge"); }
  void DropLine(bool pause_first, const std::function<void(double)>& pause) override;
  void RaiseLine() override { events.push_back("raise"); }
  void Close(bool carrier_present) override {
    if (close_log) close_log->push_back(carrier_present ? "with carrier" : "without carrier");
  }

  void Receive(std::string_view text) {
    for (char c : text)
      incoming.push_back({-1, static_cast<std::uint8_t>(c)});
  }
  void ReceiveAt(std::int64_t day_ms, std::uint8_t c) { incoming.push_back({day_ms, c}); }

  struct Byte {
    std::int64_t at;
    std::uint8_t c;
  };
  std::string sent;
  std::deque<Byte> incoming;
  std::vector<std::string> events;
  std::vector<std::string>* close_log = nullptr;  // outlives the line
  bool carrier = true;
  bool carrier_after_drop = false;
  std::uint16_t put_error = 0;
  std::uint16_t get_error = 0;
};

// A time of the fixture's first day (1993-08-11) in ms; later days with h past 23.
std::int64_t DayMs(int h, int m, int s);

// A terminal on a fake console at 12:00:00 of a fake day, with a caller who has an hour.
class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest();

  // A local terminal (no caller's line), or a remote one on `line` (which it then owns).
  DoorTerminal& Local();
  DoorTerminal& Remote();
  FakeRemoteLine& line() { return *line_; }
  FakeKeyboard& keys() { return console.keys(); }
  platform::Screen& screen() { return console.screen(); }
  std::int64_t NowMs();
  // Screen row as text, trailing blanks cut.
  std::string Row(int row);

  platform::FakeClock clock;
  platform::ScopedClock scoped{clock};
  bbs::DoorInfo info;
  FakeConsole console;
  std::unique_ptr<DoorTerminal> terminal;

 private:
  FakeRemoteLine* line_ = nullptr;
};

}  // namespace polldor::terminal::test
