#include "bbs/door_file_reader.h"

#include "bbs/door_info_crc.h"
#include "bbs/shared_text_file.h"
#include "bbs/user_record.h"
#include "platform/dos/dos.h"
#include "tests/bbs/door_file_fixture.h"
#include "tests/support/captured_console.h"

namespace polldor::bbs {
namespace {

class DoorFileReaderTest : public test::TempDirTest {
 protected:
  // Gives the reader's error code, 0 for success. All loads of one test fill the same record, so a
  // value left over from an earlier load would show up in the checks after a later one.
  int Load(const std::vector<std::string>& lines, const char* name = "SFDOORS.DAT") {
    dir.Write(name, DosText(lines));
    return DoorFileReader(info, name);
  }
  DoorInfo info;
  test::CapturedConsole console;
};

TEST_F(DoorFileReaderTest, ReadsEveryFieldOfA33LineFile) {
  ASSERT_EQ(Load(DoorLines33()), 0);
  const std::string path = platform::CurrentDirectory() + "/SFDOORS.DAT";
  EXPECT_EQ(console.text(), "\xFE Loading " + path + "\n");
  EXPECT_EQ(info.doorFilePath.str(), path);
  EXPECT_EQ(info.formatMark, '2');
  EXPECT_EQ(info.userRecordNumber, 7);
  EXPECT_EQ(info.userName.str(), "John Caller");
  EXPECT_EQ(info.line3Text.str(), "Springfield");
  EXPECT_EQ(info.line4Text.str(), "555-1234");
  EXPECT_EQ(info.baudRate, 19200);
  EXPECT_EQ(info.comPort, 2);
  EXPECT_EQ(info.line7Count, 15);
  EXPECT_EQ(info.line8Seconds, 36000);
  EXPECT_EQ(info.line9Text.str(), "Line nine");
  EXPECT_TRUE(info.ansi);
  EXPECT_EQ(info.securityLevel, 50);
  EXPECT_EQ(info.uploads, 3);
  EXPECT_EQ(info.downloads, 4);
  EXPECT_EQ(info.timeAllowed, 60);
  EXPECT_EQ(info.timeReference, 36100);
  EXPECT_EQ(info.extraSeconds, 120);
  EXPECT_FALSE(info.xonXoff);
  EXPECT_EQ(info.line20Value, 20);
  EXPECT_TRUE(info.line21Flag);
  EXPECT_EQ(info.nodeNumber, 3);
  EXPECT_EQ(info.uploadK, 100);
  EXPECT_EQ(info.downloadK, 200);
  EXPECT_EQ(info.line31Text.str(), "555-9876");
  EXPECT_EQ(info.line32Text.str(), "Line 32 text");
  EXPECT_EQ(info.line33Value, 33);
  EXPECT_EQ(info.userFileText.str(), "");
  // The write-back takes a savedCrc of 0 as "nothing loaded" and skips the record, so a good load
  // has to leave the CRC of the record as read, and not 0.
  EXPECT_NE(info.savedCrc, 0u);
  EXPECT_EQ(info.savedCrc, DoorInfoCrc(info));
}

TEST_F(DoorFileReaderTest, TheLengthOfTheFileSetsTheFormatMark) {
  struct Row {
    std::size_t lines;
    char mark;
    std::int16_t line33;
  };
  const Row rows[] = {{32, '0', 0}, {33, '2', 33}, {40, '2', 33}};
  for (const Row& row : rows) {
    auto lines = DoorLines33();
    lines.resize(row.lines, "extra");
    ASSERT_EQ(Load(lines), 0) << row.lines;  // no SFUSERS.DAT needed
    EXPECT_EQ(info.formatMark, row.mark) << row.lines;
    EXPECT_EQ(info.line33Value, row.line33) << row.lines;
  }
}

TEST_F(DoorFileReaderTest, A28LineFileTakesThreeTextsFromTheUserRecord) {
  dir.Write("SFUSERS.DAT", UserFile(8));
  for (const char* record : {"0", "7"}) {
    auto lines = FirstLines(28);
    lines[0] = record;
    ASSERT_EQ(Load(lines), 0) << record;
    EXPECT_EQ(info.formatMark, '(');
    EXPECT_EQ(info.line32Text.str(), std::string("Thirty-two of record ") + record);
    EXPECT_EQ(info.line31Text.str(), std::string("PHONE-") + record);
    EXPECT_EQ(info.userFileText.str(), std::string("UF") + record);
    EXPECT_EQ(info.uploadK, 0);
  }
}

TEST_F(DoorFileReaderTest, UserRecordTextsAreCutToTheirWidths) {
  // One record of 315 bytes whose texts each follow a length byte. Byte 31 claims 40 characters
  // and 30 are kept. Byte 92 claims 15, filling 93 to 107, but the field ends at 104, so the next
  // length byte at 105 may overwrite the tail. That one claims 255 where only 209 bytes are left
  // (106 to 314), and 8 are kept.
  std::string rec(315, '\0');
  rec[31] = 40;
  rec.replace(32, 40, std::string(40, 'n'));
  rec[92] = 15;  // more than the 12 the field holds
  rec.replace(93, 15, std::string(15, 'p'));
  rec[105] = static_cast<char>(255);  // would run past the record
  rec.replace(106, 209, std::string(209, 'u'));
  dir.Write("sfusers.dat", rec);
  auto lines = FirstLines(28);
  lines[0] = "0";
  ASSERT_EQ(Load(lines), 0);
  EXPECT_EQ(info.line32Text.str(), std::string(30, 'n'));
  EXPECT_EQ(info.line31Text.str(), std::string(12, 'p'));
  EXPECT_EQ(info.userFileText.str(), std::string(8, 'u'));
}

// The order of the loads matters: the first needs the user file to be absent. FirstLines(28) asks
// for record 7, and a file of seven records holds 0 to 6. A negative record number gives the same
// read error.
TEST_F(DoorFileReaderTest, UserFileProblemsFailTheLoad) {
  EXPECT_EQ(Load(FirstLines(28)), platform::kDosFileNotFound);  // no SFUSERS.DAT
  dir.Write("SFUSERS.DAT", UserFile(7));                        // record 7 is past the end
  EXPECT_EQ(Load(FirstLines(28)), kDiskReadError);
  auto lines = FirstLines(28);
  lines[0] = "-1";
  EXPECT_EQ(Load(lines), kDiskReadError);
}

TEST_F(DoorFileReaderTest, TheUserFileIsFoundBesideTheDoorFile) {
  dir.MakeDir("node1");
  // The current directory has no SFUSERS.DAT, so the text can come only from the copy in node1.
  dir.Write("node1/SFUSERS.DAT", UserFile(8));
  ASSERT_EQ(Load(FirstLines(28), "node1/SFDOORS.DAT"), 0);
  EXPECT_EQ(info.userFileText.str(), "UF7");
}

TEST_F(DoorFileReaderTest, LineVariants) {
  struct Row {
    const char* what;
    // Counted from 1 as in the door file; the loop takes 1 off for the index.
    std::size_t line;
    std::string text;
    void (*check)(const DoorInfo&);
  };
  // Numbers too large for their field wrap instead of failing: port 257 keeps its low byte, 257 -
  // 256 = 1, and the 16-bit time turns 65537 into 1 and 40000 into 40000 - 65536 = -25536. For a
  // flag, a first letter T in either case is enough.
  const Row rows[] = {
      {"FALSE", 10, "FALSE", [](const DoorInfo& i) { EXPECT_FALSE(i.ansi); }},
      {"empty flag", 10, "", [](const DoorInfo& i) { EXPECT_FALSE(i.ansi); }},
      {"True", 10, "True", [](const DoorInfo& i) { EXPECT_TRUE(i.ansi); }},
      {"t", 10, "t", [](const DoorInfo& i) { EXPECT_TRUE(i.ansi); }},
      {"port 257", 6, "257", [](const DoorInfo& i) { EXPECT_EQ(i.comPort, 1); }},
      {"time 65537", 14, "65537", [](const DoorInfo& i) { EXPECT_EQ(i.timeAllowed, 1); }},
      {"time 40000", 14, "40000", [](const DoorInfo& i) { EXPECT_EQ(i.timeAllowed, -25536); }},
      {"number with trailing words", 11, "  75 points",
       [](const DoorInfo& i) { EXPECT_EQ(i.securityLevel, 75); }},
      {"long name", 2, std::string(45, 'N'),
       [](const DoorInfo& i) { EXPECT_EQ(i.userName.str(), std::string(30, 'N')); }},
      {"negative", 16, "-300", [](const DoorInfo& i) { EXPECT_EQ(i.extraSeconds, -300); }},
  };
  for (const Row& row : rows) {
    auto lines = DoorLines33();
    lines[row.line - 1] = row.text;
    ASSERT_EQ(Load(lines), 0) << row.what;
    row.check(info);
  }
}

TEST_F(DoorFileReaderTest, AnEmptyNumberLineShiftsEveryLaterField) {
  std::vector<std::string> lines;  // every line holds its own number
  for (int n = 1; n <= 33; ++n)
    lines.push_back(std::to_string(n));
  lines[4] = "";  // line 5: the baud rate comes from line 6
  ASSERT_EQ(Load(lines), 0);
  EXPECT_EQ(info.baudRate, 6);
  EXPECT_EQ(info.comPort, 7);
  EXPECT_EQ(info.line9Text.str(), "10");
  EXPECT_EQ(info.securityLevel, 12);
  EXPECT_EQ(info.extraSeconds, 17);
  EXPECT_EQ(info.nodeNumber, 25);
  EXPECT_EQ(info.uploadK, 30);
  EXPECT_EQ(info.line31Text.str(), "32");
  EXPECT_EQ(info.formatMark, '0');  // the file ends one line early
}

TEST_F(DoorFileReaderTest, MalformedNumberIsAnError) {
  auto lines = DoorLines33();
  // Words after a number are accepted, but a line that does not start with one is not.
  lines[10] = "fifty";
  EXPECT_EQ(Load(lines), bbs::kInvalidNumber);
}

TEST_F(DoorFileReaderTest, MissingFileReportsTheErrorWithTheRecordCleared) {
  // The old name has to vanish even though the open fails, while the path tried stays in the
  // record.
  info.userName = std::string_view("Old");
  EXPECT_EQ(DoorFileReader(info, "SFDOORS.DAT"), platform::kDosFileNotFound);
  EXPECT_EQ(info.userName.str(), "");
  EXPECT_EQ(info.doorFilePath.str(), platform::CurrentDirectory() + "/SFDOORS.DAT");
  EXPECT_EQ(console.lines().at(0), "\xFE Loading " + platform::CurrentDirectory() + "/SFDOORS.DAT");
}

TEST_F(DoorFileReaderTest, APathTooLongForTheRecordIsNotLoaded) {
  // The file exists, so the error can come only from the length: 240 characters plus
  // "/SFDOORS.DAT" make 252 before the current directory is put in front.
  const std::string deep(240, 'd');
  dir.MakeDir(deep);
  dir.Write(deep + "/SFDOORS.DAT", DosText(DoorLines33()));
  EXPECT_EQ(DoorFileReader(info, deep + "/SFDOORS.DAT"), platform::kDosPathNotFound);
}

TEST_F(DoorFileReaderTest, CtrlZEndsTheFileAndNamesAreFoundInAnyCase) {
  dir.Write("sfusers.dat", UserFile(8));
  // Without the stop at Ctrl-Z the 33 lines behind it would count too and the mark would not be
  // that of 28 lines.
  dir.Write("sfmain.dat", DosText(FirstLines(28)) + "\x1A" + DosText(DoorLines33()));
  ASSERT_EQ(DoorFileReader(info, "SFMAIN.DAT"), 0);
  EXPECT_EQ(info.formatMark, '(');
  EXPECT_EQ(info.userFileText.str(), "UF7");
}

}  // namespace
}  // namespace polldor::bbs
