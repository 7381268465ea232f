#pragma once
// A new pseudo-terminal: the caller is whoever opens its slave side (a terminal program,
// `screen /dev/pts/N`). The slave is in raw mode. The carrier is a slave side being open;
// before the first one opens the line waits, and when the last one closes the call ends.
// Closing the master throws away what the caller has not read yet, so closing first waits a
// moment for the caller to read the door's last lines.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/line/stream_backend.h"

namespace polldor::platform {

class PtyBackend final : public StreamBackend {
 public:
  // What closing waits at most for the caller to read. A terminal program reads what the
  // kernel holds for it (a few kilobytes) in milliseconds; one that has not within this is
  // stuck, and the BBS is waiting for the door's exit.
  static constexpr int kLingerMs = 2000;

  static std::unique_ptr<PtyBackend> Open(bool telnet, std::string* error);
  ~PtyBackend() override;

  // The slave's path, "/dev/pts/N".
  const std::string& SlaveName() const { return slave_name_; }

  // An epoll descriptor rather than the master: with no slave open the master reports a
  // hang-up without end, which would keep a poller spinning. While waiting for the first
  // slave, it becomes readable a few times a second so the wait is noticed to end.
  int PollFd() const override;
  // 0 while no slave has opened yet; -1 once the last one has closed.
  long Read(std::uint8_t* buffer, std::size_t size) override;
  bool Connected() const override;

  std::optional<bool> Get(ModemLine line) override;
  void SetDtr(bool) override {}
  void SetRts(bool on) override { HoldInput(!on); }
  bool Paced() const override { return false; }
  bool SetParams(const LineControl&) override { return false; }
  std::optional<LineControl> GetParams() override { return std::nullopt; }
  std::string Describe() const override { return "pty " + slave_name_; }

 private:
  enum class State { kWaiting, kConnected, kGone };
  PtyBackend(int master, int epoll, int timer, std::string slave_name, bool telnet);
  // Looks at the master and moves between the states; the caller holds state_mu_.
  void Refresh();
  void Enter(State next);
  // Waits until the caller has read what was sent, it has gone, a hang-up signal came or
  // kLingerMs passed.
  void LetCallerRead();

  int epoll_;
  int timer_;
  std::string slave_name_;
  std::mutex state_mu_;
  std::atomic<State> state_{State::kWaiting};
};

}  // namespace polldor::platform
