/*
 * Converts between ticks, seconds and milliseconds, and runs timers as a pair of BIOS tick counts.
 * NewTimer stores start and expiry; the functions ending in At compare them with a given count,
 * and the plain ones read BiosTicks and pass it on. A count below start is taken to be from the
 * next day, so a timer may span one midnight and is capped at a day.
 */
#include "comm/tick_timer.h"

#include "platform/base/clock.h"
#include "platform/base/hot.h"

namespace polldor::comm {
namespace {

constexpr std::int64_t kRatioTicks = 1675;
constexpr std::int64_t kRatioSeconds = 92;

}  // namespace

std::int32_t SecondsToTicks(std::int32_t secs) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(secs) * kRatioTicks / kRatioSeconds);
}

POLLDOR_HOT std::int32_t TicksToSeconds(std::int32_t ticks) {
  // Ten ticks give 19 * 92 = 1748, which is 1 second; nine give 1656, which is 0.
  return static_cast<std::int32_t>((static_cast<std::int64_t>(ticks) + 9) * kRatioSeconds /
                                   kRatioTicks);
}

std::int64_t TicksToMilliseconds(std::int32_t ticks) {
  return static_cast<std::int64_t>(ticks) * kRatioSeconds * 1000 / kRatioTicks;
}

void NewTimer(TickTimer& t, std::int32_t ticks) {
  if (ticks > kTicksPerDay) ticks = kTicksPerDay;
  t.start = platform::BiosTicks();
  t.expiry = t.start + ticks;
}

void NewTimerSecs(TickTimer& t, std::int32_t secs) {
  NewTimer(t, SecondsToTicks(secs));
}

POLLDOR_HOT bool TimerExpiredAt(const TickTimer& t, std::int32_t now) {
  // At the expiry count itself the timer still runs, though RemainingTicksAt already gives 0.
  if (now > t.expiry) return true;
  if (now >= t.start) return false;
  return now + kTicksPerDay > t.expiry;  // midnight has passed since the start
}

POLLDOR_HOT std::int32_t ElapsedTicksAt(const TickTimer& t, std::int32_t now) {
  return now >= t.start ? now - t.start : now + kTicksPerDay - t.start;
}

POLLDOR_HOT std::int32_t RemainingTicksAt(const TickTimer& t, std::int32_t now) {
  std::int32_t left = now >= t.start ? t.expiry - now : t.expiry - now - kTicksPerDay;
  return left < 0 ? 0 : left;
}

bool TimerExpired(const TickTimer& t) {
  return TimerExpiredAt(t, platform::BiosTicks());
}
std::int32_t ElapsedTicks(const TickTimer& t) {
  return ElapsedTicksAt(t, platform::BiosTicks());
}
std::int32_t ElapsedSeconds(const TickTimer& t) {
  return TicksToSeconds(ElapsedTicks(t));
}
std::int32_t RemainingTicks(const TickTimer& t) {
  return RemainingTicksAt(t, platform::BiosTicks());
}
std::int32_t RemainingSeconds(const TickTimer& t) {
  return TicksToSeconds(RemainingTicks(t));
}

void Delay(std::uint16_t ms) {
  if (ms != 0) platform::TheClock().SleepMs(ms);
}

void CalibrateDelay() {}

}  // namespace polldor::comm
