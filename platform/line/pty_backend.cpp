#include "platform/line/pty_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/signals.h"
#include "platform/line/tty_modes.h"

namespace polldor::platform {
namespace {

// How often a waiting line looks for a slave that has opened.
constexpr long kWaitCheckNs = 100L * 1000 * 1000;

// How often closing looks whether the caller has read everything.
constexpr int kLingerSliceMs = 25;
// A write reaches the slave's queue a moment later, through the kernel's buffers: the queue
// must be seen empty this many times in a row, a slice apart, before it counts as read.
constexpr int kEmptySamples = 3;

std::string Fail(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Bytes the slave side holds that its reader has not read; -1 when that cannot be seen. The
// master cannot tell (its output count is always 0 on Linux), so a slave descriptor of our
// own asks, and is closed at once: held open, it would hide the caller's hang-up.
int UnreadBySlave(int master, const std::string& slave_name) {
  int slave = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return -1;
  int unread = 0;
  if (::ioctl(slave, FIONREAD, &unread) != 0) unread = -1;
  ::close(slave);
  return unread;
}

}  // namespace

std::unique_ptr<PtyBackend> PtyBackend::Open(bool telnet, std::string* error) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0) {
    if (error) *error = Fail("posix_openpt");
    return nullptr;
  }
  char name[PATH_MAX] = {};
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    if (error) *error = Fail("pseudo-terminal");
    ::close(master);
    return nullptr;
  }
  // Opening and closing the slave once puts the master in its "no slave" state, which a
  // fresh master does not show; the slave's raw mode is set on the way and stays with the
  // pseudo-terminal for whoever opens it next.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave < 0 || ::tcgetattr(slave, &t) != 0) {
    if (error) *error = Fail("pseudo-terminal slave");
    if (slave >= 0) ::close(slave);
    ::close(master);
    return nullptr;
  }
  MakeRaw(t);
  const bool raw_ok = ::tcsetattr(slave, TCSANOW, &t) == 0;
  ::close(slave);
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = timer;
  if (!raw_ok || epoll < 0 || timer < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, timer, &ev) != 0) {
    if (error) *error = Fail("pseudo-terminal set-up");
    if (epoll >= 0) ::close(epoll);
    if (timer >= 0) ::close(timer);
    ::close(master);
    return nullptr;
  }
  auto line = std::unique_ptr<PtyBackend>(new PtyBackend(master, epoll, timer, name, telnet));
  line->SetDiscardOutput(true);
  line->Enter(State::kWaiting);
  return line;
}

PtyBackend::PtyBackend(int master, int epoll, int timer, std::string slave_name, bool telnet)
    : StreamBackend(Descriptors{.in = master, .out = master}, telnet),
      epoll_(epoll),
      timer_(timer),
      slave_name_(std::move(slave_name)) {}

PtyBackend::~PtyBackend() {
  DrainAtEnd();
  LetCallerRead();
  ::close(epoll_);
  ::close(timer_);
}

int PtyBackend::PollFd() const {
  return state_.load() == State::kGone ? -1 : epoll_;
}

bool PtyBackend::Connected() const {
  return state_.load() == State::kConnected;
}

void PtyBackend::Enter(State next) {
  itimerspec spec{};
  if (next == State::kWaiting) {
    spec.it_interval.tv_nsec = kWaitCheckNs;
    spec.it_value.tv_nsec = kWaitCheckNs;
  }
  ::timerfd_settime(timer_, 0, &spec, nullptr);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = InFd();
  if (next == State::kConnected) {
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, InFd(), &ev);
  } else {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, InFd(), &ev);
  }
  SetDiscardOutput(next != State::kConnected);
  if (next == State::kGone) MarkLost();
  state_.store(next);
}

void PtyBackend::Refresh() {
  std::uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t n = ::read(timer_, &expirations, sizeof expirations);
  if (state_.load() == State::kGone) return;
  pollfd pfd{InFd(), POLLIN, 0};
  if (::poll(&pfd, 1, 0) < 0) return;
  // Data waiting means a slave was there even if it has closed again since.
  const bool slave_open = (pfd.revents & POLLIN) != 0 || (pfd.revents & POLLHUP) == 0;
  if (state_.load() == State::kWaiting && slave_open) Enter(State::kConnected);
  if (state_.load() == State::kConnected && !slave_open) Enter(State::kGone);
}

void PtyBackend::LetCallerRead() {
  // A signal that ends the door counts as a lost carrier: nobody waits for the caller then.
  if (state_.load() != State::kConnected || HangupSignalled()) return;
  Clock& clock = TheClock();
  const std::int64_t deadline = clock.MonotonicMs() + kLingerMs;
  int empty = 0;
  for (;;) {
    pollfd master{InFd(), POLLIN, 0};
    if (::poll(&master, 1, 0) < 0 || (master.revents & (POLLHUP | POLLERR)) != 0) return;
    const int unread = UnreadBySlave(InFd(), slave_name_);
    if (unread < 0) return;
    empty = unread == 0 ? empty + 1 : 0;
    if (empty >= kEmptySamples) return;
    const std::int64_t left = deadline - clock.MonotonicMs();
    if (left <= 0) return;
    pollfd hangup{HangupFd(), POLLIN, 0};
    clock.Poll(&hangup, HangupFd() >= 0 ? 1 : 0,
               static_cast<int>(std::min<std::int64_t>(left, kLingerSliceMs)));
    if (HangupSignalled()) return;
  }
}

long PtyBackend::Read(std::uint8_t* buffer, std::size_t size) {
  std::lock_guard lock(state_mu_);
  Refresh();
  switch (state_.load()) {
    case State::kWaiting:
      return 0;
    case State::kGone:
      return -1;
    case State::kConnected:
      break;
  }
  const long n = StreamBackend::Read(buffer, size);
  if (n < 0) Enter(State::kGone);  // EIO: the last slave closed
  return n;
}

std::optional<bool> PtyBackend::Get(ModemLine line) {
  if (line != ModemLine::kDcd) return std::nullopt;
  std::lock_guard lock(state_mu_);
  Refresh();
  return state_.load() == State::kConnected;
}

}  // namespace polldor::platform
