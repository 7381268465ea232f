#include "terminal/machine_remote_line.h"

namespace polldor::terminal {

void MachineRemoteLine::Flush() {
  if (wired_) wired_->Flush();
}

int MachineRemoteLine::WaitFd() const {
  return wired_ ? wired_->WaitFd() : -1;
}

// The wake stays readable until it is drained: a wait that left it would never block again.
void MachineRemoteLine::ClearWake() {
  if (wired_) wired_->ClearWake();
}

void MachineRemoteLine::Released() {
  Flush();
  wired_.reset();
}

}  // namespace polldor::terminal
