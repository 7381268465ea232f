/*
 * Checks how DOS file names become host paths, along with the helpers around that: tests for
 * existence and writability, full paths, directory changes, error numbers and upper-casing. Lookup
 * matches the components of a name against real directory entries without regard to case, so the
 * tests first lay out entries in a temporary directory that is also the current one. The tables
 * for errno values and for code page 437 capitals need no files.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "tests/support/temp_dir.h"

namespace polldor::platform {
namespace {

class DosNamesTest : public test::TempDirTest {};

TEST_F(DosNamesTest, FindsEntriesWithoutRegardToCase) {
  dir.MakeDir("Scripts/sub");
  dir.Write("Scripts/sub/survey.dat", "x");
  dir.Write("plain.txt", "x");
  struct Row {
    const char* dos;
    const char* host;
  };
  // Either separator works, a drive letter is dropped, and dot components stay in the result
  // instead of being collapsed.
  const Row rows[] = {
      {"PLAIN.TXT", "plain.txt"},
      {"plain.txt", "plain.txt"},
      {"SCRIPTS\\SUB\\SURVEY.DAT", "Scripts/sub/survey.dat"},
      {"scripts/SUB/Survey.Dat", "Scripts/sub/survey.dat"},
      {"C:SCRIPTS\\SUB\\SURVEY.DAT", "Scripts/sub/survey.dat"},
      {".\\SCRIPTS\\..\\PLAIN.TXT", "./Scripts/../plain.txt"},
      // A new file keeps the name as given, in the directory that was found.
      {"SCRIPTS\\NEW.CAP", "Scripts/NEW.CAP"},
      // Nothing below a missing directory is looked up.
      {"NODIR\\SURVEY.DAT", "NODIR/SURVEY.DAT"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ResolveDosName(row.dos), row.host) << row.dos;
}

TEST_F(DosNamesTest, AbsoluteNamesAndDriveLettersResolveFromTheRoot) {
  dir.MakeDir("Door");
  dir.Write("Door/SfUsers.dat", "x");
  // path() supplies the host spelling of the leading directories, so only the last two components
  // differ in case from what is on disk.
  std::string dos = "C:" + dir.path() + "\\DOOR\\SFUSERS.DAT";
  EXPECT_EQ(ResolveDosName(dos), dir.path() + "/Door/SfUsers.dat");
}

// Needs a case-sensitive file system, where the three names are three files. In byte order
// SURVEY.DAT comes first, as 'U' (55h) sorts below 'u' (75h); it is created second, so the order
// of creation cannot account for the result.
TEST_F(DosNamesTest, TheExactNameWinsOverOtherCaseVariants) {
  dir.Write("Survey.dat", "a");
  dir.Write("SURVEY.DAT", "b");
  dir.Write("survey.dat", "c");
  EXPECT_EQ(ResolveDosName("survey.dat"), "survey.dat");
  // No exact match: the first in name order, whatever the directory order is.
  EXPECT_EQ(ResolveDosName("Survey.DAT"), "SURVEY.DAT");
}

TEST_F(DosNamesTest, FileExistsCountsOnlyRegularFiles) {
  dir.Write("sfmain.dat", "1");
  dir.MakeDir("SFDOORS.DAT");
  EXPECT_TRUE(FileExists("SFMAIN.DAT"));
  EXPECT_FALSE(FileExists("SFDOORS.DAT"));
  EXPECT_FALSE(FileExists("MISSING.DAT"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(DosNamesTest, CheckWritableTellsWhetherAFileCouldBeAppendedOrCreated) {
  dir.Write("answers.cap", "x");
  dir.MakeDir("Sub");
  dir.MakeDir("ro");
  EXPECT_EQ(CheckWritable("ANSWERS.CAP"), 0);
  EXPECT_EQ(CheckWritable("NEW.CAP"), 0);
  EXPECT_EQ(CheckWritable("SUB\\NEW.CAP"), 0);
  EXPECT_EQ(CheckWritable("NOWHERE\\NEW.CAP"), kDosPathNotFound);
  EXPECT_EQ(CheckWritable("SUB"), kDosAccessDenied);
  // An empty name is reported as a missing file, not taken for the current directory.
  EXPECT_EQ(CheckWritable(""), kDosFileNotFound);
  ::chmod(dir.File("ro").c_str(), 0555);
  // Root may write anywhere.
  if (::geteuid() != 0) {
    // Mode 0555 takes away write permission on the directory, so no new entry can be made in it.
    EXPECT_EQ(CheckWritable("RO/NEW.CAP"), kDosAccessDenied);
  }
  ::chmod(dir.File("ro").c_str(), 0755);
}

TEST_F(DosNamesTest, FullPathIsAbsoluteAndKeepsTheNameAsGiven) {
  const std::string cwd = CurrentDirectory();
  EXPECT_EQ(FullPath("SFDOORS.DAT"), cwd + "/SFDOORS.DAT");
  // Neither A nor B exists, so the dots are resolved on the text alone: ".." cancels A and "."
  // vanishes. At the root, as in the last line, ".." has nothing to cancel and is dropped.
  EXPECT_EQ(FullPath("A\\..\\B\\.\\X.DAT"), cwd + "/B/X.DAT");
  EXPECT_EQ(FullPath("C:\\BBS\\SFDOORS.DAT"), "/BBS/SFDOORS.DAT");
  EXPECT_EQ(FullPath("/../x"), "/x");
}

TEST_F(DosNamesTest, ChangeDirectoryFindsTheDirectoryAndReportsAMissingOne) {
  dir.MakeDir("Work");
  EXPECT_EQ(ChangeDirectory("WORK"), 0);
  // The current directory shows the host spelling, not the "WORK" that was asked for.
  EXPECT_EQ(CurrentDirectory(), dir.path() + "/Work");
  EXPECT_EQ(ChangeDirectory("NOWHERE"), kDosPathNotFound);
}

TEST(DosErrorTest, ErrnoValuesBecomeDosNumbers) {
  // Several errno values share one DOS number: an overlong name counts as a bad path (3), and a
  // read-only file system as access denied (5).
  const std::pair<int, int> rows[] = {
      {ENOENT, 2},
      {ENOTDIR, 3},
      {ENAMETOOLONG, 3},
      {EMFILE, 4},
      {ENFILE, 4},
      {EACCES, 5},
      {EPERM, 5},
      {EROFS, 5},
      {EISDIR, 5},
      {EBADF, 6},
      {ENOSPC, kDosDiskFull},
      {EIO, kDosGeneralFailure},
  };
  for (auto [err, dos] : rows)
    EXPECT_EQ(DosErrorFromErrno(err), dos) << err;
}

TEST(DosUpperCaseTest, UsesTheCodePage437CountryTable) {
  EXPECT_EQ(UpperCase("survey2.dat /q+x"), "SURVEY2.DAT /Q+X");
  const std::pair<unsigned char, unsigned char> rows[] = {
      {0x81, 0x9A},  // u umlaut
      {0x82, 0x90},  // e acute
      {0x84, 0x8E},  // a umlaut
      {0x86, 0x8F},  // a ring
      {0x87, 0x80},  // c cedilla
      {0x91, 0x92},  // ae
      {0x94, 0x99},  // o umlaut
      {0xA4, 0xA5},  // n tilde
      {0x85, 'A'},   // a grave has no capital of its own
      {0xA2, 'O'},   // o acute
      {0x9A, 0x9A},  // capitals stay
      {0xE1, 0xE1},  // sharp s stays
      {'{', '{'},
  };
  for (auto [lower, upper] : rows) {
    // Compared as unsigned: where plain char is signed, 9Ah would be negative and never equal 154.
    EXPECT_EQ(static_cast<unsigned char>(UpperChar(static_cast<char>(lower))), upper)
        << static_cast<int>(lower);
  }
}

}  // namespace
}  // namespace polldor::platform
