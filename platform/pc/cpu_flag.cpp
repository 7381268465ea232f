#include "platform/pc/cpu_flag.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace polldor::platform::pc {
namespace {

static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned) &&
              std::atomic<unsigned>::is_always_lock_free);

unsigned* Word(std::atomic<unsigned>& state) {
  return reinterpret_cast<unsigned*>(&state);
}

// A holder keeps the bus for a few microseconds: a short spin often finds it free.
constexpr int kSpins = 64;

}  // namespace

// The sleep is a futex of its own, not std::atomic::wait: that one spins with sched_yield
// first, and on a loaded machine the scheduler may answer one yield by keeping the thread
// off the processor for a slice per runnable task (a caller's echo held 150 ms behind it).
void CpuFlag::TakeContended(unsigned bit) {
  for (int i = 0; i < kSpins; ++i) {
    if ((state_.load(std::memory_order_relaxed) & bit) == 0 && TrySet(bit)) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Counted before the word is looked at again, so a release that clears the bit after this
  // look also sees the count and wakes the sleeper.
  waiters_.fetch_add(1);
  for (;;) {
    const unsigned seen = state_.load();
    if ((seen & bit) == 0) {
      if (TrySet(bit)) break;
      continue;
    }
    // Returns at once when the word is no longer `seen`.
    ::syscall(SYS_futex, Word(state_), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
  }
  waiters_.fetch_sub(1);
}

void CpuFlag::WakeTakers() {
  ::syscall(SYS_futex, Word(state_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace polldor::platform::pc
