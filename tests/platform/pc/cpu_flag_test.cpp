#include "platform/pc/cpu_flag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace polldor::platform::pc {
namespace {

using namespace std::chrono_literals;

TEST(CpuFlagTest, TheFlagAndTheBusAreHeldApart) {
  CpuFlag cpu;
  cpu.Take();
  std::thread other([&] {
    // The bus is free while the flag is taken, and the flag stays taken.
    cpu.TakeBus();
    EXPECT_TRUE(CpuFlag::BusHeldHere());
    EXPECT_FALSE(cpu.TryTake());
    cpu.ReleaseBoth();
    EXPECT_FALSE(CpuFlag::BusHeldHere());
  });
  other.join();
  EXPECT_TRUE(CpuFlag::HeldHere());
  EXPECT_FALSE(CpuFlag::BusHeldHere());
  cpu.ReleaseBoth();
  EXPECT_FALSE(CpuFlag::HeldHere());
  std::thread after([&] {
    EXPECT_TRUE(cpu.TryTake());
    cpu.Release();
  });
  after.join();
}

TEST(CpuFlagTest, ReleasingTheFlagLeavesAnotherThreadsBus) {
  CpuFlag cpu;
  cpu.TakeBus();
  std::atomic<bool> flag_released{false};
  std::atomic<bool> bus_taken{false};
  std::thread flag_holder([&] {
    cpu.Take();
    cpu.ReleaseBoth();
    flag_released = true;
  });
  flag_holder.join();
  std::thread waiter([&] {
    cpu.TakeBus();
    bus_taken = true;
    cpu.ReleaseBus();
  });
  // The waiter sleeps on the bus this thread still holds.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(flag_released);
  EXPECT_FALSE(bus_taken);
  cpu.ReleaseBus();
  waiter.join();
  EXPECT_TRUE(bus_taken);
}

TEST(CpuFlagTest, HandlersAndFeedersExcludeEachOtherOnTheBus) {
  // As on the machine: some threads take the flag and then the bus and give both up at once,
  // others take the bus alone. The count kept under the bus loses nothing.
  CpuFlag cpu;
  constexpr int kRounds = 20000;
  long count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (t % 2 == 0) {
          cpu.Take();
          cpu.TakeBus();
          ++count;
          cpu.ReleaseBoth();
        } else {
          cpu.TakeBus();
          ++count;
          cpu.ReleaseBus();
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(count, 4L * kRounds);
}

}  // namespace
}  // namespace polldor::platform::pc
