#include "terminal/machine_remote_line.h"

#include "platform/pc/pc.h"

namespace polldor::terminal {

void MachineRemoteLine::Flush() {
  platform::pc::Machine::Instance().FlushOutput();
}

int MachineRemoteLine::WaitFd() const {
  return platform::pc::Machine::Instance().WakeFd();
}

// The wake stays readable until it is drained: a wait that left it would never block again.
void MachineRemoteLine::ClearWake() {
  platform::pc::Machine::Instance().ClearWake();
}

void MachineRemoteLine::Released() {
  Flush();
  if (release_) {
    auto release = std::move(release_);
    release_ = nullptr;
    release();
  }
}

}  // namespace polldor::terminal
