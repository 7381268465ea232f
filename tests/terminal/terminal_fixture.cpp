/*
 * Gives the fake line and the fixture their behaviour on the installed clock: bytes become
 * readable when their time comes, and waiting moves a fake clock on instead of blocking. Tests set
 * up a terminal through Local() or Remote(), and line() may be used only after the latter.
 */
#include "tests/terminal/terminal_fixture.h"

namespace polldor::terminal::test {

using polldor::test::ClockWallMs;

std::int64_t DayMs(int h, int m, int s) {
  static const std::int64_t first_day = polldor::test::WallMs({1993, 8, 11, 3, 0, 0, 0, 0});
  // Counted from midnight: h = 25 is 01:00 on the next day.
  return first_day + ((h * 60LL + m) * 60 + s) * 1000;
}

std::uint16_t FakeRemoteLine::GetChar(std::uint8_t& c, bool& received) {
  c = 255;
  received = InputWaiting();
  if (received) {
    c = incoming.front().c;
    incoming.pop_front();
  }
  return get_error;
}

bool FakeRemoteLine::WaitForInput(int ms) {
  if (InputWaiting()) return true;
  auto* clock = dynamic_cast<platform::FakeClock*>(&platform::TheClock());
  const std::int64_t now = ClockWallMs();
  // With a byte due in 500 ms, a wait of 1000 moves the clock by 500 and succeeds; a wait of 200
  // uses up its 200 and fails.
  if (!incoming.empty() && incoming.front().at <= now + ms) {
    if (clock) clock->AdvanceMs(incoming.front().at - now);
    return true;
  }
  if (clock) clock->AdvanceMs(ms);
  return false;
}

bool FakeRemoteLine::InputWaiting() {
  // Only the front byte counts, so a later entry waits behind it even when due earlier.
  return !incoming.empty() && (incoming.front().at < 0 || incoming.front().at <= ClockWallMs());
}

void FakeRemoteLine::DropLine(bool pause_first, const std::function<void(double)>& pause) {
  events.push_back(pause_first ? "drop, lowering DTR" : "drop");
  pause(1);
  // Changed after the pause, during which the carrier still reads as before.
  carrier = carrier_after_drop;
}

TerminalTest::TerminalTest() : clock(platform::LocalTime{1993, 8, 11, 3, 12, 0, 0, 0}) {
  info.userName = std::string_view("JOHN DOE");
  info.securityLevel = 100;
  info.timeAllowed = 60;
  // Noon in seconds, equal to the clock's start, so the full hour is left.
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
  // Taken before the move, which empties `line`; the terminal is the owner from then on.
  line_ = line.get();
  terminal = std::make_unique<DoorTerminal>(info, console, std::move(line));
  return *terminal;
}

std::int64_t TerminalTest::NowMs() {
  return ClockWallMs();
}

}  // namespace polldor::terminal::test
