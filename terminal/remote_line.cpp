/*
 * Sleeps until the line has input or the time is up, looking at the line again after every wake.
 */
#include "terminal/remote_line.h"

#include "platform/base/clock.h"
#include "platform/pc/pc.h"

namespace polldor::terminal {

bool RemoteLine::WaitForInput(int ms) {
  platform::Clock& clock = platform::TheClock();
  // A fixed deadline keeps early wakes from lengthening the wait.
  const std::int64_t until = clock.MonotonicMs() + ms;
  while (!InputWaiting()) {
    const std::int64_t left = until - clock.MonotonicMs();
    if (left <= 0) return false;
    (void)platform::pc::Machine::Instance().WaitForInterrupt(static_cast<int>(left));
  }
  return true;
}

}  // namespace polldor::terminal
