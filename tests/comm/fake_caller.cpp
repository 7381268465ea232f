/*
 * Keeps all fed bytes in one growing buffer with a read position, and mirrors in an eventfd
 * whether a read would yield anything right now. Write watches the door's output for flow
 * characters and SetRts watches the line, so either can stop or release what Read hands out.
 * Feeding, reading, writing and RTS changes end by recomputing the signal under mu_, which the two
 * Locked helpers expect to be held already.
 */
#include "tests/comm/fake_caller.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace polldor::comm::testing {

// Non-blocking, so draining the counter in UpdateSignalLocked cannot stall while mu_ is held.
FakeCaller::FakeCaller() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
FakeCaller::~FakeCaller() {
  ::close(fd_);
}

// A stop takes hold only once the grace bytes are used up; until then reads go on.
bool FakeCaller::HeldLocked() const {
  const bool stopped = (honour_xon_ && xoff_) || (honour_rts_ && !rts_);
  return stopped && grace_ == 0;
}

void FakeCaller::UpdateSignalLocked() {
  const bool want = input_pos_ < input_.size() && !HeldLocked();
  // Acting only on a change keeps the counter at 0 or 1, so a single read clears it.
  if (want == signalled_) return;
  if (want) {
    std::uint64_t one = 1;
    (void)::write(fd_, &one, sizeof one);
  } else {
    std::uint64_t count = 0;
    (void)::read(fd_, &count, sizeof count);
  }
  signalled_ = want;
}

void FakeCaller::Feed(std::string_view bytes) {
  std::lock_guard lock(mu_);
  input_.append(bytes);
  UpdateSignalLocked();
}

void FakeCaller::FeedDamaged(std::uint8_t byte, std::uint8_t status) {
  std::lock_guard lock(mu_);
  // The index is taken before the byte is appended, so it is that byte's own place in input_.
  damaged_.push_back(platform::RxError{.index = input_.size(), .status = status});
  input_.push_back(static_cast<char>(byte));
  UpdateSignalLocked();
}

std::string FakeCaller::Sent() {
  std::lock_guard lock(mu_);
  return sent_;
}

void FakeCaller::SetLine(platform::ModemLine line, std::optional<bool> level) {
  std::lock_guard lock(mu_);
  lines_[static_cast<int>(line)] = level;
}

void FakeCaller::SetConnected(bool on) {
  std::lock_guard lock(mu_);
  connected_ = on;
}

void FakeCaller::HonourXonXoff(bool on) {
  std::lock_guard lock(mu_);
  honour_xon_ = on;
}

void FakeCaller::HonourRts(bool on) {
  std::lock_guard lock(mu_);
  honour_rts_ = on;
}

void FakeCaller::SetLatency(std::size_t bytes) {
  std::lock_guard lock(mu_);
  latency_ = bytes;
}

void FakeCaller::SetChunk(std::size_t bytes) {
  std::lock_guard lock(mu_);
  chunk_ = bytes;
}

bool FakeCaller::Dtr() {
  std::lock_guard lock(mu_);
  return dtr_;
}

bool FakeCaller::Rts() {
  std::lock_guard lock(mu_);
  return rts_;
}

std::size_t FakeCaller::Unsent() {
  std::lock_guard lock(mu_);
  return input_.size() - input_pos_;
}

int FakeCaller::TimesStopped() {
  std::lock_guard lock(mu_);
  return stops_;
}

long FakeCaller::Read(std::uint8_t* buffer, std::size_t size) {
  std::lock_guard lock(mu_);
  // Cleared before the early return too, so a held read reports no errors left from the previous
  // one.
  read_errors_.clear();
  if (HeldLocked()) {
    UpdateSignalLocked();
    return 0;
  }
  std::size_t n = std::min({size, chunk_, input_.size() - input_pos_});
  const bool stopped = (honour_xon_ && xoff_) || (honour_rts_ && !rts_);
  // With a latency of 128 and chunks of 16, eight more reads succeed after a stop, then grace_ is
  // 0 and the sender is held.
  if (stopped) {
    n = std::min(n, grace_);
    grace_ -= n;
  }
  std::memcpy(buffer, input_.data() + input_pos_, n);
  // Places in input_ become offsets into this read: damage at 20, read from position 16, is
  // reported as index 4.
  for (const platform::RxError& d : damaged_) {
    if (d.index >= input_pos_ && d.index < input_pos_ + n) {
      read_errors_.push_back(platform::RxError{.index = d.index - input_pos_, .status = d.status});
    }
  }
  input_pos_ += n;
  UpdateSignalLocked();
  return static_cast<long>(n);
}

void FakeCaller::Write(const std::uint8_t* data, std::size_t size) {
  std::lock_guard lock(mu_);
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t c = data[i];
    sent_ += static_cast<char>(c);
    if (!honour_xon_) continue;
    // A repeated XOFF neither renews the grace nor counts as another stop.
    if (c == 0x13 && !xoff_) {
      xoff_ = true;
      grace_ = latency_;
      ++stops_;
    } else if (c == 0x11) {
      xoff_ = false;
    }
  }
  UpdateSignalLocked();
}

std::optional<bool> FakeCaller::Get(platform::ModemLine line) {
  std::lock_guard lock(mu_);
  return lines_[static_cast<int>(line)];
}

void FakeCaller::SetDtr(bool on) {
  std::lock_guard lock(mu_);
  dtr_ = on;
}

void FakeCaller::SetRts(bool on) {
  std::lock_guard lock(mu_);
  // Only a fall from high to low starts a new grace; lowering RTS again changes nothing.
  if (rts_ && !on && honour_rts_) {
    grace_ = latency_;
    ++stops_;
  }
  rts_ = on;
  UpdateSignalLocked();
}

bool FakeCaller::SetParams(const platform::LineControl& params) {
  std::lock_guard lock(mu_);
  params_ = params;
  return true;
}

bool FakeCaller::Connected() const {
  std::lock_guard lock(mu_);
  return connected_;
}

}  // namespace polldor::comm::testing
