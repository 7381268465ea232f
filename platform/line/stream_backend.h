#pragma once
// The common part of the back ends that are a byte stream on descriptors (socket, tty, pty,
// standard input and output): non-blocking reads, telnet decoding, output gathered in
// batches and written with a bounded wait, and the carrier lost on end of input or hang-up.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/line/line_backend.h"
#include "platform/line/telnet_codec.h"

namespace polldor::platform {

class StreamBackend : public LineBackend {
 public:
  // Write hands a batch to the system once this much is gathered: a display file goes out
  // in few large sends.
  static constexpr std::size_t kBatchSize = 32768;
  // A peer that takes nothing for this long, while output waits for it, has gone.
  static constexpr int kStallLimitMs = 30000;
  // Output the peer has not taken yet, beyond what the system buffers: what comes on top of
  // it is dropped, as a caller who reads nothing loses text.
  static constexpr std::size_t kMostUnsent = 64 * 1024;
  // Unsent output from which the door's senders hold back (OutputBacklogged): well below
  // kMostUnsent, so that a batch and a UART's gathered bytes on top of it still fit.
  static constexpr std::size_t kBacklogMark = 16 * 1024;
  // How long a hang-up lets the last output reach a slow peer; at the end of the door, how
  // long the peer may take nothing before the rest is given up.
  static constexpr int kLastOutputMs = 1000;
  // At the end of the door the last output leaves for as long as the peer goes on taking it
  // (a slow modem is sent the rest of the last screen), this long at most.
  static constexpr int kLastOutputMostMs = 60000;
  // A telnet subnegotiation still open after the line has been quiet this long is given up,
  // so a client's stray IAC SB does not swallow the caller's keys for the rest of the call.
  static constexpr int kSubnegotiationQuietMs = 1000;

  ~StreamBackend() override;
  StreamBackend(const StreamBackend&) = delete;
  StreamBackend& operator=(const StreamBackend&) = delete;

  // -1 once the line is gone, so a poller that asks each round stops watching it.
  int PollFd() const override;
  long Read(std::uint8_t* buffer, std::size_t size) override;
  void Write(const std::uint8_t* data, std::size_t size) override;
  void Flush() override;
  bool HasPendingOutput() const override;
  int OutputWaitFd() const override;
  bool OutputBacklogged() const override;
  bool Connected() const override;
  bool InputHeld() const override { return held_.load(); }

  bool Telnet() const { return codec_ != nullptr; }
  TelnetRole Role() const { return role_; }
  // Full telnet only: asks the client for character mode and sends the request at once.
  void RequestCharacterMode();
  void RequestBinary() override;

 protected:
  struct Descriptors {
    int in = -1;
    int out = -1;
    bool socket = false;  // use recv/send with MSG_DONTWAIT
    bool close = true;    // close both at destruction
    int restore_in = -1;  // descriptor whose file flags are put back at destruction
    int in_flags = 0;
    int restore_out = -1;
    int out_flags = 0;
  };
  StreamBackend(Descriptors fds, bool telnet);
  StreamBackend(Descriptors fds, TelnetRole role);

  // The carrier is gone for good: reads fail from now on, output is dropped.
  void MarkLost();
  bool Lost() const { return lost_.load(); }
  // While set, what is read waits before the door's receiver (and beyond a bound in the
  // kernel's buffers and TCP's window) instead of overrunning the door. For back ends with
  // no RTS wire of their own.
  void HoldInput(bool hold) { held_.store(hold); }
  // While set, output is thrown away (nobody is there to take it).
  void SetDiscardOutput(bool discard) { discard_.store(discard); }
  // Flushes and waits up to `ms` of real time for the peer to take what is left.
  void DrainFor(int ms) { Drain(ms, ms); }
  // The end of the door: waits while the peer takes what is left, up to kLastOutputMostMs,
  // and gives up after kLastOutputMs without a byte taken.
  void DrainAtEnd() { Drain(kLastOutputMs, kLastOutputMostMs); }
  int InFd() const { return fds_.in; }
  int OutFd() const { return fds_.out; }
  bool IsSocket() const { return fds_.socket; }

 private:
  void FlushLocked();  // the caller holds write_mu_
  // Flushes and waits for the peer to take what is left: `idle_ms` without a byte taken at
  // most, `most_ms` in all.
  void Drain(int idle_ms, int most_ms);
  // Sends what the system takes now of the unsent output; the caller holds write_mu_.
  void SendUnsent();
  // Telnet: notes when a read inside a subnegotiation left nothing behind it, and gives the
  // subnegotiation up when the next bytes come long after. The caller holds mu_.
  void CheckQuietSubnegotiation(std::int64_t now_ms);
  void NoteSubnegotiationRead(std::int64_t now_ms, bool received, bool drained);

  Descriptors fds_;
  TelnetRole role_ = TelnetRole::kNone;
  std::unique_ptr<TelnetCodec> codec_;
  std::atomic<bool> lost_{false};
  std::atomic<bool> discard_{false};
  std::atomic<bool> held_{false};
  std::atomic<bool> output_waiting_{false};  // pending_ holds bytes (changed under mu_)
  std::mutex mu_;                            // the codec, pending_ and scratch_
  std::mutex write_mu_;                      // one batch on the wire at a time, in order
  std::string pending_;
  std::string wire_;                  // handed over, not yet taken by the system (write_mu_)
  std::size_t wire_pos_ = 0;          // what of wire_ went already
  std::atomic<bool> blocked_{false};  // wire_ waits for room
  // A write found the peer gone (EPIPE): output is dropped from now on, but what the peer
  // sent before it went is still read, and the carrier falls behind it.
  std::atomic<bool> output_gone_{false};
  std::atomic<std::size_t> unsent_{0};  // its size, for writers that drop beyond the bound
  std::int64_t stalled_since_ms_ = -1;  // the peer took nothing since then (write_mu_)
  std::string scratch_;
  std::int64_t quiet_since_ms_ = -1;  // an open subnegotiation's line went quiet then
};

// A descriptor of our own onto the same terminal or pipe, non-blocking, so the flags of a
// descriptor shared with the BBS stay as they are. Falls back to setting O_NONBLOCK on `fd`
// itself (recorded in `restore_fd` and `flags` to be put back). -1 on failure.
int OwnNonBlocking(int fd, int open_flags, int* restore_fd, int* flags);

}  // namespace polldor::platform
