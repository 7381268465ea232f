// An idle door's wait for an event in nanoseconds (Google Benchmark): what the kernel does for
// one wait on the door's descriptors (keyboard, the machine's wake, the hang-up pipe) when
// nothing is ready, asked with poll as the wait did, and through the epoll set it uses now.
// A timeout of 0, so the figures are the call's own cost, not the sleep.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>

#include "platform/base/clock.h"
#include "platform/base/wait_set.h"

namespace {

struct DoorDescriptors {
  DoorDescriptors() {
    fds[0] = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    fds[1] = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (::pipe2(pipe, O_CLOEXEC) == 0) fds[2] = pipe[0];
  }
  ~DoorDescriptors() {
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(pipe[0]);
    ::close(pipe[1]);
  }
  std::array<int, 3> fds{-1, -1, -1};
  int pipe[2] = {-1, -1};
};

void BM_IdleWaitWithPoll(benchmark::State& state) {
  DoorDescriptors d;
  polldor::platform::SystemClock clock;
  std::array<pollfd, 3> p{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < p.size(); ++i)
      p[i] = pollfd{d.fds[i], POLLIN, 0};
    benchmark::DoNotOptimize(clock.Poll(p.data(), p.size(), 0));
  }
}
BENCHMARK(BM_IdleWaitWithPoll);

void BM_IdleWaitWithWaitSet(benchmark::State& state) {
  DoorDescriptors d;
  polldor::platform::SystemClock clock;
  polldor::platform::WaitSet set;
  for (auto _ : state) {
    set.Watch(d.fds.data(), d.fds.size());
    benchmark::DoNotOptimize(set.Wait(clock, 0));
  }
}
BENCHMARK(BM_IdleWaitWithWaitSet);

}  // namespace

BENCHMARK_MAIN();
