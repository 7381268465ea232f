#pragma once
// Waits in real time, where another thread or process does the work, until a condition
// holds. Checks every millisecond; the limit is generous for a loaded machine.

#include <chrono>
#include <functional>
#include <thread>

namespace polldor::test {

inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace polldor::test
