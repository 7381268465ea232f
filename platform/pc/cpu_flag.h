#pragma once
// The CPU interrupt flag as one lock between the foreground and the machine thread. A thread
// that holds it runs "with interrupts disabled"; the flag is taken whole, never counted, as
// CLI twice and STI once leaves interrupts enabled.

#include <atomic>

namespace polldor::platform::pc {

class CpuFlag {
 public:
  // Whether the calling thread holds the flag.
  static bool HeldHere() { return held_here_; }

  void Take() {
    if (held_here_) return;
    int expected = kFree;
    if (!state_.compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) {
      TakeContended();
    }
    held_here_ = true;
  }
  // Takes the flag only if nobody holds it.
  [[nodiscard]] bool TryTake() {
    if (held_here_) return true;
    int expected = kFree;
    if (!state_.compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) {
      return false;
    }
    held_here_ = true;
    return true;
  }
  // Does nothing unless the calling thread holds the flag.
  void Release() {
    if (!held_here_) return;
    held_here_ = false;
    // Only a thread that found the flag taken sleeps on it; an uncontended CLI and STI cost
    // one atomic operation each, no system call.
    if (state_.exchange(kFree, std::memory_order_release) == kWaited) state_.notify_one();
  }

 private:
  static constexpr int kFree = 0;
  static constexpr int kTaken = 1;
  static constexpr int kWaited = 2;  // taken, and somebody may sleep on it

  void TakeContended();

  std::atomic<int> state_{kFree};
  static inline thread_local bool held_here_ = false;
};

}  // namespace polldor::platform::pc
