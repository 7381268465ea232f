/*
 * Exercises a set of descriptors that is filled by Watch, waited on with a clock and a timeout in
 * milliseconds, and then asked which descriptors are ready. The tests signal eventfds to make them
 * readable and drain them to make them quiet again, so they decide what each wait finds. The
 * parameterised tests run once for each kind of clock, and a separate one pins how far a wait
 * moves the fake clock.
 */
#include "platform/base/wait_set.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace polldor::platform {
namespace {

// Owns an eventfd: Signal adds 1 to its counter, which makes it readable, and Drain reads the
// counter back to 0. It is nonblocking so that a Drain with nothing signalled fails the assertion
// instead of hanging.
struct EventFd {
  EventFd() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~EventFd() { ::close(fd); }
  void Signal() const {
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  void Drain() const {
    std::uint64_t n = 0;
    ASSERT_EQ(::read(fd, &n, sizeof n), static_cast<ssize_t>(sizeof n));
  }
  int fd;
};

// Both clocks: the system's waits on the set itself, a fake one through its Poll.
class WaitSetTest : public ::testing::TestWithParam<bool> {
 protected:
  Clock& clock() { return GetParam() ? static_cast<Clock&>(fake_) : system_; }
  SystemClock system_;
  FakeClock fake_;
};

TEST_P(WaitSetTest, TellsWhichDescriptorIsReadyAndTimesOutWhenNoneIs) {
  EventFd a, b;
  WaitSet set;
  // The -1 stands for no descriptor: it may neither be counted nor reported as ready.
  const int fds[] = {a.fd, -1, b.fd};
  set.Watch(fds, 3);
  EXPECT_EQ(set.Wait(clock(), 10), 0);
  EXPECT_FALSE(set.Ready(a.fd));

  b.Signal();
  EXPECT_EQ(set.Wait(clock(), 5000), 1);
  EXPECT_TRUE(set.Ready(b.fd));
  EXPECT_FALSE(set.Ready(a.fd));
  EXPECT_FALSE(set.Ready(-1));
  // Level-triggered, as poll: still ready until drained.
  EXPECT_EQ(set.Wait(clock(), 5000), 1);
  b.Drain();
  EXPECT_EQ(set.Wait(clock(), 10), 0);
  EXPECT_FALSE(set.Ready(b.fd));
}

TEST_P(WaitSetTest, AChangedListWatchesWhatItNamesAndNothingElse) {
  EventFd a, b;
  WaitSet set;
  const int first[] = {a.fd, b.fd};
  set.Watch(first, 2);
  EXPECT_EQ(set.Wait(clock(), 10), 0);

  const int second[] = {b.fd};
  set.Watch(second, 1);
  a.Signal();
  EXPECT_EQ(set.Wait(clock(), 10), 0);  // a is no longer watched
  b.Signal();
  EXPECT_EQ(set.Wait(clock(), 5000), 1);
  EXPECT_TRUE(set.Ready(b.fd));

  // Neither eventfd was drained, and a was signalled while unwatched, so going back to the first
  // list finds 2 ready.
  set.Watch(first, 2);
  EXPECT_EQ(set.Wait(clock(), 5000), 2);
  EXPECT_TRUE(set.Ready(a.fd));
  EXPECT_TRUE(set.Ready(b.fd));
}

// A key file is a regular file, which epoll refuses: the set waits as poll does, and the
// file is always ready.
TEST_P(WaitSetTest, ARegularFileAmongTheDescriptorsIsAlwaysReady) {
  // mkstemp writes the final name over the X's, so this must be a writable array.
  char path[] = "/tmp/polldor-wait-set-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  ::unlink(path);
  EventFd a;
  WaitSet set;
  const int fds[] = {a.fd, file};
  set.Watch(fds, 2);
  EXPECT_EQ(set.Wait(clock(), 5000), 1);
  EXPECT_TRUE(set.Ready(file));
  EXPECT_FALSE(set.Ready(a.fd));
  a.Signal();
  EXPECT_EQ(set.Wait(clock(), 5000), 2);
  EXPECT_TRUE(set.Ready(a.fd));

  // Back on the set once the file is left out.
  const int only[] = {a.fd};
  set.Watch(only, 1);
  // The earlier signal is still pending and would end the next wait at once.
  a.Drain();
  EXPECT_EQ(set.Wait(clock(), 10), 0);
  a.Signal();
  EXPECT_EQ(set.Wait(clock(), 5000), 1);
  EXPECT_TRUE(set.Ready(a.fd));
  ::close(file);
}

TEST(WaitSetFakeClockTest, AWaitThatFindsNothingMovesTheFakeClockByItsTimeout) {
  FakeClock fake;
  EventFd a;
  WaitSet set;
  const int fds[] = {a.fd};
  set.Watch(fds, 1);
  const std::int64_t before = fake.MonotonicMs();
  EXPECT_EQ(set.Wait(fake, 750), 0);
  EXPECT_EQ(fake.MonotonicMs() - before, 750);
  a.Signal();
  EXPECT_EQ(set.Wait(fake, 750), 1);
  // A descriptor that is already ready costs no fake time, so the total stays at 750.
  EXPECT_EQ(fake.MonotonicMs() - before, 750);
}

INSTANTIATE_TEST_SUITE_P(Clocks, WaitSetTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Fake" : "System";
                         });

}  // namespace
}  // namespace polldor::platform
