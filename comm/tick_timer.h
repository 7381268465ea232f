#pragma once
// Timers on the BIOS tick count (18.2065 ticks a second), right across one midnight.

#include <cstdint>

#include "platform/base/clock.h"

namespace polldor::comm {

using platform::kTicksPerDay;

struct TickTimer {
  std::int32_t start = 0;   // tick count when started
  std::int32_t expiry = 0;  // start + length; may pass kTicksPerDay
};

// The conversions count 1675 ticks to 92 seconds (18.2065 a second). Seconds round down to
// ticks; ticks round up to seconds from nine ticks before, and down to milliseconds.
std::int32_t SecondsToTicks(std::int32_t secs);
std::int32_t TicksToSeconds(std::int32_t ticks);
std::int64_t TicksToMilliseconds(std::int32_t ticks);

void NewTimer(TickTimer& t, std::int32_t ticks);
void NewTimerSecs(TickTimer& t, std::int32_t secs);
[[nodiscard]] bool TimerExpired(const TickTimer& t);
std::int32_t ElapsedTicks(const TickTimer& t);
std::int32_t ElapsedSeconds(const TickTimer& t);
std::int32_t RemainingTicks(const TickTimer& t);
std::int32_t RemainingSeconds(const TickTimer& t);

// Waits about ms milliseconds on the program's clock; 0 returns at once.
void Delay(std::uint16_t ms);
// Nothing to calibrate: the system sleeps with millisecond resolution.
void CalibrateDelay();

// The same rules at an explicit tick count, for callers that read the count once.
[[nodiscard]] bool TimerExpiredAt(const TickTimer& t, std::int32_t now);
std::int32_t ElapsedTicksAt(const TickTimer& t, std::int32_t now);
std::int32_t RemainingTicksAt(const TickTimer& t, std::int32_t now);

}  // namespace polldor::comm
