#include "platform/pc/cpu_flag.h"

namespace polldor::platform::pc {

void CpuFlag::TakeContended() {
  // Marked as waited on before sleeping, so the holder's release wakes a sleeper.
  while (state_.exchange(kWaited, std::memory_order_acquire) != kFree) {
    state_.wait(kWaited, std::memory_order_relaxed);
  }
}

}  // namespace polldor::platform::pc
