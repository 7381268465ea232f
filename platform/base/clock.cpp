/*
 * Hands out wall time and a monotonic count from one replaceable clock, and derives the tick count
 * from both. The first tick reading stores local time of day less the monotonic count; later
 * readings add the monotonic count to that stored offset, so a wall clock jump does not reach
 * them. Installing a clock, or giving the installed fake one a new start, drops the offset and the
 * next tick reading takes another. The fake clock keeps date, time of day and monotonic count
 * under its own mutex and moves them where the real one would wait.
 */
#include "platform/base/clock.h"
#include "platform/base/hot.h"

#include <atomic>
#include <climits>
#include <ctime>
#include <thread>

namespace polldor::platform {
namespace {

// Borrowed, not owned: an installed clock must outlive its installation. Null selects the system
// clock.
Clock* g_clock = nullptr;

// Where the tick count was anchored, as the wall clock's milliseconds after midnight less the
// monotonic count at the same moment. Read at every poll by the foreground and the machine
// thread alike, so the anchored count is one atomic load; the lock only orders anchoring.
constexpr std::int64_t kNoAnchor = INT64_MIN;

struct TickAnchor {
  std::mutex mu;
  std::atomic<std::int64_t> offset_ms{kNoAnchor};
};

TickAnchor& Anchor() {
  static TickAnchor anchor;
  return anchor;
}

std::int64_t DayMs(const LocalTime& t) {
  return static_cast<std::int64_t>(t.SecondsAfterMidnight()) * 1000 + t.millisecond;
}

// Milliseconds after midnight on the anchored timeline at monotonic `mono`, wrapped to one day.
POLLDOR_HOT std::int64_t AnchoredDayMsAt(std::int64_t mono) {
  TickAnchor& a = Anchor();
  std::int64_t offset = a.offset_ms.load(std::memory_order_acquire);
  if (offset == kNoAnchor) {
    std::lock_guard lock(a.mu);
    // Looked at again under the lock: another thread may have anchored since the first load, and
    // its offset must stand.
    offset = a.offset_ms.load(std::memory_order_relaxed);
    if (offset == kNoAnchor) {
      Clock& clock = TheClock();
      // At 10:00:00.000 (36000000) with a monotonic count of 5000 the offset is 35995000; at a
      // count of 65000 the sum is 36060000, which is 10:01.
      offset = DayMs(clock.Now()) - clock.MonotonicMs();
      a.offset_ms.store(offset, std::memory_order_release);
    }
  }
  const std::int64_t ms = (offset + mono) % 86400000;
  // A monotonic time from before the anchoring can make the sum negative, and % keeps the sign:
  // one second before an anchor at midnight, -1000 becomes 86399000.
  return ms < 0 ? ms + 86400000 : ms;
}

std::int64_t AnchoredDayMs() {
  return AnchoredDayMsAt(TheClock().MonotonicMs());
}

void ForgetAnchor() {
  TickAnchor& a = Anchor();
  // Waits for an anchoring under way, so an offset taken from the former clock is stored before
  // the reset and not after it.
  std::lock_guard lock(a.mu);
  a.offset_ms.store(kNoAnchor, std::memory_order_release);
}

POLLDOR_HOT SystemClock& System() {
  static SystemClock clock;
  return clock;
}

// Days from 1970-01-01 for a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Years run from March, so the leap day comes last. 1970-01-01 counts as year 1969, month index
  // 10, and comes out as 719468 - 719468 = 0.
  y -= m <= 2;
  // Division truncates towards zero; taking off 399 first rounds negative years down, so year -1
  // lies in era -1 with yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy =
      (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil. It sets the date and weekday and leaves the time fields alone.
void CivilFromDays(std::int64_t z, LocalTime& t) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Taking out the leap days leaves 365 days to a year. The last day of an era, 146096, gives
  // (146096 - 100 + 4 - 1) / 365 = 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  t.year = static_cast<int>(y + (m <= 2));
  t.month = static_cast<int>(m);
  t.day = static_cast<int>(d);
  const std::int64_t wd = (z - 719468 + 4) % 7;  // 1970-01-01 was a Thursday
  t.weekday = static_cast<int>(wd < 0 ? wd + 7 : wd);
}

}  // namespace

POLLDOR_HOT LocalTime SystemClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The status clock asks at every poll; localtime_r takes the time-zone lock and walks the
  // zone's rules. Zones change their offset on a whole minute, so within one minute the
  // seconds are counted on from the minute's first answer.
  thread_local std::time_t minute_start = 0;
  // Kept per thread, so the remembered minute needs no lock.
  thread_local LocalTime minute;
  thread_local bool known = false;
  const std::time_t into_minute = ts.tv_sec - minute_start;
  // A clock put back past the minute's start gives a negative difference, one put forward past its
  // end 60 or more; both ask the zone again.
  if (!known || into_minute < 0 || into_minute >= 60) {
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    minute.year = tm.tm_year + 1900;
    minute.month = tm.tm_mon + 1;
    minute.day = tm.tm_mday;
    minute.weekday = tm.tm_wday;
    minute.hour = tm.tm_hour;
    minute.minute = tm.tm_min;
    // A leap second (60) shows as 59; the minute still starts 59 seconds before it.
    minute.second = 0;
    minute_start = ts.tv_sec - (tm.tm_sec > 59 ? 59 : tm.tm_sec);
    known = true;
  }
  LocalTime t = minute;
  t.second = static_cast<int>(ts.tv_sec - minute_start);
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

POLLDOR_HOT std::int64_t SystemClock::MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int SystemClock::Poll(pollfd* fds, std::size_t count, int timeout_ms) {
  return ::poll(fds, count, timeout_ms);
}

POLLDOR_HOT int SystemClock::PollSet(int epoll_fd, epoll_event* events, int max, int timeout_ms) {
  return ::epoll_wait(epoll_fd, events, max, timeout_ms);
}

int Clock::PollSet(int epoll_fd, epoll_event* events, int max, int timeout_ms) {
  pollfd set{epoll_fd, POLLIN, 0};
  // An epoll descriptor is itself readable while a member is ready, so a clock that overrides Poll
  // alone, as FakeClock does, also times this wait.
  const int ready = Poll(&set, 1, timeout_ms);
  if (ready <= 0) return ready;
  return ::epoll_wait(epoll_fd, events, max, 0);
}

void SystemClock::SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

FakeClock::FakeClock(LocalTime start) : date_(start) {
  day_ms_ = static_cast<std::int64_t>(start.SecondsAfterMidnight()) * 1000 + start.millisecond;
}

LocalTime FakeClock::Now() {
  std::lock_guard lock(mu_);
  // The time fields of date_ may be stale; day_ms_ holds the time of day and overwrites them in
  // the copy.
  LocalTime t = date_;
  t.hour = static_cast<int>(day_ms_ / 3600000);
  t.minute = static_cast<int>(day_ms_ / 60000 % 60);
  t.second = static_cast<int>(day_ms_ / 1000 % 60);
  t.millisecond = static_cast<int>(day_ms_ % 1000);
  return t;
}

std::int64_t FakeClock::MonotonicMs() {
  std::lock_guard lock(mu_);
  return monotonic_ms_;
}

int FakeClock::Poll(pollfd* fds, std::size_t count, int timeout_ms) {
  // The descriptors are real, so they are asked without waiting. Ready ones or an error return at
  // once and no time passes.
  int ready = ::poll(fds, count, 0);
  if (ready != 0) return ready;
  AdvanceMs(timeout_ms < 0 ? idle_step_ms_ : timeout_ms);
  return 0;
}

void FakeClock::SleepMs(int ms) {
  if (ms > 0) AdvanceMs(ms);
}

void FakeClock::Set(const LocalTime& t) {
  {
    std::lock_guard lock(mu_);
    date_ = t;
    day_ms_ = DayMs(t);
  }
  // Done after mu_ is released: anchoring holds the anchor's lock while Now takes mu_, so taking
  // them here in the opposite order could deadlock.
  if (g_clock == this) ForgetAnchor();
}

void FakeClock::AdvanceMs(std::int64_t ms) {
  std::lock_guard lock(mu_);
  // The monotonic count takes only positive steps, so it cannot run back.
  if (ms > 0) monotonic_ms_ += ms;
  day_ms_ += ms;
  while (day_ms_ >= 86400000) {
    day_ms_ -= 86400000;
    CivilFromDays(DaysFromCivil(date_.year, date_.month, date_.day) + 1, date_);
  }
}

void FakeClock::StepWallClockMs(std::int64_t ms) {
  std::lock_guard lock(mu_);
  day_ms_ += ms;
  std::int64_t days = 0;
  while (day_ms_ >= 86400000) {
    day_ms_ -= 86400000;
    ++days;
  }
  // One hour back from 00:30 gives 1800000 - 3600000 = -1800000, which becomes 84600000 (23:30)
  // with `days` at -1.
  while (day_ms_ < 0) {
    day_ms_ += 86400000;
    --days;
  }
  if (days != 0) CivilFromDays(DaysFromCivil(date_.year, date_.month, date_.day) + days, date_);
}

POLLDOR_HOT Clock& TheClock() {
  return g_clock ? *g_clock : System();
}

void SetClock(Clock* clock) {
  g_clock = clock;
  // Follows the change of pointer; the other way round, a tick reading in between could anchor to
  // the former clock.
  ForgetAnchor();
}

std::int32_t TimeOfDaySeconds() {
  return TheClock().Now().SecondsAfterMidnight();
}

std::int32_t BiosTicks() {
  return BiosTicksAt(TheClock().MonotonicMs());
}

POLLDOR_HOT std::int32_t BiosTicksAt(std::int64_t monotonic_ms) {
  // Multiplied before dividing to keep the fraction: noon, 43200000, gives 786520 ticks. The
  // product stays below 1.4e14, well within 64 bits.
  const std::int64_t ticks = AnchoredDayMsAt(monotonic_ms) * kTicksPerDay / 86400000;
  return static_cast<std::int32_t>(ticks % kTicksPerDay);
}

std::int32_t TickTimeOfDaySeconds() {
  return static_cast<std::int32_t>(AnchoredDayMs() / 1000);
}

}  // namespace polldor::platform
