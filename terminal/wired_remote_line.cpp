#include "terminal/wired_remote_line.h"
#include "platform/base/hot.h"

namespace polldor::terminal {

void WiredRemoteLine::Flush() {
  if (wired_) wired_->Flush();
}

POLLDOR_HOT int WiredRemoteLine::WaitFd() const {
  return wired_ ? wired_->WaitFd() : -1;
}

// The wake stays readable until it is drained: a wait that left it would never block again.
void WiredRemoteLine::ClearWake() {
  if (wired_) wired_->ClearWake();
}

POLLDOR_HOT int WiredRemoteLine::ClaimLines(int* fds, std::size_t max) {
  return wired_ ? wired_->ClaimLines(fds, max) : 0;
}

POLLDOR_HOT bool WiredRemoteLine::ServeLines(const int* ready, std::size_t count) {
  return wired_ && wired_->ServeLines(ready, count);
}

void WiredRemoteLine::Released() {
  Flush();
  wired_.reset();
}

}  // namespace polldor::terminal
