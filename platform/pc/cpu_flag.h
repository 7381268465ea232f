#pragma once
// The CPU interrupt flag and the device bus: two locks in one word, shared by the foreground
// and the machine thread. A thread that holds the flag runs "with interrupts disabled"; the
// flag is taken whole, never counted, as CLI twice and STI once leaves interrupts enabled.
// The bus guards the devices' state: the flag's holder takes it at its first port access and
// keeps it until it gives the flag up, other threads (the machine thread feeding a receiver)
// for a scope. Uncontended, each is taken with one atomic operation, and a holder of both
// gives them up with one.

#include <atomic>

namespace polldor::platform::pc {

class CpuFlag {
 public:
  // Whether the calling thread holds the flag, and the bus.
  static bool HeldHere() { return flag_here_; }
  static bool BusHeldHere() { return bus_here_; }

  void Take() {
    if (flag_here_) return;
    if (!TrySet(kFlag)) TakeContended(kFlag);
    flag_here_ = true;
  }
  // Takes the flag only if nobody holds it.
  [[nodiscard]] bool TryTake() {
    if (flag_here_) return true;
    if (!TrySet(kFlag)) return false;
    flag_here_ = true;
    return true;
  }
  // Does nothing unless the calling thread holds the flag.
  void Release() {
    if (!flag_here_) return;
    flag_here_ = false;
    Drop(kFlag);
  }

  void TakeBus() {
    if (bus_here_) return;
    if (!TrySet(kBus)) TakeContended(kBus);
    bus_here_ = true;
  }
  void ReleaseBus() {
    if (!bus_here_) return;
    bus_here_ = false;
    Drop(kBus);
  }
  // The flag and the bus, whichever of them the calling thread holds.
  void ReleaseBoth() {
    const unsigned bits = (flag_here_ ? kFlag : 0u) | (bus_here_ ? kBus : 0u);
    flag_here_ = false;
    bus_here_ = false;
    if (bits != 0) Drop(bits);
  }

 private:
  static constexpr unsigned kFlag = 1;
  static constexpr unsigned kBus = 2;

  bool TrySet(unsigned bit) { return (state_.fetch_or(bit) & bit) == 0; }
  void Drop(unsigned bits) {
    state_.fetch_and(~bits);
    // Only a thread that found a bit taken sleeps: an uncontended release makes no system call.
    if (waiters_.load() != 0) WakeTakers();
  }
  void TakeContended(unsigned bit);
  void WakeTakers();

  std::atomic<unsigned> state_{0};
  std::atomic<int> waiters_{0};  // threads in TakeContended
  static inline thread_local bool flag_here_ = false;
  static inline thread_local bool bus_here_ = false;
};

}  // namespace polldor::platform::pc
