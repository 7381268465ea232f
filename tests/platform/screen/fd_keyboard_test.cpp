#include "platform/screen/fd_keyboard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/screen/key_words.h"
#include "tests/support/temp_dir.h"

namespace polldor::platform {
namespace {

std::vector<std::uint16_t> Drain(Keyboard& kb) {
  std::vector<std::uint16_t> out;
  while (auto k = kb.ReadKeyWord())
    out.push_back(*k);
  return out;
}

void Put(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(FdKeyboardTest, FileIsReadToItsEndAndThenStops) {
  FakeClock clock;
  ScopedClock scoped(clock);
  test::TempDir dir;
  dir.Write("keys", "y\r\x1b[1;3Q\x1b");
  std::string error;
  auto kb = FdKeyboard::Open(dir.File("keys"), &error);
  ASSERT_TRUE(kb) << error;
  EXPECT_NE(kb->WaitFd(), -1);
  // The Escape at the very end needs no waiting: nothing can follow it.
  EXPECT_EQ(Drain(*kb),
            (std::vector<std::uint16_t>{0x0079, keys::kEnter, keys::kAltF2, keys::kEscape}));
  EXPECT_TRUE(kb->AtEnd());
  EXPECT_EQ(kb->WaitFd(), -1);
  EXPECT_EQ(kb->PendingTimeoutMs(), -1);
}

TEST(FdKeyboardTest, MissingFileIsReported) {
  std::string error;
  EXPECT_FALSE(FdKeyboard::Open("/nonexistent/keys", &error));
  EXPECT_FALSE(error.empty());
  test::TempDir dir;
  EXPECT_FALSE(FdKeyboard::Open(dir.path(), &error));
}

TEST(FdKeyboardTest, FifoWaitsForItsWriterThenEndsWhenItCloses) {
  FakeClock clock;
  ScopedClock scoped(clock);
  test::TempDir dir;
  const std::string path = dir.File("keys.fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::string error;
  auto kb = FdKeyboard::Open(path, &error);
  ASSERT_TRUE(kb) << error;
  // No writer yet: nothing to read, but not the end either.
  EXPECT_EQ(Drain(*kb), std::vector<std::uint16_t>{});
  EXPECT_FALSE(kb->AtEnd());
  ASSERT_NE(kb->WaitFd(), -1);

  const int w = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(w, 0);
  Put(w, "a\x1b");
  EXPECT_EQ(Drain(*kb), std::vector<std::uint16_t>{0x0061});
  // The Escape waits to be told apart from a sequence.
  EXPECT_GT(kb->PendingTimeoutMs(), 0);
  EXPECT_LE(kb->PendingTimeoutMs(), KeyDecoder::kSequenceGapMs);
  clock.AdvanceMs(KeyDecoder::kSequenceGapMs);
  EXPECT_EQ(kb->PendingTimeoutMs(), 0);
  EXPECT_EQ(Drain(*kb), std::vector<std::uint16_t>{keys::kEscape});
  // A sequence written in pieces inside the gap is one key.
  Put(w, "\x1b");
  EXPECT_EQ(Drain(*kb), std::vector<std::uint16_t>{});
  clock.AdvanceMs(10);
  Put(w, "[18~");
  EXPECT_EQ(Drain(*kb), std::vector<std::uint16_t>{keys::kF7});

  Put(w, "z");
  ::close(w);
  EXPECT_EQ(Drain(*kb), std::vector<std::uint16_t>{0x007A});
  EXPECT_TRUE(kb->AtEnd());
  EXPECT_EQ(kb->WaitFd(), -1);
}

TEST(FdKeyboardTest, KeysReadAheadAreAnnouncedAsWaiting) {
  // Several keys arrive in one read; the ones not yet taken must not be left behind a
  // wait on a descriptor that stays quiet.
  FakeClock clock;
  ScopedClock scoped(clock);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  FdKeyboard kb(p[0], FdKeyboard::Source::kFifo, true);
  Put(p[1], "abc");
  EXPECT_EQ(kb.ReadKeyWord(), 0x0061);
  EXPECT_EQ(kb.PendingTimeoutMs(), 0);
  EXPECT_EQ(Drain(kb), (std::vector<std::uint16_t>{0x0062, 0x0063}));
  EXPECT_EQ(kb.PendingTimeoutMs(), -1);
  ::close(p[1]);
}

}  // namespace
}  // namespace polldor::platform
