#pragma once
// What both kinds of caller's line have in common: the emulated PC behind them gathers the
// output and wakes the waits, and whoever opened the line may have the machine released once
// the port has been let go.

#include <functional>
#include <utility>

#include "terminal/remote_line.h"

namespace polldor::terminal {

class MachineRemoteLine : public RemoteLine {
 public:
  void Flush() override;
  int WaitFd() const override;
  void ClearWake() override;

 protected:
  // `release` may be empty.
  explicit MachineRemoteLine(std::function<void()> release) : release_(std::move(release)) {}
  // Flushes what is still gathered and runs the release, once.
  void Released();

 private:
  std::function<void()> release_;
};

}  // namespace polldor::terminal
