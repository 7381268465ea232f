/*
 * Implements the fake keyboard, the fake caller's line and the fixture that joins them to a
 * terminal. Timed keys and bytes become readable when the installed clock reaches their time,
 * counted in milliseconds from midnight of the fixture's first day, so tests control arrival by
 * moving the clock.
 */
#include "tests/terminal/terminal_fakes.h"

#include <chrono>

namespace polldor::terminal::test {
namespace {

// Milliseconds since midnight before the fixture's first day, 1993-08-11.
std::int64_t ClockDayMs() {
  using namespace std::chrono;
  const platform::LocalTime t = platform::TheClock().Now();
  const sys_days day{year{t.year} / t.month / t.day};
  const sys_days base{year{1993} / 8 / 11};
  // Whole days are added so that times go on rising past midnight: 00:00:05 on August 12 gives
  // 86405000, the same as DayMs(24, 0, 5).
  return (day - base).count() * 86400000LL +
         static_cast<std::int64_t>(t.SecondsAfterMidnight()) * 1000 + t.millisecond;
}

}  // namespace

std::int64_t DayMs(int h, int m, int s) {
  return ((h * 60LL + m) * 60 + s) * 1000;
}

std::optional<std::uint16_t> FakeKeyboard::ReadKeyWord() {
  // Only the front key is looked at, so one that is not yet due holds back those behind it. Push
  // keys in order of time.
  if (keys_.empty() || (keys_.front().at >= 0 && keys_.front().at > ClockDayMs())) {
    return std::nullopt;
  }
  const std::uint16_t word = keys_.front().word;
  keys_.pop_front();
  return word;
}

std::uint16_t FakeRemoteLine::GetChar(std::uint8_t& c) {
  // 255 stands for "nothing there", but a real 255 looks the same; InputWaiting tells them apart.
  c = 255;
  if (InputWaiting()) {
    c = incoming.front().c;
    incoming.pop_front();
  }
  return get_error;
}

bool FakeRemoteLine::InputWaiting() {
  return !incoming.empty() && (incoming.front().at < 0 || incoming.front().at <= ClockDayMs());
}

void FakeRemoteLine::DropLine(bool pause_first, const std::function<void(double)>& pause) {
  events.push_back(pause_first ? "drop, lowering DTR" : "drop");
  pause(1);
  carrier = carrier_after_drop;
}

TerminalTest::TerminalTest() : clock(platform::LocalTime{1993, 8, 11, 3, 12, 0, 0, 0}) {
  info.userName = std::string_view("JOHN DOE");
  info.securityLevel = 100;
  info.timeAllowed = 60;
  info.timeReference = 12 * 3600;
}

DoorTerminal& TerminalTest::Local() {
  info.baudRate = 0;
  terminal = std::make_unique<DoorTerminal>(info, console);
  return *terminal;
}

DoorTerminal& TerminalTest::Remote() {
  if (info.baudRate <= 0) info.baudRate = 19200;
  auto line = std::make_unique<FakeRemoteLine>();
  line_ = line.get();
  terminal = std::make_unique<DoorTerminal>(info, console, std::move(line));
  return *terminal;
}

std::int64_t TerminalTest::NowMs() {
  return ClockDayMs();
}

std::string TerminalTest::Row(int row) {
  std::string text = screen().ReadRow(row);
  // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace polldor::terminal::test
