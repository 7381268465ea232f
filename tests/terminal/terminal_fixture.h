#pragma once
// The terminal's seams for its tests: a caller's line that records what was sent and hands
// over bytes at given times, and a fixture with the recording console and a fake clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bbs/door_info.h"
#include "platform/base/clock.h"
#include "terminal/door_terminal.h"
#include "tests/support/recording_console.h"

namespace polldor::terminal::test {

class FakeRemoteLine final : public RemoteLine {
 public:
  std::uint16_t PutChar(std::uint8_t c) override {
    sent += static_cast<char>(c);
    return put_error;
  }
  std::uint16_t PutText(std::string_view text) override {
    sent += text;
    texts.emplace_back(text);
    if (on_text) on_text(*this);
    return put_error;
  }
  std::uint16_t GetChar(std::uint8_t& c, bool& received) override;
  // Time passes on the installed fake clock until the next byte is due or `ms` is over.
  bool WaitForInput(int ms) override;
  void PurgeOutput() override { events.push_back("purge output"); }
  bool CarrierDetect() override { return carrier; }
  bool InputWaiting() override;
  void Flush() override {
    ++flushes;
    sent_at_flush = sent;
  }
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
  // A byte that arrives once the installed clock's wall time reaches `at_ms` (see DayMs).
  void ReceiveAt(std::int64_t at_ms, std::uint8_t c) { incoming.push_back({at_ms, c}); }

  struct Byte {
    std::int64_t at;
    std::uint8_t c;
  };
  std::string sent;
  std::vector<std::string> texts;                // each PutText's, in order
  std::function<void(FakeRemoteLine&)> on_text;  // after each PutText: the caller reacts
  std::deque<Byte> incoming;
  std::vector<std::string> events;
  std::vector<std::string>* close_log = nullptr;  // outlives the line
  bool carrier = true;
  bool carrier_after_drop = false;
  std::uint16_t put_error = 0;
  std::uint16_t get_error = 0;
  int flushes = 0;
  std::string sent_at_flush;  // what had been sent when the last flush came
};

// A time of the fixture's first day (1993-08-11) as the timed keys and bytes count it; later
// days with h past 23.
std::int64_t DayMs(int h, int m, int s);

// A terminal on a fake console at 12:00:00 of a fake day, with a caller who has an hour.
class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest();

  // A local terminal (no caller's line), or a remote one on `line` (which it then owns).
  DoorTerminal& Local();
  DoorTerminal& Remote();
  FakeRemoteLine& line() { return *line_; }
  polldor::test::TimedKeys& keys() { return console.keys(); }
  platform::Screen& screen() { return console.screen(); }
  // The clock's time as DayMs counts it.
  std::int64_t NowMs();
  // Screen row as text, trailing blanks cut.
  std::string Row(int row) { return console.Row(row); }

  platform::FakeClock clock;
  platform::ScopedClock scoped{clock};
  bbs::DoorInfo info;
  polldor::test::RecordingConsole console;
  std::unique_ptr<DoorTerminal> terminal;

 private:
  FakeRemoteLine* line_ = nullptr;
};

}  // namespace polldor::terminal::test
