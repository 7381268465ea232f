/*
 * Checks that DOOR32.SYS and DOOR.SYS are turned into one caller record, or refused with the
 * number of the bad line and a reason. The tests on text call ReadDoor32Sys and ReadDoorSys with a
 * fixed clock, where an empty result means success; variations of good files run as table rows
 * through Read. The tests on files go through DropFileReader, which picks the format from the name
 * or else from the content. For DOOR.SYS it also leaves the checksum the write-back needs, for
 * DOOR32.SYS it leaves 0.
 */
#include "bbs/drop_file_reader.h"

#include <functional>

#include "bbs/door32_sys_reader.h"
#include "bbs/door_info_crc.h"
#include "bbs/door_sys_reader.h"
#include "bbs/door_sys_write_back.h"
#include "bbs/drop_file_caller.h"
#include "platform/dos/dos.h"
#include "tests/bbs/door_file_fixture.h"
#include "tests/bbs/drop_file_fixture.h"
#include "tests/support/captured_console.h"
#include "tests/support/temp_dir.h"

namespace polldor::bbs {
namespace {

constexpr std::int32_t kNow = 50000;

TEST(Door32SysReaderTest, ReadsEveryLineIntoTheRecord) {
  DoorInfo info;
  Door32Line line;
  ASSERT_FALSE(ReadDoor32Sys(Joined(Door32Lines(), "\r\n"), kNow, info, line));
  EXPECT_EQ(line.connection, Door32Connection::kTelnet);
  EXPECT_EQ(line.handle, 7);
  EXPECT_EQ(info.baudRate, 115200);
  EXPECT_EQ(info.comPort, 1);
  EXPECT_EQ(info.userRecordNumber, 42);
  EXPECT_EQ(info.userName.str(), "Jane Caller");
  EXPECT_EQ(info.securityLevel, 55);
  EXPECT_TRUE(info.ansi);
  EXPECT_EQ(info.nodeNumber, 3);
  // The limit runs from the door's start.
  EXPECT_EQ(info.timeReference, kNow);
  // Only the sum is fixed, 90 * 60 = 5400 seconds, not how the reader splits it between the two
  // fields. Ten minutes later 4800 seconds remain, the 80 minutes checked below.
  EXPECT_EQ(60 * info.timeAllowed + info.extraSeconds, 90 * 60);
  EXPECT_EQ(info.line7Count, 90);
  EXPECT_EQ(SecondsLeftAt(info, kNow + 600), 80 * 60);
  EXPECT_EQ(info.format, DoorFileFormat::kDoor32Sys);
}

TEST(DoorSysReaderTest, ReadsTheLinesTheDoorUsesAndNeverThePassword) {
  DoorInfo info;
  ASSERT_FALSE(ReadDoorSys(Joined(DoorSysLines(), "\r\n"), kNow, info));
  EXPECT_EQ(info.comPort, 2);
  EXPECT_EQ(info.baudRate, 19200);
  EXPECT_EQ(info.nodeNumber, 4);
  EXPECT_EQ(info.userName.str(), "Joe Caller");
  EXPECT_EQ(info.line32Text.str(), "Springfield, IL");
  EXPECT_EQ(info.line31Text.str(), "555-123-4567");
  EXPECT_EQ(info.securityLevel, 60);
  EXPECT_EQ(SecondsLeftAt(info, kNow), 2700);
  EXPECT_EQ(info.line7Count, 45);
  EXPECT_TRUE(info.ansi);
  EXPECT_EQ(info.userRecordNumber, 17);
  EXPECT_EQ(info.uploads, 8);
  EXPECT_EQ(info.downloads, 9);
  EXPECT_EQ(info.downloadK, 100);
  EXPECT_EQ(info.format, DoorFileFormat::kDoorSys);
  // Searches the record as serialized text, so the password would be found in whichever serialized
  // field it had been copied to.
  EXPECT_EQ(SerializeDoorInfo(info).find("SECRET"), std::string::npos);
}

// One row: a change to a good file, and what the reader makes of it.
struct DropFileRow {
  const char* what;
  DoorFileFormat format;
  std::function<void(std::vector<std::string>&)> change;
  const char* end;  // the line end the file is written with; "" CR LF but not after the last
  int problemLine;  // 0: read without a problem
  // Runs only when problemLine is 0, and may be null when reading without a problem is all the row
  // asks. In DOOR.SYS rows the Door32Line is never filled.
  std::function<void(const DoorInfo&, const Door32Line&)> check;
};

// An ASSERT that fails leaves only this function, so the loop over the table goes on with the next
// row; the trace names the row that failed.
void Read(const DropFileRow& row) {
  SCOPED_TRACE(row.what);
  std::vector<std::string> lines =
      row.format == DoorFileFormat::kDoor32Sys ? Door32Lines() : DoorSysLines();
  if (row.change) row.change(lines);
  std::string text = Joined(lines, *row.end != 0 ? row.end : "\r\n");
  // Takes off the CR LF of the last line. Such a row needs at least one line, since on an empty
  // text size() - 2 would wrap round to a huge size.
  if (*row.end == 0) text.resize(text.size() - 2);
  DoorInfo info;
  Door32Line line;
  const auto problem = row.format == DoorFileFormat::kDoor32Sys
                           ? ReadDoor32Sys(text, kNow, info, line)
                           : ReadDoorSys(text, kNow, info);
  if (row.problemLine == 0) {
    ASSERT_FALSE(problem) << problem->line << ": " << problem->reason;
    if (row.check) row.check(info, line);
  } else {
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->line, row.problemLine) << problem->reason;
    EXPECT_FALSE(problem->reason.empty());
    EXPECT_EQ(problem->reason.find("SECRET"), std::string::npos);
  }
}

TEST(DropFileReadersTest, ATableOfFiles) {
  using F = DoorFileFormat;
  using Lines = std::vector<std::string>;
  const DropFileRow rows[] = {
      {"DOOR32 LF only", F::kDoor32Sys, nullptr, "\n", 0,
       [](const DoorInfo& i, const Door32Line& l) {
         EXPECT_EQ(i.userName.str(), "Jane Caller");
         EXPECT_EQ(l.handle, 7);
       }},
      {"DOOR32 extra lines at the end", F::kDoor32Sys,
       [](Lines& l) {
         l.insert(l.end(), {"extra", "more", "x"});
       },
       "\r\n", 0, [](const DoorInfo& i, const Door32Line&) { EXPECT_EQ(i.nodeNumber, 3); }},
      {"DOOR32 without the last line end", F::kDoor32Sys, nullptr, "", 0,
       [](const DoorInfo& i, const Door32Line&) { EXPECT_EQ(i.nodeNumber, 3); }},
      {"DOOR32 local call", F::kDoor32Sys, [](Lines& l) { l[0] = "0", l[1] = "0"; }, "\r\n", 0,
       [](const DoorInfo& i, const Door32Line& l) {
         EXPECT_EQ(i.baudRate, 0);
         EXPECT_EQ(l.connection, Door32Connection::kLocal);
         EXPECT_EQ(l.handle, -1);
       }},
      {"DOOR32 serial, speed 0", F::kDoor32Sys, [](Lines& l) { l[0] = "1", l[2] = "0"; }, "\n", 0,
       [](const DoorInfo& i, const Door32Line& l) {
         // Speed 0 is what a local call has, so the reader must put some positive speed in place
         // of the file's 0.
         EXPECT_GT(i.baudRate, 0) << "a remote call stays remote";
         EXPECT_EQ(l.connection, Door32Connection::kSerial);
       }},
      {"DOOR32 ASCII emulation and blanks", F::kDoor32Sys,
       [](Lines& l) { l[9] = " 0 ", l[7] = "\t10"; }, "\r\n", 0,
       [](const DoorInfo& i, const Door32Line&) {
         EXPECT_FALSE(i.ansi);
         EXPECT_EQ(i.securityLevel, 10);
       }},
      {"DOOR32 RIP draws ANSI", F::kDoor32Sys, [](Lines& l) { l[9] = "3"; }, "\r\n", 0,
       [](const DoorInfo& i, const Door32Line&) { EXPECT_TRUE(i.ansi); }},
      {"DOOR32 a long name is cut", F::kDoor32Sys, [](Lines& l) { l[5] = std::string(40, 'N'); },
       "\r\n", 0, [](const DoorInfo& i, const Door32Line&) { EXPECT_EQ(i.userName.size(), 30u); }},
      {"DOOR32 a Ctrl-Z ends the text", F::kDoor32Sys, [](Lines& l) { l.push_back("\x1A"); },
       "\r\n", 0, nullptr},
      {"DOOR32 short", F::kDoor32Sys, [](Lines& l) { l.resize(9); }, "\r\n", 10, nullptr},
      {"DOOR32 empty", F::kDoor32Sys, [](Lines& l) { l.clear(); }, "\r\n", 1, nullptr},
      {"DOOR32 bad type", F::kDoor32Sys, [](Lines& l) { l[0] = "5"; }, "\r\n", 1, nullptr},
      {"DOOR32 handle not a number", F::kDoor32Sys, [](Lines& l) { l[1] = "sock"; }, "\r\n", 2,
       nullptr},
      {"DOOR32 negative handle", F::kDoor32Sys, [](Lines& l) { l[1] = "-1"; }, "\n", 2, nullptr},
      {"DOOR32 minutes malformed", F::kDoor32Sys, [](Lines& l) { l[8] = "9x"; }, "\n", 9, nullptr},
      {"DOOR32 security past 32 bits", F::kDoor32Sys, [](Lines& l) { l[7] = "99999999999"; }, "\n",
       8, nullptr},
      {"DOOR.SYS LF only", F::kDoorSys, nullptr, "\n", 0,
       [](const DoorInfo& i, const Door32Line&) { EXPECT_EQ(i.securityLevel, 60); }},
      {"DOOR.SYS COM0: is local", F::kDoorSys, [](Lines& l) { l[0] = "COM0:"; }, "\r\n", 0,
       [](const DoorInfo& i, const Door32Line&) {
         EXPECT_EQ(i.baudRate, 0);
         EXPECT_EQ(i.comPort, 0);
       }},
      {"DOOR.SYS com4 without a colon", F::kDoorSys, [](Lines& l) { l[0] = "com4"; }, "\r\n", 0,
       [](const DoorInfo& i, const Door32Line&) { EXPECT_EQ(i.comPort, 4); }},
      {"DOOR.SYS 20 lines is enough", F::kDoorSys, [](Lines& l) { l.resize(20); }, "\r\n", 0,
       [](const DoorInfo& i, const Door32Line&) {
         EXPECT_EQ(i.uploads, 0);
         EXPECT_EQ(i.userRecordNumber, 0);
       }},
      {"DOOR.SYS 31 lines", F::kDoorSys, [](Lines& l) { l.resize(31); }, "\n", 0,
       [](const DoorInfo& i, const Door32Line&) { EXPECT_EQ(i.downloads, 9); }},
      {"DOOR.SYS long", F::kDoorSys, [](Lines& l) { l.resize(60, "more"); }, "\r\n", 0, nullptr},
      {"DOOR.SYS no graphics", F::kDoorSys, [](Lines& l) { l[19] = "NG"; }, "\r\n", 0,
       [](const DoorInfo& i, const Door32Line&) { EXPECT_FALSE(i.ansi); }},
      {"DOOR.SYS 7E is not ANSI", F::kDoorSys, [](Lines& l) { l[19] = "7E"; }, "\r\n", 0,
       [](const DoorInfo& i, const Door32Line&) { EXPECT_FALSE(i.ansi); }},
      {"DOOR.SYS seconds 0 take the minutes", F::kDoorSys, [](Lines& l) { l[17] = "0"; }, "\n", 0,
       [](const DoorInfo& i, const Door32Line&) { EXPECT_EQ(SecondsLeftAt(i, kNow), 2700); }},
      {"DOOR.SYS a long phone is cut", F::kDoorSys,
       [](Lines& l) { l[11] = "+1 555 123 4567 ext 9"; }, "\r\n", 0,
       [](const DoorInfo& i, const Door32Line&) { EXPECT_EQ(i.line31Text.size(), 14u); }},
      {"DOOR.SYS short", F::kDoorSys, [](Lines& l) { l.resize(15); }, "\r\n", 16, nullptr},
      {"DOOR.SYS not a port", F::kDoorSys, [](Lines& l) { l[0] = "LPT1:"; }, "\r\n", 1, nullptr},
      {"DOOR.SYS port past 255", F::kDoorSys, [](Lines& l) { l[0] = "COM300:"; }, "\r\n", 1,
       nullptr},
      {"DOOR.SYS empty security", F::kDoorSys, [](Lines& l) { l[14] = ""; }, "\r\n", 15, nullptr},
      {"DOOR.SYS lines slipped onto the password", F::kDoorSys,
       [](Lines& l) { l.insert(l.begin() + 10, "extra"); }, "\r\n", 15, nullptr},
      {"DOOR.SYS a bad upload count", F::kDoorSys, [](Lines& l) { l[27] = "many"; }, "\r\n", 28,
       nullptr},
  };
  for (const DropFileRow& row : rows)
    Read(row);
}

TEST(DropFileNumberTest, Forms) {
  EXPECT_EQ(ParseDropFileNumber("42"), 42);
  EXPECT_EQ(ParseDropFileNumber(" -7 "), -7);
  EXPECT_EQ(ParseDropFileNumber("+3"), 3);
  // The largest signed 32-bit value parses; one more, tested below, gives no number instead of
  // wrapping to a negative one.
  EXPECT_EQ(ParseDropFileNumber("2147483647"), 2147483647);
  EXPECT_FALSE(ParseDropFileNumber(""));
  // One sign at most is accepted, and blanks are skipped only at the ends, so the gap in "12 34"
  // refuses the text.
  EXPECT_FALSE(ParseDropFileNumber("+-3"));
  EXPECT_FALSE(ParseDropFileNumber("2147483648"));
  EXPECT_FALSE(ParseDropFileNumber("12 34"));
}

TEST(DropFileFormatTest, FromTheNameInAnyCaseElseFromTheContent) {
  EXPECT_EQ(FormatFromName("/bbs/node1/door32.sys"), DoorFileFormat::kDoor32Sys);
  EXPECT_EQ(FormatFromName("DOOR.SYS"), DoorFileFormat::kDoorSys);
  EXPECT_EQ(FormatFromName("C:\\BBS\\Door.Sys"), DoorFileFormat::kDoorSys);
  EXPECT_EQ(FormatFromName("sfdoors.dat"), DoorFileFormat::kSpitfire);
  EXPECT_EQ(FormatFromName("SFMAIN.DAT"), DoorFileFormat::kSpitfire);
  // An unknown name gives no format, which leaves the choice to the content. The whole last part
  // must match: door.sys.bak begins with door.sys and is still unknown.
  EXPECT_FALSE(FormatFromName("/bbs/node1/drop.txt"));
  EXPECT_FALSE(FormatFromName("/bbs/door.sys.bak"));

  EXPECT_EQ(FormatFromContent(Joined(Door32Lines(), "\n")), DoorFileFormat::kDoor32Sys);
  EXPECT_EQ(FormatFromContent(Joined(DoorSysLines(), "\r\n")), DoorFileFormat::kDoorSys);
  EXPECT_EQ(FormatFromContent(DosText(DoorLines33())), DoorFileFormat::kSpitfire);
  // A 28-line door file whose record number is 1 is still the BBS's own.
  auto lines = FirstLines(28);
  lines[0] = "1";
  EXPECT_EQ(FormatFromContent(DosText(lines)), DoorFileFormat::kSpitfire);
  EXPECT_EQ(FormatFromContent(""), DoorFileFormat::kSpitfire);
}

class DropFileReaderTest : public test::TempDirTest {
 protected:
  DoorInfo info;
  test::CapturedConsole console;
};

TEST_F(DropFileReaderTest, ALowerCaseNameIsFoundAndReadByItsFormat) {
  dir.Write("door32.sys", Joined(Door32Lines(), "\n"));
  const DropFileResult r = DropFileReader(info, "DOOR32.SYS");
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.handle, 7);
  EXPECT_EQ(info.userName.str(), "Jane Caller");
  EXPECT_EQ(info.savedCrc, 0u) << "DOOR32.SYS is never written back";
  // The message shows the name as it was asked for, in capitals, not the lower-case name on disk.
  EXPECT_EQ(console.text(), "\xFE Loading " + platform::CurrentDirectory() + "/DOOR32.SYS\n");
}

TEST_F(DropFileReaderTest, DoorSysKeepsItsCrcForTheWriteBackAndNeverShowsThePassword) {
  dir.Write("door.sys", Joined(DoorSysLines(), "\r\n"));
  const DropFileResult r = DropFileReader(info, "DOOR.SYS");
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.handle, -1);
  EXPECT_NE(info.savedCrc, 0u);
  // Right after loading, the same sum over the unchanged record must match; a difference at
  // write-back time then means that a field was changed.
  EXPECT_EQ(info.savedCrc, DoorSysFieldsCrc(info)) << "over the fields written back";
  EXPECT_EQ(console.text().find("SECRET"), std::string::npos);
}

TEST_F(DropFileReaderTest, AnotherNameIsReadByItsContent) {
  dir.Write("drop1.txt", Joined(DoorSysLines(), "\r\n"));
  dir.Write("drop2.txt", Joined(Door32Lines(), "\r\n"));
  dir.Write("drop3.txt", DosText(DoorLines33()));
  ASSERT_EQ(DropFileReader(info, "DROP1.TXT").error, 0);
  EXPECT_EQ(info.format, DoorFileFormat::kDoorSys);
  ASSERT_EQ(DropFileReader(info, "DROP2.TXT").error, 0);
  EXPECT_EQ(info.format, DoorFileFormat::kDoor32Sys);
  ASSERT_EQ(DropFileReader(info, "DROP3.TXT").error, 0);
  EXPECT_EQ(info.format, DoorFileFormat::kSpitfire);
  EXPECT_EQ(info.userName.str(), "John Caller");
}

TEST_F(DropFileReaderTest, FailuresNameTheLineOrTheOpenError) {
  auto lines = Door32Lines();
  lines[7] = "level";
  dir.Write("DOOR32.SYS", Joined(lines, "\r\n"));
  DropFileResult r = DropFileReader(info, "DOOR32.SYS");
  EXPECT_NE(r.error, 0);
  ASSERT_TRUE(r.problem);
  EXPECT_EQ(r.problem->line, 8);
  EXPECT_EQ(r.handle, -1);

  // A missing file is an open error and not a bad line, so there is no problem to report. The
  // DOOR32.SYS still in the directory must not be taken in its place.
  r = DropFileReader(info, "DOOR.SYS");
  EXPECT_EQ(r.error, platform::kDosFileNotFound);
  EXPECT_FALSE(r.problem);
  dir.MakeDir("dir.txt");
  EXPECT_NE(DropFileReader(info, "DIR.TXT").error, 0);
}

}  // namespace
}  // namespace polldor::bbs
