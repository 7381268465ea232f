#pragma once
// The one clock of the program: time of day, the BIOS tick count derived from it, and the
// blocking waits. Tests replace it with a FakeClock so midnight and limits need no waiting.

#include <poll.h>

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
  virtual LocalTime Now() = 0;
  // poll(2) with the clock's notion of time: blocks at most timeout_ms (-1: forever).
  virtual int Poll(pollfd* fds, std::size_t count, int timeout_ms) = 0;
  virtual void SleepMs(int ms) = 0;
};

class SystemClock final : public Clock {
 public:
  LocalTime Now() override;
  int Poll(pollfd* fds, std::size_t count, int timeout_ms) override;
  void SleepMs(int ms) override;
};

// A clock that stands still until told to move. A wait that finds nothing ready moves the
// time forward by its whole timeout at once, so a test never sleeps.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(LocalTime start = {});
  LocalTime Now() override;
  int Poll(pollfd* fds, std::size_t count, int timeout_ms) override;
  void SleepMs(int ms) override;

  void Set(const LocalTime& t);
  void AdvanceMs(std::int64_t ms);
  // Largest step a wait with an infinite timeout advances.
  void SetIdleStepMs(int ms) { idle_step_ms_ = ms; }

 private:
  std::mutex mu_;
  std::int64_t day_ms_;  // milliseconds since midnight of `date_`
  LocalTime date_;
  int idle_step_ms_ = 1000;
};

// The program's clock. Tests install their own; nullptr puts the system clock back.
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

// Seconds after midnight, whole seconds.
std::int32_t TimeOfDaySeconds();
// The BIOS tick counter: ticks since midnight at 18.2065 per second, wrapping at kTicksPerDay.
std::int32_t BiosTicks();

}  // namespace polldor::platform
