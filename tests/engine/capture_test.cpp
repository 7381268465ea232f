/*
 * Runs questionnaire scripts against the engine fixture and compares the capture file they leave
 * with the exact bytes or lines expected, then calls the CRC list append and the repeat-caller
 * lookup directly. Keys are queued with `Type` before the script runs, so their order has to match
 * the order of the questions. Files stay in the test's directory between runs, and the
 * repeat-caller tests build on that: the first run writes what the second one finds.
 */
#include <gtest/gtest.h>

#include <string>

#include "bbs/crc32.h"
#include "engine/capture.h"
#include "tests/engine/engine_fixture.h"

namespace polldor::engine::test {
namespace {

using CaptureFile = EngineTest;

// Fifty characters and a CR LF. Tests that write lines cut the ending off with `substr(0, 50)`;
// tests that read lines add it back before comparing.
constexpr std::string_view kSeparator = ">>>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<\r\n";

// Lowest byte first, whatever the host's byte order: 0x01020304 gives 04 03 02 01.
std::string Record(std::uint32_t crc) {
  std::string r;
  for (int i = 0; i < 4; ++i)
    r += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return r;
}

TEST_F(CaptureFile, BlockIsWrittenByteForByte) {
  Type("YB");
  RunLines({"!CAPT ON", "?Well", "!LIST", " Red", " Blue", "!ENDL"});
  // The header line takes number 1, so the first answer is 2. The script's item text keeps its
  // leading space, hence two spaces after `[B]`.
  EXPECT_EQ(dir.Read("POLLDOR.CAP"), std::string(kSeparator) +
                                         "1.  JOHN DOE on 12-06-93 at 09:05:07\r\n"
                                         "2.  Yes\r\n"
                                         "3.  [B]  Blue\r\n");
}

TEST_F(CaptureFile, CaptOnTwiceWritesTwoBlocksAndOffStops) {
  Type("YN");
  RunLines({"!CAPT ON", "!CAPT", "?One", "!CAPT OFF", "?Two"});
  const std::vector<std::string> lines = Capture();
  // Separator, header, separator, header, one answer. The second block numbers from 1 again, so
  // the answer to "One" is 2; "Two" comes after OFF and leaves no line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0] + "\r\n", kSeparator);
  EXPECT_EQ(lines[2] + "\r\n", kSeparator);
  EXPECT_EQ(lines[4], "2.  Yes");
  EXPECT_FALSE(after->Capturing);
}

TEST_F(CaptureFile, NamedFileAndAFalseSwitch) {
  Type("Y");
  RunLines({"!CAPT ANSWERS.TXT", "?One", "!CAPT NO", "?Two"});
  EXPECT_FALSE(dir.Exists("POLLDOR.CAP"));
  // NO is read as a switch, not as a file name. Had capture gone on, the answer to "Two" would be
  // the last line here.
  EXPECT_EQ(Capture("ANSWERS.TXT").back(), "2.  Yes");
}

TEST_F(CaptureFile, NumbersPastNineAndNinetyNine) {
  std::string script = "!CAPT\r\n";
  for (int i = 0; i < 100; ++i)
    script += "?Q\r\n";
  dir.Write("POLLDOR.DAT", script);
  for (int i = 0; i < 100; ++i)
    Type("Y");
  Run();
  const std::vector<std::string> lines = Capture();
  // Separator, header and 100 answers, so line n carries number n. The number and its dot fill
  // four columns: two spaces after "9.", one after "10.", none after "100.".
  ASSERT_EQ(lines.size(), 102u);
  EXPECT_EQ(lines[9], "9.  Yes");
  EXPECT_EQ(lines[10], "10. Yes");
  EXPECT_EQ(lines[100], "100.Yes");
}

TEST_F(CaptureFile, CrcListIsCreatedWithItsHeaderAndAppended) {
  RunLines({"!USEC", "!CAPT ON QUEST.CRC"});
  const std::string header = "POLLDOR CRC FILE\r\n\x1a\x1a";
  const std::string rec = Record(bbs::NameCrc("JOHN DOE"));
  EXPECT_EQ(dir.Read("QUEST.CRC"), header + rec);
  RunLines({"!USEC", "!CAPT ON QUEST.CRC"});
  // The same caller is appended again; the list does not drop duplicates.
  EXPECT_EQ(dir.Read("QUEST.CRC"), header + rec + rec);
  // Without USEC the third word is not looked at.
  RunLines({"!CAPT ON QUEST.CRC"});
  // A header of 20 bytes and two records of 4: the third run added nothing.
  EXPECT_EQ(dir.Read("QUEST.CRC").size(), 28u);
}

TEST_F(CaptureFile, CrcRecordGoesAfterTheLastWholeRecord) {
  // Two bytes past the header are less than a record, so the new one overwrites them. Appending at
  // the end of the file would put it, and those after it, out of step with the four-byte records.
  dir.Write("TORN.CRC", std::string(kCrcListHeader) + "ab");
  AppendCrcRecord("TORN.CRC", 0x01020304);
  EXPECT_EQ(dir.Read("TORN.CRC"), std::string(kCrcListHeader) + "\x04\x03\x02\x01");
  // An empty list, or one cut inside its header, gets the header: a record there would
  // never be found.
  for (const char* before : {"", "POLLDOR CRC"}) {
    dir.Write("EMPTY.CRC", before);
    AppendCrcRecord("EMPTY.CRC", 0x01020304);
    EXPECT_EQ(dir.Read("EMPTY.CRC"), std::string(kCrcListHeader) + "\x04\x03\x02\x01") << before;
  }
}

TEST_F(CaptureFile, AlreadyAnsweredInACaptureFile) {
  dir.WriteDosLines(
      "OLD.CAP",
      {std::string(kSeparator.substr(0, 50)), "1.  MARY SMITH on 01-02-93 at 10:00:00", "2.  Yes",
       std::string(kSeparator.substr(0, 50)), "1.  JOHN DOE on 01-03-93 at 11:00:00", "2.  No"});
  EXPECT_TRUE(AlreadyAnswered("OLD.CAP", false, "JOHN DOE"));
  // The file is found whatever the case of its name, but the caller's name must match exactly and
  // in full: neither "john doe" nor "JOHN" counts.
  EXPECT_TRUE(AlreadyAnswered("old.cap", false, "MARY SMITH"));
  EXPECT_FALSE(AlreadyAnswered("OLD.CAP", false, "john doe"));
  EXPECT_FALSE(AlreadyAnswered("OLD.CAP", false, "JOHN"));
  EXPECT_EQ(Local(), "");
  // A missing file means not answered, with a message on the local screen; the lookups before it
  // printed nothing there.
  EXPECT_FALSE(AlreadyAnswered("NONE.CAP", false, "JOHN DOE"));
  EXPECT_EQ(Local(), "File does not exist!\n");
}

// A caller whose answer number wrapped to 1 and who types a header of their own does not
// make a victim a repeat caller: a header is the line after a separator.
TEST_F(CaptureFile, AForgedHeaderInsideABlockDoesNotCount) {
  const std::string sep(kSeparator.substr(0, 50));
  dir.WriteDosLines("OLD.CAP", {sep, "1.  MALLORY on 01-02-93 at 10:00:00", "2.  Yes",
                                "1.  Victim Name on 01-01-93 at 10:00:00", "2.  No",
                                "1.  Other Victim on 01-01-93 at 10:00:00"});
  EXPECT_TRUE(AlreadyAnswered("OLD.CAP", false, "MALLORY"));
  EXPECT_FALSE(AlreadyAnswered("OLD.CAP", false, "Victim Name"));
  EXPECT_FALSE(AlreadyAnswered("OLD.CAP", false, "Other Victim"));
}

TEST_F(CaptureFile, AlreadyAnsweredInACrcList) {
  AppendCrcRecord("Q.CRC", bbs::NameCrc("MARY SMITH"));
  AppendCrcRecord("Q.CRC", bbs::NameCrc("JOHN DOE"));
  EXPECT_TRUE(AlreadyAnswered("Q.CRC", true, "JOHN DOE"));
  // One character more makes another CRC. JOHN DOE is the second record, so the lookup above had
  // to go past the first.
  EXPECT_FALSE(AlreadyAnswered("Q.CRC", true, "JOHN DOE2"));
}

TEST_F(CaptureFile, RepeSkipsTheQuestionnaireForARepeatCaller) {
  const std::initializer_list<std::string_view> script = {"!IF REPE = POLLDOR.CAP",
                                                          "You have answered already.",
                                                          "!ERRO 9",
                                                          "!ENDIF",
                                                          "!CAPT",
                                                          "Welcome"};
  // There is no capture file yet, so the block is skipped. `!CAPT` then writes the header with the
  // caller's name, which is enough for the next run to find although no question was asked.
  EXPECT_EQ(RunLines(script), 0);
  EXPECT_EQ(Shown(), "Welcome\n");
  console.tee.clear();
  local.clear();
  // ERRO ends the script with its number as the result, so "Welcome" is not shown.
  EXPECT_EQ(RunLines(script), 9);
  EXPECT_EQ(Shown(), "You have answered already.\n");
}

TEST_F(CaptureFile, RepeWithACrcList) {
  const std::initializer_list<std::string_view> script = {
      "!USEC", "!IF REPE = QUEST.CRC", "again", "!ELSE", "first", "!ENDIF", "!CAPT ON QUEST.CRC"};
  // The check stands before `!CAPT` in the script; the other way round, the first run would find
  // the record it had just added.
  RunLines(script);
  RunLines(script);
  EXPECT_EQ(Shown(), "first\nagain\n");
  // One message for two runs: the list was missing on the first and there on the second.
  EXPECT_EQ(Local(), "File does not exist!\n");
}

}  // namespace
}  // namespace polldor::engine::test
