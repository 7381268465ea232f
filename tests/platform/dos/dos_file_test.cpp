#include "platform/dos/dos_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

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
  EXPECT_EQ(f.Read(buf, sizeof buf), 3u);  // short only at the end
  f.Truncate(5);
  EXPECT_EQ(f.Size(), 5);
  f.Close();
  EXPECT_EQ(dir.Read("Users.Dat"), "01234");

  ASSERT_EQ(f.Open("USERS.DAT", DosFile::Access::kReadWrite), 0);
  f.Seek(1);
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
  ASSERT_EQ(f.Lock(), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    DosFile g;
    if (g.Open("LIST.CRC", DosFile::Access::kReadWrite) != 0) _exit(2);
    if (g.Lock() != 0) _exit(3);
    // Only after the parent let go: its byte is there.
    g.Seek(0);
    char c = 0;
    _exit(g.Read(&c, 1) == 1 && c == 'P' ? 0 : 4);
  }
  // The child cannot pass Lock before Unlock, however the two are scheduled.
  f.Seek(0);
  f.Write("P");
  f.Unlock();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace polldor::platform
