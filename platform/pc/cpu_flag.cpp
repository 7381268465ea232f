#include "platform/pc/cpu_flag.h"

namespace polldor::platform::pc {

void CpuFlag::Take() {
  if (held_here_) return;
  std::unique_lock<std::mutex> lock(mu_);
  freed_.wait(lock, [this] { return !taken_; });
  taken_ = true;
  held_here_ = true;
}

bool CpuFlag::TryTake() {
  if (held_here_) return true;
  std::lock_guard<std::mutex> lock(mu_);
  if (taken_) return false;
  taken_ = true;
  held_here_ = true;
  return true;
}

void CpuFlag::Release() {
  if (!held_here_) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    taken_ = false;
    held_here_ = false;
  }
  freed_.notify_one();
}

}  // namespace polldor::platform::pc
