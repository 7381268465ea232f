/*
 * Starts a shell through SpawnAndWait while this process ignores SIGPIPE, and reads from a
 * temporary file the ignored-signal mask that the shell found for itself in /proc.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process/run_program.h"

namespace polldor::platform {
namespace {

// The door ignores SIGPIPE; a program it runs must not inherit that.
TEST(SpawnAndWait, ProgramStartsWithDefaultSignalHandling) {
  const std::string out = ::testing::TempDir() + "sigign_" + std::to_string(::getpid());
  auto* previous = std::signal(SIGPIPE, SIG_IGN);
  const ProgramStatus status =
      SpawnAndWait({"/bin/sh", "-c", "grep SigIgn /proc/$$/status > " + out});
  // Restored before the assertions, because a failing ASSERT leaves the test at once.
  std::signal(SIGPIPE, previous);
  ASSERT_EQ(status.error, 0);
  std::ifstream in(out);
  std::string label, mask;
  in >> label >> mask;
  ASSERT_EQ(label, "SigIgn:");
  const unsigned long long ignored = std::stoull(mask, nullptr, 16);
  // Signal n is bit n-1, so SIGPIPE, 13 on Linux, is 0x1000.
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << mask;
  std::remove(out.c_str());
}

}  // namespace
}  // namespace polldor::platform
