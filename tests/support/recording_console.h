#pragma once
// The local console of in-process tests and fuzz targets: it records what the door wrote to
// it (the conversation's copy and the console's own messages as text; the emulated screen
// keeps the cells) and hands the door keys the test queued. Needs no test framework, so the
// fuzz targets use it too.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/local_console.h"
#include "platform/screen/screen.h"

namespace polldor::test {

// Milliseconds since 1970-01-01 00:00 for a wall-clock reading; keys and caller's bytes
// queued for a time of the installed clock are given in it.
std::int64_t WallMs(const platform::LocalTime& t);
// The installed clock's wall time now, in the same count.
std::int64_t ClockWallMs();

// Keys in the order queued. Each is readable at once, once the installed clock's wall time
// reaches a point, a real delay after it was queued, or once a condition holds; a key not yet
// readable holds back those behind it, as a typist's later keys come later. Used by the
// thread that reads it only.
class TimedKeys final : public platform::Keyboard {
 public:
  TimedKeys();
  TimedKeys(std::initializer_list<std::uint16_t> words);
  ~TimedKeys() override;
  TimedKeys(const TimedKeys&) = delete;
  TimedKeys& operator=(const TimedKeys&) = delete;

  void Push(std::uint16_t word);
  // Each byte one key word, as a plain character.
  void PushText(std::string_view text);
  // Decoded as a terminal's input (escape sequences become F-keys, Alt keys ...).
  void PushBytes(std::string_view bytes);
  // Readable once the installed clock's wall time reaches `wall_ms` (see WallMs): for a
  // FakeClock, whose waits move it on.
  void PushAt(std::int64_t wall_ms, std::uint16_t word);
  // Readable `delay` of real time from now; WaitFd wakes a blocked wait then.
  void PushAfter(std::chrono::milliseconds delay, std::uint16_t word);
  // Readable once `ready` says so; asked on the reading thread, at every look while this key
  // is first, and a waiting reader is told to look again every few milliseconds.
  void PushWhen(std::function<bool()> ready, std::uint16_t word);
  // Once closed and read empty the keyboard says that no key will come again; an open one
  // behaves like a silent keyboard.
  void Close() { closed_ = true; }

  // Keys queued and not read yet, whether readable or not.
  std::size_t Pending() const { return keys_.size(); }
  // How often the door looked for a key.
  int reads() const { return reads_; }

  std::optional<std::uint16_t> ReadKeyWord() override;
  int WaitFd() const override { return timer_fd_; }
  int PendingTimeoutMs() const override;
  bool AtEnd() const override { return closed_ && keys_.empty(); }

  static constexpr int kRecheckMs = 10;

 private:
  struct Key {
    std::uint16_t word;
    std::function<bool()> ready;  // empty: at once
    std::optional<std::chrono::steady_clock::time_point> wake;
    bool recheck = false;
  };
  void Queue(Key key);
  // Sets the timer for the first key, or stops it when that key wakes nobody.
  void ArmForFirst();

  std::deque<Key> keys_;
  int timer_fd_ = -1;
  bool armed_ = false;
  int reads_ = 0;
  bool closed_ = false;
};

class RecordingConsole final : public platform::LocalConsole {
 public:
  platform::Screen& screen() override { return screen_; }
  platform::Keyboard& keyboard() override { return keys_; }
  TimedKeys& keys() { return keys_; }
  bool headless() const override { return true; }
  void Write(std::string_view text) override { messages += text; }
  void WriteLine(std::string_view text) override {
    messages += text;
    messages += '\n';
  }
  void Tee(std::string_view bytes) override { tee += bytes; }
  void Present() override { ++presents; }
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}

  // A row of the screen (1 to 25) as text, trailing blanks cut.
  std::string Row(int row) const;

  std::string tee;       // the local copy of the conversation, before ANSI interpretation
  std::string messages;  // the console's own messages (chat, hang-up, log-on)
  int presents = 0;

 private:
  platform::Screen screen_;
  TimedKeys keys_;
};

}  // namespace polldor::test
