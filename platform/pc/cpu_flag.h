#pragma once
// The CPU interrupt flag as one lock between the foreground and the machine thread. A thread
// that holds it runs "with interrupts disabled"; the flag is taken whole, never counted, as
// CLI twice and STI once leaves interrupts enabled.

#include <condition_variable>
#include <mutex>

namespace polldor::platform::pc {

class CpuFlag {
 public:
  // Whether the calling thread holds the flag.
  static bool HeldHere() { return held_here_; }

  void Take();
  // Takes the flag only if nobody holds it.
  [[nodiscard]] bool TryTake();
  // Does nothing unless the calling thread holds the flag.
  void Release();

 private:
  std::mutex mu_;
  std::condition_variable freed_;
  bool taken_ = false;
  static inline thread_local bool held_here_ = false;
};

}  // namespace polldor::platform::pc
