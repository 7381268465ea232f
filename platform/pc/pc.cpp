// The free functions of the emulated PC: the CPU's instructions and the BIOS calls.

#include "platform/pc/pc.h"

#include <poll.h>

#include "platform/base/clock.h"
#include "platform/base/hot.h"
#include "platform/pc/machine_impl.h"

namespace polldor::platform::pc {

// Passes port, interrupt-flag, vector and BIOS calls on to the single MachineImpl. The header's
// inline In and Out come here only when the thread has no direct bus. WaitForInterrupt holds the
// real logic: claim the lines, poll them beside the wake descriptor, then serve the ready ones.
std::uint8_t detail::SlowIn(std::uint16_t port) {
  return MachineImpl::Get().SlowIn(port);
}
void detail::SlowOut(std::uint16_t port, std::uint8_t value) {
  MachineImpl::Get().SlowOut(port, value);
}

void DisableInterrupts() {
  MachineImpl::Get().DisableInterrupts();
}
void EnableInterrupts() {
  MachineImpl::Get().EnableInterrupts();
}
bool InterruptsEnabled() {
  return !CpuFlag::HeldHere();
}

// The flag must be sampled before it is cleared, which the initializer guarantees.
InterruptsOff::InterruptsOff() : was_enabled_(InterruptsEnabled()) {
  DisableInterrupts();
}
InterruptsOff::~InterruptsOff() {
  // In nested scopes the inner one saw interrupts already off, so only the outermost turns them on
  // again.
  if (was_enabled_) EnableInterrupts();
}

void SetIntVec(std::uint8_t vector, InterruptHandler handler) {
  MachineImpl::Get().SetIntVec(vector, handler);
}
InterruptHandler GetIntVec(std::uint8_t vector) {
  return MachineImpl::Get().GetIntVec(vector);
}

std::uint8_t BiosModelByte() {
  return MachineImpl::Get().Bios().model;
}

std::optional<SystemConfiguration> BiosSystemConfiguration() {
  BiosIdentity bios = MachineImpl::Get().Bios();
  if (!bios.configurationCall) return std::nullopt;
  return SystemConfiguration{bios.model, bios.submodel};
}

void Int14(Registers& regs) {
  MachineImpl::Get().Int14(regs);
}

bool Machine::WaitForInterrupt(int timeout_ms) {
  constexpr std::size_t kMostFds = 8;
  int fds[kMostFds];
  // One slot fewer than the array holds, because pfds[0] is the wake descriptor.
  const int lines = ClaimLines(fds, kMostFds - 1);
  if (lines < 0) return true;
  pollfd pfds[kMostFds];
  pfds[0] = pollfd{WakeFd(), POLLIN, 0};
  for (int i = 0; i < lines; ++i)
    pfds[i + 1] = pollfd{fds[i], POLLIN, 0};
  const int ready = TheClock().Poll(pfds, static_cast<nfds_t>(lines + 1), timeout_ms);
  std::size_t found = 0;
  for (int i = 0; i < lines && ready > 0; ++i) {
    // Compacts in place: found never passes i, so no unread entry is overwritten. With only the
    // second of two lines ready, fds[1] moves to fds[0] and found is 1.
    if (pfds[i + 1].revents != 0) fds[found++] = fds[i];
  }
  // Runs even after a timeout, then with a count of 0.
  const bool served = ServeLines(fds, found);
  if (ready > 0 && pfds[0].revents != 0) {
    ClearWake();
    return true;
  }
  return served;
}

POLLDOR_HOT Machine& Machine::Instance() {
  return MachineImpl::Get();
}

}  // namespace polldor::platform::pc
