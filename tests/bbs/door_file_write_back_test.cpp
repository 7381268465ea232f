#include "bbs/door_file_write_back.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "bbs/door_file_reader.h"
#include "bbs/drop_file_reader.h"
#include "platform/dos/dos.h"
#include "tests/bbs/door_file_fixture.h"
#include "tests/bbs/drop_file_fixture.h"
#include "tests/support/captured_console.h"

namespace polldor::bbs {
namespace {

class DoorFileWriteBackTest : public test::TempDirTest {
 protected:
  void Load(const std::vector<std::string>& lines, const char* name = "SFDOORS.DAT") {
    dir.Write(name, DosText(lines));
    ASSERT_EQ(DoorFileReader(info, name), 0);
    console.clear();
  }
  struct stat Stat(const char* name) {
    struct stat st {};
    EXPECT_EQ(::lstat(dir.File(name).c_str(), &st), 0);
    return st;
  }
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.path().c_str());
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  void Age(const char* name) {
    const timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(name).c_str(), old, 0), 0);
  }

  // Runs `body` in a child process as an ordinary user: nobody when the tests run as root,
  // who may write anything. Gives the child's exit code.
  static uid_t CallerUid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
  int AsCaller(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
           ::setresuid(65534, 65534, 65534) != 0)) {
        _exit(120);
      }
      try {
        _exit(body());
      } catch (const platform::FatalIoError& e) {
        _exit(e.code());
      } catch (...) {
        _exit(121);
      }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A door file in the directory `node`, owned by the caller with the modes given.
  void NodeDoorFile(mode_t file_mode, mode_t dir_mode) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.MakeDir("node");
    dir.Write("node/SFDOORS.DAT", DosText(DoorLines33()));
    ASSERT_EQ(::chown(dir.File("node/SFDOORS.DAT").c_str(), CallerUid(), static_cast<gid_t>(-1)),
              0);
    ASSERT_EQ(::chmod(dir.File("node/SFDOORS.DAT").c_str(), file_mode), 0);
    ASSERT_EQ(::chmod(dir.File("node").c_str(), dir_mode), 0);
    restore_node_ = true;
  }
  // What the door does at exit with a security level changed to 99; 0 or the I/O error.
  int WriteBackAsCaller() {
    return AsCaller([] {
      DoorInfo caller;
      if (DoorFileReader(caller, "node/SFDOORS.DAT") != 0) return 122;
      caller.securityLevel = 99;
      DoorFileWriteBack(caller);
      return 0;
    });
  }
  void TearDown() override {
    if (restore_node_) ::chmod(dir.File("node").c_str(), 0755);
  }

  DoorInfo info;
  test::CapturedConsole console;

 private:
  bool restore_node_ = false;
};

TEST_F(DoorFileWriteBackTest, AnUnchangedRecordLeavesTheFileUntouched) {
  Load(DoorLines33());
  Age("SFDOORS.DAT");
  const struct stat before = Stat("SFDOORS.DAT");
  info.securityLevel = 99;
  info.securityLevel = 50;  // set back
  DoorFileWriteBack(info);
  const struct stat after = Stat("SFDOORS.DAT");
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(console.text(), "");
}

TEST_F(DoorFileWriteBackTest, ARecordNeverLoadedIsNeverWritten) {
  dir.Write("SFDOORS.DAT", DosText(DoorLines33()));
  info.doorFilePath = std::string_view(dir.File("SFDOORS.DAT"));
  info.formatMark = '2';
  info.securityLevel = 1000;  // savedCrc 0, as in local mode
  DoorFileWriteBack(info);
  EXPECT_EQ(dir.Read("SFDOORS.DAT"), DosText(DoorLines33()));
  EXPECT_EQ(console.text(), "");
}

TEST_F(DoorFileWriteBackTest, ChangedFieldsGoToTheirLinesAndTheRestStaysAsRead) {
  auto lines = DoorLines33();
  lines[8] = std::string(45, '9');  // line 9: 45 characters
  lines[9] = "True";
  lines[30] = "12345678901234567890";  // line 31: 20 characters
  Load(lines);
  info.baudRate = 2400;
  info.ansi = false;
  info.securityLevel = -5;
  info.uploads = 13;
  info.downloads = 99;  // not written back
  info.timeAllowed = 45;
  info.extraSeconds = -600;
  info.uploadK = 1234;
  info.downloadK = 4321;  // not written back
  DoorFileWriteBack(info);
  EXPECT_EQ(console.text(), "\xFE Saving " + info.doorFilePath.str() + "\n");

  auto expected = DoorLines33();
  expected[4] = "2400";
  expected[8] = std::string(40, '9');
  expected[9] = "FALSE";
  expected[10] = "-5";
  expected[11] = "13";
  expected[13] = "45";
  expected[15] = "-600";
  expected[28] = "1234";
  expected[30] = "12345678901234";
  EXPECT_EQ(test::DosLines(dir.Read("SFDOORS.DAT")), expected);
  EXPECT_EQ(info.savedCrc, 0u);

  // savedCrc is 0 now: a second call does nothing.
  info.securityLevel = 7;
  DoorFileWriteBack(info);
  EXPECT_EQ(test::DosLines(dir.Read("SFDOORS.DAT")), expected);
}

TEST_F(DoorFileWriteBackTest, TheFormatMarkSetsTheNumberOfLinesWritten) {
  dir.Write("SFUSERS.DAT", UserFile(8));
  struct Row {
    std::size_t lines_in;
    std::size_t lines_out;
  };
  for (const Row row : {Row{28, 28}, Row{32, 32}, Row{40, 33}}) {
    auto lines = DoorLines33();
    lines.resize(row.lines_in, "extra");
    Load(lines);
    info.securityLevel = 77;
    DoorFileWriteBack(info);
    auto out = test::DosLines(dir.Read("SFDOORS.DAT"));
    ASSERT_EQ(out.size(), row.lines_out) << row.lines_in;
    EXPECT_EQ(out[10], "77");
    lines.resize(row.lines_out);
    lines[10] = "77";
    EXPECT_EQ(out, lines) << row.lines_in;  // with 28: lines 29, 31 and 33 are not added
  }
}

TEST_F(DoorFileWriteBackTest, LinesMissingAtTheEndReadAsEmpty) {
  Load(DoorLines33());
  dir.Write("SFDOORS.DAT", DosText(FirstLines(20)));  // the BBS cut the file meanwhile
  info.securityLevel = 51;
  DoorFileWriteBack(info);
  auto out = test::DosLines(dir.Read("SFDOORS.DAT"));
  ASSERT_EQ(out.size(), 33u);
  EXPECT_EQ(out[21], "");
  EXPECT_EQ(out[28], "100");  // uploadK still goes to its line
}

TEST_F(DoorFileWriteBackTest, ReplacesTheFileWholeKeepingItsPermissions) {
  Load(DoorLines33(), "sfdoors.dat");
  ASSERT_EQ(::chmod(dir.File("sfdoors.dat").c_str(), 0640), 0);
  const struct stat before = Stat("sfdoors.dat");
  info.securityLevel = 60;
  DoorFileWriteBack(info);
  const struct stat after = Stat("sfdoors.dat");
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"sfdoors.dat"}));  // no temporary left
  EXPECT_EQ(test::DosLines(dir.Read("sfdoors.dat"))[10], "60");
}

TEST_F(DoorFileWriteBackTest, ALinkedDoorFileIsReplacedBehindTheLink) {
  dir.MakeDir("bbs");
  dir.Write("bbs/SFDOORS.DAT", DosText(DoorLines33()));
  ASSERT_EQ(::symlink("bbs/SFDOORS.DAT", dir.File("SFDOORS.DAT").c_str()), 0);
  ASSERT_EQ(DoorFileReader(info, "SFDOORS.DAT"), 0);
  info.uploads = 8;
  DoorFileWriteBack(info);
  EXPECT_TRUE(S_ISLNK(Stat("SFDOORS.DAT").st_mode));
  EXPECT_EQ(test::DosLines(dir.Read("bbs/SFDOORS.DAT"))[11], "8");
}

TEST_F(DoorFileWriteBackTest, ADoorFileGoneAtExitIsSkippedSilently) {
  Load(DoorLines33());
  ASSERT_EQ(::unlink(dir.File("SFDOORS.DAT").c_str()), 0);
  info.securityLevel = 1;
  DoorFileWriteBack(info);
  EXPECT_FALSE(dir.Exists("SFDOORS.DAT"));
  EXPECT_EQ(console.text(), "");
}

TEST_F(DoorFileWriteBackTest, AFailedReplaceIsFatalAndLeavesTheOldFile) {
  // The temporary file beside a name this long cannot be made, root or not.
  const std::string target(250, 'T');
  dir.Write(target, DosText(DoorLines33()));
  ASSERT_EQ(::symlink(target.c_str(), dir.File("SFDOORS.DAT").c_str()), 0);
  ASSERT_EQ(DoorFileReader(info, "SFDOORS.DAT"), 0);
  info.securityLevel = 61;
  try {
    DoorFileWriteBack(info);
    FAIL() << "no error";
  } catch (const platform::FatalIoError& e) {
    EXPECT_EQ(e.code(), platform::kDosPathNotFound);  // ENAMETOOLONG
  }
  EXPECT_EQ(dir.Read(target), DosText(DoorLines33()));
  EXPECT_EQ(Entries().size(), 2u);  // nothing left behind
}

// Boards often let the door write its door file but not the node directory: the file is
// rewritten in place, and the changes are not lost.
TEST_F(DoorFileWriteBackTest, ADirectoryTheDoorMayNotWriteGetsTheFileRewrittenInPlace) {
  NodeDoorFile(0644, 0555);
  const struct stat before = Stat("node/SFDOORS.DAT");
  ASSERT_EQ(WriteBackAsCaller(), 0);
  const struct stat after = Stat("node/SFDOORS.DAT");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0644u);
  auto expected = DoorLines33();
  expected[10] = "99";
  EXPECT_EQ(test::DosLines(dir.Read("node/SFDOORS.DAT")), expected);
}

// A door file the door may not write is not replaced behind its back (a rename needs only
// the directory): the access error ends the door, and the file is as the BBS left it.
TEST_F(DoorFileWriteBackTest, AReadOnlyDoorFileIsAnAccessError) {
  NodeDoorFile(0444, 0777);
  const struct stat before = Stat("node/SFDOORS.DAT");
  EXPECT_EQ(WriteBackAsCaller(), platform::kDosAccessDenied);
  EXPECT_EQ(Stat("node/SFDOORS.DAT").st_ino, before.st_ino);
  EXPECT_EQ(dir.Read("node/SFDOORS.DAT"), DosText(DoorLines33()));
  ::chmod(dir.File("node").c_str(), 0755);
  DIR* d = ::opendir(dir.File("node").c_str());
  int entries = 0;
  while (dirent* e = ::readdir(d))
    entries += e->d_name[0] != '.' || std::strlen(e->d_name) > 2;
  ::closedir(d);
  EXPECT_EQ(entries, 1) << "no temporary file";
}

// A door file with a second name (the BBS keeps a hard link to it) stays one file: both
// names see the new text.
TEST_F(DoorFileWriteBackTest, AHardLinkedDoorFileIsRewrittenInPlace) {
  Load(DoorLines33());
  ASSERT_EQ(::link(dir.File("SFDOORS.DAT").c_str(), dir.File("NODE1.DAT").c_str()), 0);
  const struct stat before = Stat("SFDOORS.DAT");
  info.securityLevel = 42;
  DoorFileWriteBack(info);
  EXPECT_EQ(Stat("SFDOORS.DAT").st_ino, before.st_ino);
  EXPECT_EQ(Stat("SFDOORS.DAT").st_nlink, 2u);
  EXPECT_EQ(test::DosLines(dir.Read("NODE1.DAT"))[10], "42");
  EXPECT_EQ(dir.Read("NODE1.DAT"), dir.Read("SFDOORS.DAT"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"NODE1.DAT", "SFDOORS.DAT"}));
}

// A board whose BBS runs as one user and its doors as another: the door file belongs to the
// BBS, and the door may write it through the BBS's group, or because the file is writable
// by all in a sticky directory. The door may not give a file away, so a copy renamed over
// the old one would belong to the door; the file is rewritten where it is instead, and stays
// the BBS's with its group and mode.
TEST_F(DoorFileWriteBackTest, AFileOfTheBbsUserKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  constexpr uid_t kBbs = 4001, kDoor = 4002;
  const struct {
    const char* what;
    const char* file;
    mode_t file_mode, dir_mode;
    bool in_bbs_group;  // the door user's supplementary group
  } rows[] = {
      {"group-shared node, SFDOORS.DAT", "SFDOORS.DAT", 0664, 0775, true},
      {"group-shared node, DOOR.SYS", "DOOR.SYS", 0664, 0775, true},
      {"sticky directory, SFDOORS.DAT", "SFDOORS.DAT", 0666, 01777, false},
      {"sticky directory, DOOR.SYS", "DOOR.SYS", 0666, 01777, false},
  };
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string node = dir.File("node");
    std::filesystem::remove_all(node);
    dir.MakeDir("node");
    const std::string path = node + "/" + row.file;
    const bool door_sys = std::string(row.file) == "DOOR.SYS";
    dir.Write("node/" + std::string(row.file),
              door_sys ? Joined(DoorSysLines(), "\r\n") : DosText(DoorLines33()));
    ASSERT_EQ(::chown(path.c_str(), kBbs, kBbs), 0);
    ASSERT_EQ(::chmod(path.c_str(), row.file_mode), 0);
    ASSERT_EQ(::chown(node.c_str(), row.in_bbs_group ? kBbs : 0, row.in_bbs_group ? kBbs : 0), 0);
    ASSERT_EQ(::chmod(node.c_str(), row.dir_mode), 0);
    const struct stat before = Stat(("node/" + std::string(row.file)).c_str());
    const pid_t child = ::fork();
    if (child == 0) {
      const gid_t groups[] = {kBbs};
      if (::setgroups(row.in_bbs_group ? 1 : 0, groups) != 0 ||
          ::setresgid(kDoor, kDoor, kDoor) != 0 || ::setresuid(kDoor, kDoor, kDoor) != 0) {
        _exit(120);
      }
      try {
        DoorInfo caller;
        if (door_sys ? DropFileReader(caller, path).error != 0
                     : DoorFileReader(caller, path) != 0) {
          _exit(122);
        }
        caller.securityLevel = 99;
        DoorFileWriteBack(caller);
        _exit(0);
      } catch (const platform::FatalIoError& e) {
        _exit(e.code());
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const struct stat after = Stat(("node/" + std::string(row.file)).c_str());
    EXPECT_EQ(after.st_uid, kBbs);
    EXPECT_EQ(after.st_gid, kBbs);
    EXPECT_EQ(after.st_mode & 07777, row.file_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(test::DosLines(dir.Read("node/" + std::string(row.file)))[door_sys ? 14 : 10], "99");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(node))
      ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file left";
  }
  ::chmod(dir.File("node").c_str(), 0755);
}

// A door killed during the write-back leaves its temporary file; the next start removes it,
// but not one another door is writing right now, nor files that only look alike.
TEST_F(DoorFileWriteBackTest, AStaleTemporaryFileIsRemovedAtTheNextStart) {
  Load(DoorLines33());
  dir.Write(".SFDOORS.DAT.a1B2c3", "half a door file");
  dir.Write(".SFDOORS.DAT.busy00", "being written");
  dir.Write(".SFDOORS.DAT.toolongname", "not ours");
  dir.Write(".OTHER.DAT.a1B2c3", "another file's");
  const int busy = ::open(dir.File(".SFDOORS.DAT.busy00").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);
  RemoveStaleWriteBackFiles(info);
  ::close(busy);
  EXPECT_EQ(Entries(), (std::vector<std::string>{".OTHER.DAT.a1B2c3", ".SFDOORS.DAT.busy00",
                                                 ".SFDOORS.DAT.toolongname", "SFDOORS.DAT"}));
}

}  // namespace
}  // namespace polldor::bbs
