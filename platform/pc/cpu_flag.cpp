#include "platform/pc/cpu_flag.h"

namespace polldor::platform::pc {

void CpuFlag::TakeContended(unsigned bit) {
  // Counted before the word is looked at again, so a release that clears the bit after this
  // look also sees the count and wakes the sleeper.
  waiters_.fetch_add(1);
  for (;;) {
    const unsigned seen = state_.load();
    if ((seen & bit) == 0) {
      if (TrySet(bit)) break;
      continue;
    }
    state_.wait(seen);
  }
  waiters_.fetch_sub(1);
}

}  // namespace polldor::platform::pc
