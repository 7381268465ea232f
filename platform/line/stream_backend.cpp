#include "platform/line/stream_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/signals.h"

namespace polldor::platform {
namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr int kPollSliceMs = 100;

bool WouldBlock(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

}  // namespace

int OwnNonBlocking(int fd, int open_flags, int* restore_fd, int* flags) {
  *restore_fd = -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), open_flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) return own;
  }
  // A regular file never blocks; anything else gets the flag set and put back later.
  const int old = ::fcntl(fd, F_GETFL);
  if (old < 0) return -1;
  if (!S_ISREG(st.st_mode) && (old & O_NONBLOCK) == 0) {
    if (::fcntl(fd, F_SETFL, old | O_NONBLOCK) != 0) return -1;
    *restore_fd = fd;
    *flags = old;
  }
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0 && *restore_fd >= 0) ::fcntl(fd, F_SETFL, old);
  return copy;
}

StreamBackend::StreamBackend(Descriptors fds, bool telnet)
    : StreamBackend(fds, telnet ? TelnetRole::kFull : TelnetRole::kNone) {}

StreamBackend::StreamBackend(Descriptors fds, TelnetRole role) : fds_(fds), role_(role) {
  if (role != TelnetRole::kNone) codec_ = std::make_unique<TelnetCodec>(role);
}

StreamBackend::~StreamBackend() {
  if (!lost_.load()) DrainAtEnd();
  if (fds_.restore_out >= 0) ::fcntl(fds_.restore_out, F_SETFL, fds_.out_flags);
  if (fds_.restore_in >= 0) ::fcntl(fds_.restore_in, F_SETFL, fds_.in_flags);
  if (fds_.close) {
    if (fds_.out >= 0 && fds_.out != fds_.in) ::close(fds_.out);
    if (fds_.in >= 0) ::close(fds_.in);
  }
}

int StreamBackend::PollFd() const {
  return lost_.load() ? -1 : fds_.in;
}

bool StreamBackend::Connected() const {
  return !lost_.load();
}

bool StreamBackend::HasPendingOutput() const {
  return output_waiting_.load();
}

void StreamBackend::MarkLost() {
  if (lost_.exchange(true)) return;
  // Wakes a poller still waiting on the socket, and ends the call for the peer.
  if (fds_.socket) ::shutdown(fds_.in, SHUT_RDWR);
  std::lock_guard lock(mu_);
  pending_.clear();
  output_waiting_.store(false);
}

long StreamBackend::Read(std::uint8_t* buffer, std::size_t size) {
  if (lost_.load()) return -1;
  if (size == 0) return 0;
  // Decoding never makes more bytes than it is given, so reading at most `size` raw bytes
  // keeps everything in the caller's buffer and nothing waits here unseen by a poller.
  std::uint8_t raw[kReadChunk];
  const std::size_t want = std::min(size, sizeof raw);
  const std::int64_t now = codec_ ? TheClock().MonotonicMs() : 0;
  if (codec_) {
    std::lock_guard lock(mu_);
    CheckQuietSubnegotiation(now);
  }
  const ssize_t got =
      fds_.socket ? ::recv(fds_.in, raw, want, MSG_DONTWAIT) : ::read(fds_.in, raw, want);
  if (got < 0 && WouldBlock(errno)) {
    if (codec_) {
      std::lock_guard lock(mu_);
      NoteSubnegotiationRead(now, false, true);
    }
    return 0;
  }
  if (got <= 0) {
    // End of input, EIO from a hung-up terminal, a reset connection: the carrier is gone.
    MarkLost();
    return -1;
  }
  const auto n = static_cast<std::size_t>(got);
  if (!codec_) {
    std::memcpy(buffer, raw, n);
    return got;
  }
  bool answered = false;
  std::size_t out = 0;
  {
    std::lock_guard lock(mu_);
    scratch_.clear();
    const std::size_t before = pending_.size();
    codec_->Receive(raw, n, scratch_, pending_);
    NoteSubnegotiationRead(now, true, n < want);
    answered = pending_.size() != before;
    output_waiting_.store(!pending_.empty());
    out = scratch_.size();
    std::memcpy(buffer, scratch_.data(), out);
  }
  // Answers go out now unless a batch is on the wire (a slow peer must not hold up input);
  // then they wait in the batch for the next flush.
  if (answered && write_mu_.try_lock()) {
    std::lock_guard wire(write_mu_, std::adopt_lock);
    FlushLocked();
  }
  return static_cast<long>(out);
}

void StreamBackend::CheckQuietSubnegotiation(std::int64_t now_ms) {
  if (quiet_since_ms_ >= 0 && now_ms - quiet_since_ms_ >= kSubnegotiationQuietMs) {
    codec_->AbandonSubnegotiation();
  }
  if (!codec_->InSubnegotiation()) quiet_since_ms_ = -1;
}

void StreamBackend::NoteSubnegotiationRead(std::int64_t now_ms, bool received, bool drained) {
  if (!codec_->InSubnegotiation()) {
    quiet_since_ms_ = -1;
    return;
  }
  // A full read may have taken the last byte there was; only the system knows.
  int waiting = 0;
  if (!drained && ::ioctl(fds_.in, FIONREAD, &waiting) == 0 && waiting == 0) drained = true;
  if (!drained) {
    quiet_since_ms_ = -1;
  } else if (received || quiet_since_ms_ < 0) {
    quiet_since_ms_ = now_ms;
  }
}

void StreamBackend::Write(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || lost_.load() || discard_.load() || output_gone_.load()) return;
  // A peer that has not taken what it was given loses what comes on top of it.
  if (unsent_.load() >= kMostUnsent) return;
  bool full = false;
  {
    std::lock_guard lock(mu_);
    if (codec_) {
      codec_->Send(data, size, pending_);
    } else {
      pending_.append(reinterpret_cast<const char*>(data), size);
    }
    // Marked once per batch: a store that orders with a reader's own flag (see
    // HasPendingOutput) costs an atomic exchange.
    if (!output_waiting_.load(std::memory_order_relaxed)) output_waiting_.store(true);
    full = pending_.size() >= kBatchSize;
  }
  if (full) Flush();
}

void StreamBackend::Flush() {
  std::lock_guard wire(write_mu_);
  FlushLocked();
}

int StreamBackend::OutputWaitFd() const {
  return blocked_.load() && !lost_.load() ? fds_.out : -1;
}

bool StreamBackend::OutputBacklogged() const {
  // Output that is dropped anyway holds nobody back.
  return unsent_.load() >= kBacklogMark && !lost_.load() && !discard_.load() &&
         !output_gone_.load();
}

void StreamBackend::FlushLocked() {
  {
    std::lock_guard lock(mu_);
    // SendUnsent leaves wire_ empty once all of it went: what is there still waits.
    if (wire_.empty()) {
      wire_.swap(pending_);
    } else {
      wire_.append(pending_);
      pending_.clear();
    }
    output_waiting_.store(false);
  }
  if (discard_.load() || lost_.load() || output_gone_.load()) {
    wire_.clear();
    wire_pos_ = 0;
  }
  SendUnsent();
}

void StreamBackend::SendUnsent() {
  while (wire_pos_ < wire_.size() && !lost_.load()) {
    const char* p = wire_.data() + wire_pos_;
    const std::size_t left = wire_.size() - wire_pos_;
    const ssize_t n = fds_.socket ? ::send(fds_.out, p, left, MSG_DONTWAIT | MSG_NOSIGNAL)
                                  : ::write(fds_.out, p, left);
    if (n > 0) {
      wire_pos_ += static_cast<std::size_t>(n);
      stalled_since_ms_ = -1;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && !WouldBlock(errno)) {
      // EPIPE, ECONNRESET, EIO: the peer is gone. Its last keys may still wait to be read:
      // the read that finds its end drops the carrier, behind them.
      output_gone_.store(true);
      wire_pos_ = wire_.size();
      break;
    }
    // The peer takes nothing now: the machine thread tries again when there is room. One
    // that takes nothing for long has gone, as a hang-up signal also ends the wait.
    const std::int64_t now = TheClock().MonotonicMs();
    if (stalled_since_ms_ < 0) stalled_since_ms_ = now;
    if (HangupSignalled() || now - stalled_since_ms_ >= kStallLimitMs) MarkLost();
    break;
  }
  if (lost_.load() || wire_pos_ == wire_.size()) {
    wire_.clear();
    wire_pos_ = 0;
  }
  unsent_.store(wire_.size() - wire_pos_);
  blocked_.store(wire_pos_ < wire_.size());
}

void StreamBackend::Drain(int idle_ms, int most_ms) {
  std::lock_guard wire(write_mu_);
  FlushLocked();
  const std::int64_t start = TheClock().MonotonicMs();
  const std::int64_t last = start + most_ms;
  std::int64_t deadline = std::min(start + idle_ms, last);
  std::size_t unsent = unsent_.load();
  while (blocked_.load() && !lost_.load()) {
    const std::int64_t now = TheClock().MonotonicMs();
    if (unsent_.load() < unsent) {
      unsent = unsent_.load();
      deadline = std::min(now + idle_ms, last);
    }
    const std::int64_t left = deadline - now;
    if (left <= 0) break;
    // A board's hang-up signal wants the door gone: a slow peer gets no longer than idle_ms.
    if (HangupSignalled() && now - start >= idle_ms) break;
    pollfd p{fds_.out, POLLOUT, 0};
    // Real time: the last lines of a call are worth a moment, not the fake clock's instant.
    if (::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, kPollSliceMs))) < 0 &&
        errno != EINTR) {
      break;
    }
    SendUnsent();
  }
}

void StreamBackend::RequestCharacterMode() {
  if (!codec_) return;
  {
    std::lock_guard lock(mu_);
    codec_->RequestCharacterMode(pending_);
    output_waiting_.store(!pending_.empty());
  }
  Flush();
}

void StreamBackend::RequestBinary() {
  if (!codec_) return;
  {
    std::lock_guard lock(mu_);
    codec_->RequestBinary(pending_);
    output_waiting_.store(!pending_.empty());
  }
  Flush();
}

}  // namespace polldor::platform
