// The caller's time limit on the call timer.

#include <algorithm>
#include <limits>

#include "comm/tick_timer.h"
#include "platform/base/clock.h"
#include "terminal/door_terminal.h"

namespace polldor::terminal {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::int32_t Saturated(std::int64_t n) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      n, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void DoorTerminal::StartCallTimer() {
  const std::int32_t now = platform::TickTimeOfDaySeconds();
  // A reference that is no time of day counts from the opening, as a local call does.
  const std::int32_t reference =
      Info.timeReference >= 0 && Info.timeReference < kSecondsPerDay ? Info.timeReference : now;
  // The time already used since the reference counts against the caller; a reference
  // later in the day than now is yesterday's.
  std::int32_t used = now - reference;
  const bool yesterday = used < 0;
  if (yesterday) used += static_cast<std::int32_t>(kSecondsPerDay);
  // Minutes and extra seconds come from the BBS as they are: 60 x 1440 minutes, or extra
  // seconds near the 32-bit limit, must neither wrap nor overflow. The timer holds a day.
  const std::int64_t remaining =
      std::int64_t{60} * Info.timeAllowed + std::int64_t{Info.extraSeconds} - used;
  comm::NewTimerSecs(
      CallTimer, static_cast<std::int32_t>(std::clamp(remaining, -kSecondsPerDay, kSecondsPerDay)));
  const std::int32_t opened = CallTimer.start;
  CallTimer.start = comm::SecondsToTicks(reference);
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

void DoorTerminal::AddMinutes(std::int32_t minutes) {
  const std::int64_t seconds = std::int64_t{60} * minutes;
  // The end stays within a day of now either way, where the timer's midnight rule holds
  // and no number of additions can overflow it.
  const std::int64_t now = std::int64_t{CallTimer.start} + comm::ElapsedTicks(CallTimer);
  const std::int64_t ticks = seconds * 1675 / 92;  // SecondsToTicks, without its 32 bits
  CallTimer.expiry = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      CallTimer.expiry + ticks, now - comm::kTicksPerDay, now + comm::kTicksPerDay));
  Info.extraSeconds = Saturated(Info.extraSeconds + seconds);
}

std::string DoorTerminal::MinutesLeftText() const {
  return std::to_string(comm::RemainingSeconds(CallTimer) / 60);
}

}  // namespace polldor::terminal
