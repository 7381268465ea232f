#pragma once
// The caller's end of a connection to the door, for whole-program tests: a socket, or the
// master side of a telnet client's terminal. Reads with time limits, never blocking for good.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace polldor::test {

using SteadyClock = std::chrono::steady_clock;

// The caller's end of the line: a socket, or the master side of a telnet client's terminal.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  ~Caller() { Hangup(); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  // Reads until `text` has arrived; false when the line closed or `ms` passed first.
  bool WaitFor(const std::string& text, int ms = 10000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (seen.find(text) == std::string::npos) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }
  // Reads until the door closes the line; false when `ms` passed first.
  bool WaitClose(int ms = 10000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (ReadSome(deadline)) {
    }
    return closed_;
  }
  // Reads whatever comes within `ms`.
  void Drain(int ms) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (ReadSome(deadline)) {
    }
  }
  // Writes everything, waiting for room as long as the door reads (`ms` at most).
  bool Send(const std::string& bytes, int ms = 10000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return true;
  }
  void Hangup() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool closed() const { return closed_; }
  int fd() const { return fd_; }
  std::string seen;

 private:
  bool ReadSome(SteadyClock::time_point deadline) {
    if (fd_ < 0) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) {
      // A pty master reads EIO once the client has gone: the same end of the call.
      closed_ = true;
      return false;
    }
    seen.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  bool closed_ = false;
};

}  // namespace polldor::test
