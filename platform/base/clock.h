#pragma once
// The one clock of the program: time of day, a monotonic count that no change of the wall
// clock moves, the BIOS tick count, and the blocking waits. Tests replace it with a FakeClock
// so midnight, limits and clock changes need no waiting.

#include <poll.h>
#include <sys/epoll.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace polldor::platform {

struct LocalTime {
  int year = 1993;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int weekday = 5;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  std::int32_t SecondsAfterMidnight() const { return hour * 3600 + minute * 60 + second; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The wall clock: what the status frame and the capture header show.
  virtual LocalTime Now() = 0;
  // Milliseconds on a clock that only runs forward, whatever happens to the wall clock.
  virtual std::int64_t MonotonicMs() = 0;
  // poll(2) with the clock's notion of time: blocks at most timeout_ms (-1: forever).
  virtual int Poll(pollfd* fds, std::size_t count, int timeout_ms) = 0;
  virtual void SleepMs(int ms) = 0;
  // epoll_wait(2) on the set `epoll_fd`, timed as Poll is: the ready events, 0 after the
  // timeout. By default a Poll of the set, then its events.
  virtual int PollSet(int epoll_fd, epoll_event* events, int max, int timeout_ms);
};

class SystemClock final : public Clock {
 public:
  LocalTime Now() override;
  std::int64_t MonotonicMs() override;
  int Poll(pollfd* fds, std::size_t count, int timeout_ms) override;
  void SleepMs(int ms) override;
  int PollSet(int epoll_fd, epoll_event* events, int max, int timeout_ms) override;
};

// A clock that stands still until told to move. A wait that finds nothing ready moves the
// time forward by its whole timeout at once, so a test never sleeps.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(LocalTime start = {});
  LocalTime Now() override;
  std::int64_t MonotonicMs() override;
  int Poll(pollfd* fds, std::size_t count, int timeout_ms) override;
  void SleepMs(int ms) override;

  // A new start: the wall clock shows `t` and the tick count is anchored to it afresh.
  void Set(const LocalTime& t);
  // Time passes: both clocks move.
  void AdvanceMs(std::int64_t ms);
  // The wall clock alone is put forward (or back, for a negative step), as a change to or
  // from daylight-saving time or a clock step does; the monotonic count stays.
  void StepWallClockMs(std::int64_t ms);
  // Largest step a wait with an infinite timeout advances.
  void SetIdleStepMs(int ms) { idle_step_ms_ = ms; }

 private:
  std::mutex mu_;
  std::int64_t day_ms_;  // milliseconds since midnight of `date_`
  LocalTime date_;
  std::int64_t monotonic_ms_ = 0;
  int idle_step_ms_ = 1000;
};

// The program's clock. Tests install their own; nullptr puts the system clock back.
// Installing a clock anchors the tick count afresh at its first use.
Clock& TheClock();
void SetClock(Clock* clock);

// Installs a clock for one scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& c) { SetClock(&c); }
  ~ScopedClock() { SetClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

inline constexpr std::int32_t kTicksPerDay = 1573040;

// Seconds after midnight on the wall clock, whole seconds.
std::int32_t TimeOfDaySeconds();
// The BIOS tick counter: ticks since midnight at 18.2065 per second, wrapping at kTicksPerDay.
// It runs on the monotonic clock from the time of day at its first use (the door's start),
// so the call's limits and the midnight rules hold while the wall clock jumps.
std::int32_t BiosTicks();
// The tick count at a monotonic time the caller has just read, for several checks on one reading.
std::int32_t BiosTicksAt(std::int64_t monotonic_ms);
// The time of day the tick count stands for, in whole seconds after midnight.
std::int32_t TickTimeOfDaySeconds();

}  // namespace polldor::platform
