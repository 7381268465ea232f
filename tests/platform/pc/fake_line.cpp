/*
 * Plays a line in memory, with an eventfd as the descriptor that becomes readable when there is
 * input or a hang-up. A test feeds bytes, levels and faults in from one side, the code under test
 * uses the line from the other, and the test then reads back what was recorded. One mutex guards
 * the state both sides share, so they may run on different threads. Output takes two steps: Write
 * queues it and Flush moves it to what counts as sent.
 */
#include "tests/platform/pc/fake_line.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace polldor::platform::pc::testing {

FakeLine::FakeLine() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
FakeLine::~FakeLine() {
  ::close(fd_);
}

// Repeated signals add up in the counter, and a single read clears them all.
void FakeLine::Signal() {
  std::uint64_t one = 1;
  (void)!::write(fd_, &one, sizeof one);
}

// Non-blocking, so clearing a counter that is already zero returns at once.
void FakeLine::Unsignal() {
  std::uint64_t n;
  (void)!::read(fd_, &n, sizeof n);
}

// Bytes and signal go in under one lock; otherwise a Read in between could take the bytes and
// leave the descriptor readable with nothing behind it.
void FakeLine::Feed(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  input_.append(bytes);
  Signal();
}

// The line stays connected for now: Read hands out the input still queued and only then reports
// the end.
void FakeLine::HangUp() {
  std::lock_guard<std::mutex> lock(mu_);
  hung_up_ = true;
  Signal();
}

std::string FakeLine::Sent() {
  std::lock_guard<std::mutex> lock(mu_);
  return sent_;
}

std::string FakeLine::Pending() {
  std::lock_guard<std::mutex> lock(mu_);
  return pending_;
}

int FakeLine::PendingChecks() {
  std::lock_guard<std::mutex> lock(mu_);
  return pending_checks_;
}

int FakeLine::FlushCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return flushes_;
}

void FakeLine::SetLine(ModemLine line, std::optional<bool> level) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_[static_cast<int>(line)] = level;
}

// Changes the answer of Connected() alone; the descriptor is not signalled, so nobody waiting on
// it wakes.
void FakeLine::SetConnected(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  connected_ = on;
}

// Sets what GetParams answers without an entry in ParamsSet(); a later SetParams replaces it.
void FakeLine::SetParamsAnswer(std::optional<LineControl> p) {
  std::lock_guard<std::mutex> lock(mu_);
  params_ = p;
}

void FakeLine::SetDropOnDtr(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  drop_on_dtr_ = on;
}

bool FakeLine::Dtr() {
  std::lock_guard<std::mutex> lock(mu_);
  return dtr_;
}

bool FakeLine::Rts() {
  std::lock_guard<std::mutex> lock(mu_);
  return rts_;
}

std::vector<LineControl> FakeLine::ParamsSet() {
  std::lock_guard<std::mutex> lock(mu_);
  return params_set_;
}

std::vector<bool> FakeLine::BreaksSet() {
  std::lock_guard<std::mutex> lock(mu_);
  return breaks_;
}

int FakeLine::ReadCalls() {
  std::lock_guard<std::mutex> lock(mu_);
  return reads_;
}

// Caps each Read, to cut the input at chosen places. It must be above zero, or Read returns 0
// while input is still waiting.
void FakeLine::SetChunk(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  chunk_ = bytes;
}

void FakeLine::FeedDamaged(std::uint8_t byte, std::uint8_t status) {
  std::lock_guard<std::mutex> lock(mu_);
  // The index is taken before the byte is appended, so it is that byte's place in all input ever
  // fed. Read only moves a position forward and never trims the input, so it stays valid.
  damaged_.push_back(RxError{.index = input_.size(), .status = status});
  input_.push_back(static_cast<char>(byte));
  Signal();
}

long FakeLine::Read(std::uint8_t* buffer, std::size_t size) {
  std::lock_guard<std::mutex> lock(mu_);
  ++reads_;
  // Errors describe the latest read only, so they go even when this one brings no data.
  read_errors_.clear();
  std::size_t left = input_.size() - input_pos_;
  if (left == 0) {
    if (hung_up_) {
      connected_ = false;  // as a socket learns of the hang-up: by reading its end
      return -1;
    }
    Unsignal();
    return 0;
  }
  std::size_t n = std::min({left, size, chunk_});
  std::memcpy(buffer, input_.data() + input_pos_, n);
  // Places in the whole input become places in this buffer: with 4 bytes already read and 3 taken
  // now, damage at 5 is reported at 1.
  for (const RxError& d : damaged_) {
    if (d.index >= input_pos_ && d.index < input_pos_ + n) {
      read_errors_.push_back(RxError{.index = d.index - input_pos_, .status = d.status});
    }
  }
  input_pos_ += n;
  // After a hang-up the descriptor stays readable, so a waiting reader comes back once more and
  // gets the -1.
  if (input_pos_ == input_.size() && !hung_up_) Unsignal();
  return static_cast<long>(n);
}

void FakeLine::Write(const std::uint8_t* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(mu_);
  pending_.append(reinterpret_cast<const char*>(data), size);
}

void FakeLine::Flush() {
  std::lock_guard<std::mutex> lock(mu_);
  sent_ += pending_;
  pending_.clear();
  // Counts calls, even those that found nothing to send.
  ++flushes_;
}

bool FakeLine::HasPendingOutput() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Counted although the method is const, so a test can tell how often the output was asked about.
  ++pending_checks_;
  return !pending_.empty();
}

std::optional<bool> FakeLine::Get(ModemLine line) {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_[static_cast<int>(line)];
}

void FakeLine::SetDtr(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  dtr_ = on;
  // Raising DTR again does not bring the connection back.
  if (!on && drop_on_dtr_) connected_ = false;
}

void FakeLine::SetRts(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  rts_ = on;
}

void FakeLine::SetHoldOnRts(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  hold_on_rts_ = on;
}

void FakeLine::SetBacklogged(bool on) {
  std::lock_guard lock(mu_);
  backlogged_ = on;
}

bool FakeLine::OutputBacklogged() const {
  std::lock_guard lock(mu_);
  return backlogged_;
}

bool FakeLine::InputHeld() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Input counts as held only if the test asked for this and RTS is down.
  return hold_on_rts_ && !rts_;
}

void FakeLine::SetBreak(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  breaks_.push_back(on);
}

bool FakeLine::SetParams(const LineControl& params) {
  std::lock_guard<std::mutex> lock(mu_);
  params_set_.push_back(params);
  // The new setting becomes the answer of GetParams, and no value is refused.
  params_ = params;
  return true;
}

std::optional<LineControl> FakeLine::GetParams() {
  std::lock_guard<std::mutex> lock(mu_);
  return params_;
}

bool FakeLine::Connected() const {
  std::lock_guard<std::mutex> lock(mu_);
  return connected_;
}

}  // namespace polldor::platform::pc::testing
