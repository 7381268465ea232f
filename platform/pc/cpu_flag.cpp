#include "platform/pc/cpu_flag.h"

namespace polldor::platform::pc {
namespace {

thread_local bool held_here = false;

}  // namespace

bool CpuFlag::HeldHere() {
  return held_here;
}

void CpuFlag::Take() {
  if (held_here) return;
  std::unique_lock<std::mutex> lock(mu_);
  freed_.wait(lock, [this] { return !taken_; });
  taken_ = true;
  held_here = true;
}

bool CpuFlag::TryTake() {
  if (held_here) return true;
  std::lock_guard<std::mutex> lock(mu_);
  if (taken_) return false;
  taken_ = true;
  held_here = true;
  return true;
}

void CpuFlag::Release() {
  if (!held_here) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    taken_ = false;
    held_here = false;
  }
  freed_.notify_one();
}

}  // namespace polldor::platform::pc
