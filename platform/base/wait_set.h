#pragma once
// The descriptors one wait watches, told to the kernel once (an epoll set) instead of at
// every wait, as poll does: an idle wait is then one system call on one descriptor.

#include <sys/epoll.h>

#include <array>
#include <cstddef>

#include "platform/base/clock.h"

namespace polldor::platform {

class WaitSet {
 public:
  static constexpr std::size_t kMostFds = 8;

  WaitSet();
  ~WaitSet();
  WaitSet(const WaitSet&) = delete;
  WaitSet& operator=(const WaitSet&) = delete;

  // Watches `fds` (readable; entries of -1 are left out) from the next Wait on. Only a
  // changed list reaches the kernel. A descriptor must stay open while it is watched.
  void Watch(const int* fds, std::size_t count);
  // Waits through `clock` at most timeout_ms (-1: forever): the number of ready descriptors,
  // 0 after the timeout, -1 on an error (EINTR: a signal).
  int Wait(Clock& clock, int timeout_ms);
  // Whether `fd` was found ready by the last Wait.
  bool Ready(int fd) const;

 private:
  void Register();

  int epoll_fd_ = -1;
  // A descriptor epoll cannot watch (a regular file, /dev/null) puts the set on poll.
  bool use_poll_ = false;
  std::array<int, kMostFds> fds_{};
  std::size_t count_ = 0;
  std::array<pollfd, kMostFds> polled_{};
  std::array<epoll_event, kMostFds> events_{};
  int ready_ = 0;
};

}  // namespace polldor::platform
