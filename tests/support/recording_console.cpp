/*
 * Hands queued keys to the code under test, in order, each as soon as its condition holds. The
 * Push methods turn their input into key words with an optional condition and put them in one
 * queue, whose first key alone decides what a reader sees. A timer descriptor follows that first
 * key, so every change at the front of the queue has to set it again. A reader waits on the
 * descriptor for at most PendingTimeoutMs, then calls ReadKeyWord.
 */
#include "tests/support/recording_console.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <utility>

#include "platform/screen/key_decoder.h"

namespace polldor::test {

// Counts the reading as it stands, with no time zone: 00:00:01.500 on 2 January 1970 gives
// 86400000 + 1000 + 500 = 86401500.
std::int64_t WallMs(const platform::LocalTime& t) {
  using namespace std::chrono;
  const sys_days day{year{t.year} / t.month / t.day};
  return day.time_since_epoch().count() * 86400000LL +
         static_cast<std::int64_t>(t.SecondsAfterMidnight()) * 1000 + t.millisecond;
}

std::int64_t ClockWallMs() {
  return WallMs(platform::TheClock().Now());
}

TimedKeys::TimedKeys() : timer_fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

TimedKeys::TimedKeys(std::initializer_list<std::uint16_t> words) : TimedKeys() {
  for (std::uint16_t w : words)
    Push(w);
}

TimedKeys::~TimedKeys() {
  if (timer_fd_ >= 0) ::close(timer_fd_);
}

void TimedKeys::Push(std::uint16_t word) {
  Queue(Key{word, {}, std::nullopt});
}

void TimedKeys::PushText(std::string_view text) {
  // Through an unsigned byte, or a character such as 0xE4 could be sign-extended to 0xFFE4.
  for (char c : text)
    Push(static_cast<std::uint8_t>(c));
}

void TimedKeys::PushBytes(std::string_view bytes) {
  for (std::uint16_t w : platform::DecodeKeys(bytes))
    Push(w);
}

void TimedKeys::PushAt(std::int64_t wall_ms, std::uint16_t word) {
  Queue(Key{word, [wall_ms] { return ClockWallMs() >= wall_ms; }, std::nullopt});
}

// The same instant serves as the condition and as the timer's target, so a wake-up finds the key
// readable.
void TimedKeys::PushAfter(std::chrono::milliseconds delay, std::uint16_t word) {
  const auto due = std::chrono::steady_clock::now() + delay;
  Queue(Key{word, [due] { return std::chrono::steady_clock::now() >= due; }, due});
}

void TimedKeys::PushWhen(std::function<bool()> ready, std::uint16_t word) {
  Queue(Key{word, std::move(ready), std::nullopt, true});
}

void TimedKeys::Queue(Key key) {
  keys_.push_back(std::move(key));
  // A key behind others cannot be read yet, so it leaves the timer alone.
  if (keys_.size() == 1) ArmForFirst();
}

void TimedKeys::ArmForFirst() {
  if (timer_fd_ < 0) return;
  itimerspec when{};
  if (!keys_.empty() && keys_.front().wake) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        *keys_.front().wake - std::chrono::steady_clock::now());
    // A zero value would stop the timer: a key already due fires at once instead.
    const std::int64_t ns = left.count() > 0 ? left.count() : 1;
    when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  }
  ::timerfd_settime(timer_fd_, 0, &when, nullptr);
  // Remembers whether an expiry can be waiting, which spares ReadKeyWord a pointless read.
  armed_ = when.it_value.tv_sec != 0 || when.it_value.tv_nsec != 0;
}

std::optional<std::uint16_t> TimedKeys::ReadKeyWord() {
  ++reads_;
  if (armed_) {
    // An expiry left unread would keep a wait on the descriptor from blocking.
    std::uint64_t expiries = 0;
    (void)!::read(timer_fd_, &expiries, sizeof expiries);
  }
  if (keys_.empty()) return std::nullopt;
  if (keys_.front().ready && !keys_.front().ready()) {
    // The read above may have taken the expiry, so the timer is set anew for the key that is still
    // waiting.
    ArmForFirst();
    return std::nullopt;
  }
  const std::uint16_t word = keys_.front().word;
  keys_.pop_front();
  ArmForFirst();
  return word;
}

// 0 means a key can be read now, -1 that no time limit is needed, and kRecheckMs that the reader
// must look again because no descriptor will wake it. A key from PushAt gives -1 until its time
// comes.
int TimedKeys::PendingTimeoutMs() const {
  if (keys_.empty()) return -1;
  const Key& first = keys_.front();
  if (!first.ready || first.ready()) return 0;
  if (first.recheck || (first.wake && timer_fd_ < 0)) return kRecheckMs;
  return -1;
}

std::string RecordingConsole::Row(int row) const {
  std::string text = screen_.ReadRow(row);
  // On a blank row nothing is found, and npos + 1 wraps to 0, which erases the whole text.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace polldor::test
