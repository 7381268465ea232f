// The caller's time limit on the call timer.

#include "comm/tick_timer.h"
#include "platform/base/clock.h"
#include "terminal/door_terminal.h"

namespace polldor::terminal {

void DoorTerminal::StartCallTimer() {
  const std::int32_t now = platform::TickTimeOfDaySeconds();
  // The time already used since the reference counts against the caller; a reference
  // later in the day than now is yesterday's.
  std::int32_t used = now - Info.timeReference;
  const bool yesterday = used < 0;
  if (yesterday) used += 86400;
  const auto allowed = static_cast<std::int16_t>(60 * Info.timeAllowed);
  const std::int32_t remaining = allowed + Info.extraSeconds - used;
  comm::NewTimerSecs(CallTimer, remaining);
  const std::int32_t opened = CallTimer.start;
  CallTimer.start = comm::SecondsToTicks(Info.timeReference);
  if (yesterday) {
    // The expiry is counted on the start's day, as the timer's midnight rule expects.
    CallTimer.expiry += comm::kTicksPerDay;
  } else if (CallTimer.start > opened) {
    // Seconds turn into ticks at a slightly faster rate than the tick count runs, so a
    // reference of this very second can land a few ticks ahead of the count.
    CallTimer.start = opened;
  }
  MarkActivity();
}

void DoorTerminal::AddMinutes(std::int16_t minutes) {
  const auto seconds = static_cast<std::int16_t>(60 * minutes);
  CallTimer.expiry += comm::SecondsToTicks(seconds);
  Info.extraSeconds += seconds;
}

std::string DoorTerminal::MinutesLeftText() const {
  return std::to_string(comm::RemainingSeconds(CallTimer) / 60);
}

}  // namespace polldor::terminal
