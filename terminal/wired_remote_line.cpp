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

void WiredRemoteLine::Released() {
  Flush();
  wired_.reset();
}

}  // namespace polldor::terminal
