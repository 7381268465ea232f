#include "platform/dos/dos_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "platform/base/clock.h"
#include "platform/dos/dos.h"
#include "tests/support/temp_dir.h"

namespace polldor::platform {
namespace {

class DosFileTest : public test::TempDirTest {};

TEST_F(DosFileTest, OpenErrorsCarryDosNumbers) {
  dir.MakeDir("adir");
  dir.Write("locked.dat", "x");
  ::chmod(dir.File("locked.dat").c_str(), 0);
  DosFile f;
  EXPECT_EQ(f.Open("MISSING.DAT", DosFile::Access::kRead), kDosFileNotFound);
  // Only a missing last component is "file not found". A missing directory before it, or a plain
  // file used as a directory, as in LOCKED.DAT\X below, is "path not found".
  EXPECT_EQ(f.Open("NODIR\\X.DAT", DosFile::Access::kRead), kDosPathNotFound);
  EXPECT_EQ(f.Create("NODIR\\X.DAT"), kDosPathNotFound);
  EXPECT_EQ(f.Open("LOCKED.DAT\\X", DosFile::Access::kRead), kDosPathNotFound);
  EXPECT_EQ(f.Open("ADIR", DosFile::Access::kRead), kDosAccessDenied);
  if (::geteuid() != 0) {  // root reads anything
    EXPECT_EQ(f.Open("LOCKED.DAT", DosFile::Access::kRead), kDosAccessDenied);
  }
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(DosFileTest, ReadWriteSeekSizeTruncate) {
  DosFile f;
  ASSERT_EQ(f.Create("Users.Dat"), 0);
  EXPECT_TRUE(dir.Exists("Users.Dat"));  // created with the name as given
  f.Write("0123456789");
  EXPECT_EQ(f.Size(), 10);
  f.Seek(4);
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "456");
  EXPECT_EQ(f.Position(), 7);
  // The position is 7 of 10, so asking for 16 bytes yields the remaining 3.
  EXPECT_EQ(f.Read(buf, sizeof buf), 3u);  // short only at the end
  f.Truncate(5);
  EXPECT_EQ(f.Size(), 5);
  f.Close();
  EXPECT_EQ(dir.Read("Users.Dat"), "01234");

  ASSERT_EQ(f.Open("USERS.DAT", DosFile::Access::kReadWrite), 0);
  f.Seek(1);
  // Overwrites bytes 1 and 2 in place and leaves the rest, so "01234" becomes "0ab34".
  f.Write("ab");
  f.Close();
  EXPECT_EQ(dir.Read("Users.Dat"), "0ab34");
}

TEST_F(DosFileTest, FailingReadOfAnOpenFileThrowsFatalIoError) {
  dir.Write("w.dat", "x");
  DosFile f;
  ASSERT_EQ(f.Open("W.DAT", DosFile::Access::kWrite), 0);
  char c;
  try {
    (void)f.Read(&c, 1);
    FAIL() << "no error";
  } catch (const FatalIoError& e) {
    EXPECT_EQ(e.code(), kDosInvalidHandle);  // EBADF: not open for reading
  }
  f.Close();
  EXPECT_THROW(f.Write("x"), FatalIoError);
}

TEST_F(DosFileTest, LockIsExclusiveBetweenProcesses) {
  dir.Write("list.crc", "");
  DosFile f;
  ASSERT_EQ(f.Open("LIST.CRC", DosFile::Access::kReadWrite), 0);
  ASSERT_EQ(f.TryLock(), 0);
  const pid_t child = ::fork();
  // The child reports by exit code, since a failed expectation in its copy of the process would
  // not reach the parent: 2 for the open, 3 for the lock, 4 for the wrong byte. _exit keeps it
  // from going on to run the remaining tests.
  if (child == 0) {
    DosFile g;
    if (g.Open("LIST.CRC", DosFile::Access::kReadWrite) != 0) _exit(2);
    if (g.LockWithin(std::chrono::minutes(2)) != 0) _exit(3);
    // Only after the parent let go: its byte is there.
    char c = 0;
    _exit(g.ReadAt(0, &c, 1) == 1 && c == 'P' ? 0 : 4);
  }
  // The child cannot pass its lock before Unlock, however the two are scheduled.
  f.Seek(0);
  // Must come before Unlock: otherwise the child could take the lock and find the file still
  // empty.
  f.Write("P");
  f.Unlock();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Another program holds the lock and keeps it: the wait ends after its limit, or at once
// when the caller says the call has ended, with the lock violation.
TEST_F(DosFileTest, ALockHeldElsewhereIsWaitedForABoundedTime) {
  dir.Write("busy.cap", "");
  // Both objects live in one process, so the lock has to belong to the open file rather than to
  // the process for the second one to be refused.
  DosFile holder;
  ASSERT_EQ(holder.Open("BUSY.CAP", DosFile::Access::kRead), 0);
  ASSERT_EQ(holder.TryLock(), 0);
  FakeClock clock;
  // The wait runs on the clock installed here, so five seconds pass without a real pause.
  ScopedClock use(clock);
  DosFile f;
  ASSERT_EQ(f.Open("BUSY.CAP", DosFile::Access::kRead), 0);
  EXPECT_EQ(f.TryLock(), kDosLockViolation);
  const std::int64_t start = clock.MonotonicMs();
  EXPECT_EQ(f.LockWithin(std::chrono::seconds(5)), kDosLockViolation);
  EXPECT_GE(clock.MonotonicMs() - start, 5000);
  EXPECT_LT(clock.MonotonicMs() - start, 5100);

  int asked = 0;
  const std::int64_t again = clock.MonotonicMs();
  // The callback says no twice and yes the third time, and must not be asked again after that.
  EXPECT_EQ(f.LockWithin(std::chrono::seconds(5), [&] { return ++asked >= 3; }), kDosLockViolation);
  EXPECT_EQ(asked, 3);
  EXPECT_LT(clock.MonotonicMs() - again, 100) << "the end of the call ends the wait";

  holder.Unlock();
  EXPECT_EQ(f.LockWithin(std::chrono::seconds(5)), 0);
}

// A node on another machine shows up here as an fcntl lock only (the server's), a door of an
// earlier release on this machine as a flock only: the lock is refused to either.
TEST_F(DosFileTest, TheLockIsRefusedWhileAnotherProgramHoldsAnFcntlLockOrAFlock) {
  dir.Write("shared.cap", "");
  const struct {
    const char* what;
    std::function<bool(int)> take;
  } holders[] = {
      {"flock", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }},
      {"fcntl lock of the open file",
       [](int fd) {
         struct flock lock {};
         lock.l_type = F_WRLCK;
         return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
       }},
      {"fcntl lock of a process",
       [](int fd) {
         struct flock lock {};
         lock.l_type = F_WRLCK;
         return ::fcntl(fd, F_SETLK, &lock) == 0;
       }},
  };
  for (const auto& holder : holders) {
    SCOPED_TRACE(holder.what);
    const int fd = ::open(dir.File("shared.cap").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(holder.take(fd));
    DosFile f;
    ASSERT_EQ(f.OpenAppend("SHARED.CAP"), 0);
    EXPECT_EQ(f.TryLock(), kDosLockViolation);
    ::close(fd);
    EXPECT_EQ(f.TryLock(), 0);
  }
}

TEST_F(DosFileTest, CreateNewRefusesATakenName) {
  DosFile a, b;
  ASSERT_EQ(a.CreateNew("NEW.CRC"), 0);
  a.Write("first");
  // The name differs only in case and still counts as taken.
  EXPECT_EQ(b.CreateNew("new.crc"), kDosFileExists);
  EXPECT_FALSE(b.IsOpen());
  a.Close();
  EXPECT_EQ(dir.Read("NEW.CRC"), "first") << "never truncated";
}

TEST_F(DosFileTest, AppendAddsAtTheEndWhateverThePosition) {
  DosFile a, b;
  ASSERT_EQ(a.OpenAppend("LOG.TXT"), 0);  // created
  ASSERT_EQ(b.OpenAppend("LOG.TXT"), 0);
  a.Write("one\r\n");
  b.Write("two\r\n");
  a.Seek(0);
  a.Write("three\r\n");
  char head[3] = {};
  // "one\r\n" takes 5 bytes, so offset 5 is where the other writer's line begins.
  EXPECT_EQ(a.ReadAt(5, head, sizeof head), 3u);
  EXPECT_EQ(std::string(head, 3), "two");
  a.Close();
  b.Close();
  EXPECT_EQ(dir.Read("LOG.TXT"), "one\r\ntwo\r\nthree\r\n");
  dir.MakeDir("adir");
  EXPECT_EQ(a.OpenAppend("ADIR"), kDosAccessDenied);
  EXPECT_EQ(a.OpenAppend("NODIR\\LOG.TXT"), kDosPathNotFound);
}

}  // namespace
}  // namespace polldor::platform
