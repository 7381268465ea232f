/*
 * Keeps a few descriptors registered with epoll, and puts the whole set on poll when epoll is
 * unavailable or refuses one. Wait leaves its result in the array of the method in use, and Ready
 * reads it there, so after a changed list a new Wait must come before Ready is asked.
 */
#include "platform/base/wait_set.h"
#include "platform/base/hot.h"

#include <unistd.h>

#include <algorithm>

namespace polldor::platform {

WaitSet::WaitSet() : epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)) {
  use_poll_ = epoll_fd_ < 0;
}

WaitSet::~WaitSet() {
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

POLLDOR_HOT void WaitSet::Watch(const int* fds, std::size_t count) {
  std::array<int, kMostFds> wanted{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < count && n < kMostFds; ++i) {
    if (fds[i] >= 0) wanted[n++] = fds[i];
  }
  // Order counts: the same descriptors in another order are registered anew.
  if (n == count_ && std::equal(wanted.begin(), wanted.begin() + n, fds_.begin())) return;
  if (epoll_fd_ >= 0) {
    for (std::size_t i = 0; i < count_; ++i)
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fds_[i], nullptr);
  }
  fds_ = wanted;
  count_ = n;
  // Each new list tries epoll again, so one refused descriptor does not keep later lists on poll.
  use_poll_ = epoll_fd_ < 0;
  Register();
}

void WaitSet::Register() {
  for (std::size_t i = 0; i < count_ && !use_poll_; ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fds_[i];
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fds_[i], &ev) != 0) use_poll_ = true;
  }
  // Takes out those added before the refusal; deleting one that was never added merely fails.
  if (use_poll_ && epoll_fd_ >= 0) {
    for (std::size_t i = 0; i < count_; ++i)
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fds_[i], nullptr);
  }
}

POLLDOR_HOT int WaitSet::Wait(Clock& clock, int timeout_ms) {
  // Cleared first, so after a timeout or an error Ready finds nothing.
  ready_ = 0;
  int ready = 0;
  if (use_poll_) {
    for (std::size_t i = 0; i < count_; ++i)
      polled_[i] = pollfd{fds_[i], POLLIN, 0};
    ready = clock.Poll(polled_.data(), count_, timeout_ms);
  } else {
    ready = clock.PollSet(epoll_fd_, events_.data(), static_cast<int>(kMostFds), timeout_ms);
  }
  if (ready > 0) ready_ = ready;
  return ready;
}

bool WaitSet::Ready(int fd) const {
  if (fd < 0) return false;
  if (use_poll_) {
    for (std::size_t i = 0; i < count_; ++i) {
      // Any event counts, a hang-up or error too, so the reader gets to see it.
      if (polled_[i].fd == fd) return ready_ > 0 && polled_[i].revents != 0;
    }
    return false;
  }
  for (int i = 0; i < ready_; ++i) {
    if (events_[static_cast<std::size_t>(i)].data.fd == fd) return true;
  }
  return false;
}

}  // namespace polldor::platform
