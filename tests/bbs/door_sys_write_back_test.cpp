/*
 * Checks how a changed caller record gets back into DOOR.SYS, first on strings and then on real
 * files. The text tests hand a file's text, a record and a clock time to DoorSysWriteBackText, so
 * the time left comes out as an exact number. The file tests load a drop file with DropFileReader,
 * change the record and then call DoorFileWriteBack; that order matters, since the reader stores
 * the checksum by which a change is noticed.
 */
#include "bbs/door_sys_write_back.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "bbs/door_file_write_back.h"
#include "bbs/drop_file_caller.h"
#include "bbs/drop_file_reader.h"
#include "tests/bbs/drop_file_fixture.h"
#include "tests/support/captured_console.h"
#include "tests/support/temp_dir.h"

namespace polldor::bbs {
namespace {

// Each piece keeps its own line end, so the pieces joined again give the text exactly, and CR LF
// differs from LF in a comparison. A last line without an end is still a piece; an empty text
// gives none.
std::vector<std::string> SplitKeepingEnds(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

TEST(DoorSysWriteBackTextTest, OnlyTheLinesBoardsReadBackChange) {
  DoorInfo info;
  info.securityLevel = 75;
  SetTimeLeft(info, 2700, 1000);
  for (const char* end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end == std::string("\n") ? "LF" : "CR LF");
    auto lines = DoorSysLines();
    lines[19] = "GR   ";  // trailing blanks of a line no one reads stay
    const std::string original = Joined(lines, end);
    // Ten minutes and five seconds later.
    const std::string text = DoorSysWriteBackText(original, info, 1605);
    const auto before = SplitKeepingEnds(original);
    const auto after = SplitKeepingEnds(text);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      const int number = static_cast<int>(i) + 1;
      if (number == 15) {
        EXPECT_EQ(after[i], "75" + std::string(end));
      } else if (number == 18) {
        EXPECT_EQ(after[i], "2095" + std::string(end));
      } else if (number == 19) {
        EXPECT_EQ(after[i], "34" + std::string(end));
      } else {
        EXPECT_EQ(after[i], before[i]) << "line " << number;
      }
    }
  }
}

TEST(DoorSysWriteBackTextTest, MixedEndsAndAMissingLastEndStayAsTheyWere) {
  DoorInfo info;
  info.securityLevel = 5;
  SetTimeLeft(info, 0, 0);
  auto lines = DoorSysLines();
  lines.resize(19);
  std::string original = Joined(lines, "\n");
  original.pop_back();       // line 19 without its end
  original.insert(5, "\r");  // "COM2:\r\n" on line 1 only
  const std::string text = DoorSysWriteBackText(original, info, 0);
  EXPECT_EQ(text.substr(0, 7), "COM2:\r\n");
  EXPECT_EQ(text.substr(text.size() - 13), "\n01/02/93\n0\n0");
  EXPECT_NE(text.find("\nSECRET-PW\n5\n12\n"), std::string::npos) << "lines 14 to 16";
  EXPECT_EQ(SplitKeepingEnds(text).size(), 19u);
}

TEST(DoorSysWriteBackTextTest, TheTimeLeftNeverGoesBelowZeroAndCountsAcrossMidnight) {
  DoorInfo info;
  SetTimeLeft(info, 600, 86000);
  EXPECT_EQ(SecondsLeftAt(info, 86300), 300);
  // From 86000 to midnight at 86400 is 400 seconds, and 100 more make 500 of the 600. At 1000 it
  // would be 1400 used, and the result stops at 0 instead of -800.
  EXPECT_EQ(SecondsLeftAt(info, 100), 100) << "500 seconds used, across midnight";
  EXPECT_EQ(SecondsLeftAt(info, 1000), 0);
  info.extraSeconds += 300;  // the sysop gave five minutes
  EXPECT_EQ(SecondsLeftAt(info, 86000), 900);
}

class DoorSysWriteBackTest : public test::TempDirTest {
 protected:
  // The file is made in lower case and asked for in upper case, so the write-back has to reach the
  // name found on disk. Clearing the console drops the loading message, which leaves only what the
  // write-back prints.
  void Load(const std::string& name = "door.sys") {
    dir.Write(name, Joined(DoorSysLines(), "\r\n"));
    ASSERT_EQ(DropFileReader(info, "DOOR.SYS").error, 0);
    console.clear();
  }
  DoorInfo info;
  test::CapturedConsole console;
};

TEST_F(DoorSysWriteBackTest, AChangedLevelIsWrittenIntoTheFileWithTheTimeLeft) {
  Load();
  info.securityLevel = 99;
  DoorFileWriteBack(info);
  EXPECT_NE(console.text().find("\xFE Saving "), std::string::npos);
  EXPECT_EQ(console.text().find("SECRET"), std::string::npos);
  const auto lines = SplitKeepingEnds(dir.Read("door.sys"));
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[14], "99\r\n");
  EXPECT_EQ(lines[13], "SECRET-PW\r\n") << "the password line is kept as it was";
  const int seconds = std::stoi(lines[17]);
  EXPECT_GT(seconds, 2700 - 120);  // allowing a slow machine
  EXPECT_LE(seconds, 2700);
  EXPECT_EQ(std::stoi(lines[18]), seconds / 60);
  // Nothing else stays behind in the directory.
  EXPECT_FALSE(dir.Exists(".door.sys.tmp"));
}

// The file is rewritten only when the level or the time limit changed; the rest of the
// record is not DOOR.SYS's to carry back.
TEST_F(DoorSysWriteBackTest, OnlyAChangeOfAFieldItWritesRewritesTheFile) {
  struct Case {
    const char* name;
    std::function<void(DoorInfo&)> change;
    bool written;
  };
  const Case cases[] = {
      {"nothing", [](DoorInfo&) {}, false},
      {"level changed and back", [](DoorInfo& i) { i.securityLevel = 1, i.securityLevel = 60; },
       false},
      {"uploads", [](DoorInfo& i) { i.uploads += 3; }, false},
      {"graphics", [](DoorInfo& i) { i.ansi = !i.ansi; }, false},
      {"speed", [](DoorInfo& i) { i.baudRate = 38400; }, false},
      {"level", [](DoorInfo& i) { i.securityLevel = 99; }, true},
      {"five minutes more", [](DoorInfo& i) { i.extraSeconds += 300; }, true},
  };
  for (const Case& c : cases) {
    // A fresh load restores both the file and the record, so a change from one case can't count in
    // the next. The old modification time set below then shows a rewrite even if the text came out
    // the same.
    Load();
    const timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("door.sys").c_str(), old, 0), 0);
    c.change(info);
    DoorFileWriteBack(info);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("door.sys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec != 1000000, c.written) << c.name;
    EXPECT_EQ(console.text().find("Saving") != std::string::npos, c.written) << c.name;
  }
}

TEST_F(DoorSysWriteBackTest, Door32SysIsNeverWritten) {
  dir.Write("door32.sys", Joined(Door32Lines(), "\r\n"));
  ASSERT_EQ(DropFileReader(info, "DOOR32.SYS").error, 0);
  // In a DOOR.SYS record this change alone causes a rewrite; for DOOR32.SYS the reader leaves
  // savedCrc at 0, and DoorFileWriteBack does nothing for such a record.
  info.securityLevel = 99;
  DoorFileWriteBack(info);
  EXPECT_EQ(dir.Read("door32.sys"), Joined(Door32Lines(), "\r\n"));
}

}  // namespace
}  // namespace polldor::bbs
