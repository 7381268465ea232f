#pragma once
// What both kinds of caller's line have in common: the wired port behind them gathers the
// output and wakes the waits, and is let go (taking the machine down) once the port has been.

#include <memory>
#include <utility>

#include "terminal/remote_line.h"
#include "terminal/wired_port.h"

namespace polldor::terminal {

class WiredRemoteLine : public RemoteLine {
 public:
  void Flush() override;
  int WaitFd() const override;
  void ClearWake() override;
  int ClaimLines(int* fds, std::size_t max) override;
  bool ServeLines(const int* ready, std::size_t count) override;

 protected:
  explicit WiredRemoteLine(std::unique_ptr<WiredPort> wired) : wired_(std::move(wired)) {}
  // Flushes what is still gathered and lets the wired port go, once.
  void Released();

 private:
  std::unique_ptr<WiredPort> wired_;
};

}  // namespace polldor::terminal
