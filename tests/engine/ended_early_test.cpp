// Calls that end before the questionnaire does: what the capture keeps, how the block says
// so, and whether the caller may answer again.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bbs/crc32.h"
#include "engine/capture.h"
#include "engine/text_question.h"
#include "tests/engine/engine_fixture.h"

namespace polldor::engine::test {
namespace {

using EndedEarly = EngineTest;

constexpr std::string_view kSeparator = ">>>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<";

// The answer lines of the capture block, without the separator and the header.
std::vector<std::string> Answers(const std::vector<std::string>& capture) {
  // Without the size check, begin() + 2 would pass the end of a capture of fewer than two lines.
  // Only the first separator and header are left out, so the file should hold a single block.
  return capture.size() > 2 ? std::vector<std::string>(capture.begin() + 2, capture.end())
                            : std::vector<std::string>{};
}

std::string Marker(int number, std::string_view why) {
  // Number, dot and gap fill four columns for one and two digits alike: 3 gives "3.  " and 12
  // gives "12. ".
  std::string gap = number < 10 ? "  " : " ";
  return std::to_string(number) + "." + gap + "*** Ended early: " + std::string(why) + " ***";
}

// The fixture's caller goes silent when the keys run out: the call ends by inactivity in
// the question then asked.
TEST_F(EndedEarly, TheQuestionTheCallEndedInIsNotAnswered) {
  struct Case {
    std::vector<std::string_view> lines;
    std::string_view keys;
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {{"?First", "?Second"}, "Y", {"2.  Yes", Marker(3, "inactivity")}},
      {{"!DEFA Y", "?First"}, "", {Marker(2, "inactivity")}},
      {{"#"}, "555", {Marker(2, "inactivity")}},
      {{"#555-123-4567"}, "", {Marker(2, "inactivity")}},
      {{"@"}, "12", {Marker(2, "inactivity")}},
      {{"!LIST", " Red", " Blue", "!ENDL"}, "", {Marker(2, "inactivity")}},
      {{"!NUMB", "!LIST", " Red", " Blue", "!ENDL"}, "1", {Marker(2, "inactivity")}},
      {{"!MULT", " Red", " Blue", "!ENDL"}, "A", {"2.  [A]  Red", Marker(3, "inactivity")}},
      {{"!OTHER", "!DETAIL", "!LIST", " Red", " Blue", "!ENDL"},
       "O",
       {"2.  [O] Other", Marker(3, "inactivity")}},
      // What was typed before the end is kept.
      {{":Name"}, "", {Marker(2, "inactivity")}},
      {{":Name"}, "half a na", {"2.  half a na", Marker(3, "inactivity")}},
      {{"!RESP", ":Essay"}, "line one\r", {"2.  line one", Marker(3, "inactivity")}},
      {{"!RESP", ";Essay"}, "", {Marker(2, "inactivity")}},
  };
  for (const Case& c : cases) {
    // A terminal keeps the EndReason of the call it served, and the case before ended by
    // inactivity, so each case needs a new one.
    terminal = std::make_unique<terminal::DoorTerminal>(info, console);
    // Blocks add up in the capture file: left in place, the last case's block would come first and
    // be compared with this case's answers.
    std::filesystem::remove(dir.File("POLLDOR.CAP"));
    std::string script = "!CAPT\r\n";
    for (std::string_view line : c.lines)
      script += std::string(line) + "\r\n";
    script += "?Never asked\r\n";
    dir.Write("POLLDOR.DAT", script);
    console.tee.clear();
    Type(c.keys);
    Run();
    EXPECT_EQ(Answers(Capture()), c.answers) << script;
    EXPECT_EQ(Shown().find("Never asked"), std::string::npos) << script;
  }
}

TEST_F(EndedEarly, TheLastLineNamesWhyTheCallEnded) {
  struct Case {
    std::uint16_t reason;
    std::string_view words;
  };
  const Case cases[] = {{terminal::kEndCarrierLost, "carrier lost"},
                        {terminal::kEndInactivity, "inactivity"},
                        {terminal::kEndTimeUp, "time up"},
                        {terminal::kEndSysopHangUp, "sysop hang-up"}};
  for (const Case& c : cases) {
    std::filesystem::remove(dir.File("POLLDOR.CAP"));
    T().EndReason = terminal::kEndNone;
    T().OpenCapture("POLLDOR.CAP");
    T().LogAnswer("Yes");
    T().EndReason = c.reason;
    T().LogAnswer("");  // nothing typed: no N/A for it
    T().CloseCapture();
    EXPECT_EQ(Answers(Capture()), (std::vector<std::string>{"2.  Yes", Marker(3, c.words)}));
  }
  // A line error does not end the call: the block is complete.
  std::filesystem::remove(dir.File("POLLDOR.CAP"));
  T().EndReason = terminal::kEndNone;
  T().OpenCapture("POLLDOR.CAP");
  T().EndReason = terminal::kEndLineError;
  T().CloseCapture();
  EXPECT_EQ(Capture().size(), 2u);
}

TEST_F(EndedEarly, TheCrcListCountsCompleteCallsUnlessRetakesAreOff) {
  const std::uint32_t john = bbs::NameCrc("JOHN DOE");
  // Each record is a four-byte CRC after the list's header, so the size gives the count. The list
  // must exist by then: a size below the header's would wrap the unsigned subtraction.
  const auto records = [&] { return (dir.Read("Q.CRC").size() - kCrcListHeader.size()) / 4; };
  const auto call = [&](std::string_view keys, bool allow_retakes) {
    terminal = std::make_unique<terminal::DoorTerminal>(info, console);
    Type(keys);
    bbs::SharedTextFile script;
    auto run = CreateRunState(*terminal, "POLLDOR.DAT", script, allow_retakes);
    RunScript(script, "", *run);
    FinishRunState(std::move(run), script);
  };
  Script("POLLDOR.DAT", {"!USEC", "!CAPT ON Q.CRC", "?First", "?Second"});
  // Another caller's record makes the list exist before the first call, so AlreadyAnswered() has
  // to tell names apart and cannot pass merely on an empty list.
  AppendCrcRecord("Q.CRC", bbs::NameCrc("SOMEONE ELSE"));
  call("Y", true);  // dropped at the second question
  EXPECT_EQ(records(), 1u);
  EXPECT_FALSE(AlreadyAnswered("Q.CRC", true, "JOHN DOE"));
  call("YN", true);
  EXPECT_EQ(records(), 2u);
  EXPECT_TRUE(AlreadyAnswered("Q.CRC", true, "JOHN DOE"));
  // One try per caller: the record goes in at CAPT, whatever follows.
  call("", false);
  // JOHN DOE is in the list already and still gets another record, without having answered a
  // question: appending does not look for duplicates.
  EXPECT_EQ(records(), 3u);
  // The CRC is stored low byte first: 0x12345678 would end the file as 78 56 34 12.
  EXPECT_EQ(dir.Read("Q.CRC").substr(dir.Read("Q.CRC").size() - 4),
            std::string({static_cast<char>(john & 0xFF), static_cast<char>((john >> 8) & 0xFF),
                         static_cast<char>((john >> 16) & 0xFF),
                         static_cast<char>((john >> 24) & 0xFF)}));
  // CAPT OFF closes a complete block: the record goes in then.
  Script("POLLDOR.DAT", {"!USEC", "!CAPT ON Q.CRC", "?First", "!CAPT OFF", "?Second"});
  // The only key answers ?First. The silence comes at ?Second, after the block was closed, and no
  // longer keeps the record out.
  call("Y", true);
  EXPECT_EQ(records(), 4u);
}

TEST_F(EndedEarly, RepeInACaptureFileSkipsBlocksThatEndedEarly) {
  const std::string sep(kSeparator);
  dir.WriteDosLines(
      "OLD.CAP",
      {sep, "1.  JOHN DOE on 01-02-93 at 10:00:00", "2.  Yes",
       "3.  *** Ended early: carrier lost ***", sep, "1.  Al on Top on 01-02-93 at 10:05:00",
       "2.  Yes", sep, "1.  MARY on 01-02-93 at 11:00:00", "2.  No", sep,
       "1.  MARY on 01-03-93 at 11:00:00", "2.  *** Ended early: time up ***"});
  struct Case {
    std::string_view name;
    bool every_block;
    bool answered;
  };
  // A name has to match all of the header's text before the date part. "Al on Top" holds an " on "
  // itself, so "Al" must not match it, nor may a name reach into the date. MARY counts in both
  // modes, since her later unfinished block does not undo the complete one.
  const Case cases[] = {
      {"JOHN DOE", false, false},
      {"JOHN DOE", true, true},
      {"Al on Top", false, true},
      {"Al", false, false},
      {"MARY", false, true},
      {"MARY", true, true},
      {"Al on Top on 01-02-93", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AlreadyAnswered("OLD.CAP", false, c.name, c.every_block), c.answered)
        << c.name << " " << c.every_block;
  }
  // A complete block later in the file counts.
  dir.WriteDosLines("OLD.CAP", {sep, "1.  JOHN DOE on 01-02-93 at 10:00:00",
                                "2.  *** Ended early: inactivity ***", sep,
                                "1.  JOHN DOE on 01-03-93 at 10:00:00", "2.  Yes"});
  EXPECT_TRUE(AlreadyAnswered("OLD.CAP", false, "JOHN DOE"));
}

TEST_F(EndedEarly, ACallerWhoseCallEndedEarlyMayAnswerAgain) {
  // The script checks the very file that !CAPT writes, and does so before !CAPT, so a refused
  // caller leaves no block.
  const std::initializer_list<std::string_view> script = {"!IF REPE = POLLDOR.CAP",
                                                          "You have taken this survey already",
                                                          "!CANC",
                                                          "!ENDIF",
                                                          "!CAPT",
                                                          "?First",
                                                          "?Second"};
  for (const bool allow_retakes : {true, false}) {
    std::filesystem::remove(dir.File("POLLDOR.CAP"));
    Script("POLLDOR.DAT", script);
    // With retakes: dropped, answered, refused. Without: dropped, refused, refused; a
    // refused caller is asked nothing.
    const std::vector<std::string_view> keys = allow_retakes
                                                   ? std::vector<std::string_view>{"Y", "YN", ""}
                                                   : std::vector<std::string_view>{"Y", "", ""};
    // With retakes, Y leaves an unfinished block, YN passes the check and adds a complete one, and
    // the third call is refused: 2 blocks. Without retakes, the unfinished block is enough to
    // refuse both later calls: 1 block.
    for (std::string_view k : keys) {
      terminal = std::make_unique<terminal::DoorTerminal>(info, console);
      console.tee.clear();
      Type(k);
      bbs::SharedTextFile file;
      auto run = CreateRunState(*terminal, "POLLDOR.DAT", file, allow_retakes);
      RunScript(file, "", *run);
      FinishRunState(std::move(run), file);
    }
    const std::vector<std::string> lines = Capture();
    std::size_t blocks = 0;
    for (const std::string& line : lines)
      blocks += line == kSeparator ? 1 : 0;
    EXPECT_EQ(blocks, allow_retakes ? 2u : 1u);
    EXPECT_NE(Shown().find("You have taken this survey already"), std::string::npos);
  }
}

TEST_F(EndedEarly, ALongYesNoQuestionKeepsItsPrompt) {
  // With the ? in front, 254 makes a line of 255 characters, the length at which the script reader
  // cuts. Even at 250, question and " [y/N]" come to 256, so holding both to 255 would cost the
  // prompt its end.
  for (std::size_t length : {250u, 251u, 254u}) {
    console.tee.clear();
    const std::string question(length, 'x');
    Type("y");
    RunLines({"?" + question});
    EXPECT_NE(Shown().find(question + " [y/N] Yes\n"), std::string::npos) << length;
  }
}

// Enter held down at a question that wants an answer.
TEST_F(EndedEarly, AnEnterFloodEndsARequiredQuestionAsUnanswered) {
  for (const bool multi_line : {false, true}) {
    terminal = std::make_unique<terminal::DoorTerminal>(info, console);
    std::filesystem::remove(dir.File("POLLDOR.CAP"));
    // Far more than the flooded question takes: the rest is still queued when ;Then is asked and
    // answers it with an empty line.
    Type(std::string(1000, '\r'));
    if (multi_line) {
      RunLines({"!CAPT", "!RESP", ":Essay", "!RESP OFF", ";Then"});
    } else {
      RunLines({"!CAPT", ":Name", ";Then"});
    }
    // Ten N/A for the flooded question, then the run goes on to the next one.
    const std::vector<std::string> answers = Answers(Capture());
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kMostEmptyAnswers) + 1) << multi_line;
    EXPECT_EQ(answers.front(), "2.  N/A");
    // The multi-line question uses up one number however many lines it logs, so ;Then is 3. Each
    // single-line try takes its own number: ten tries are 2 to 11, and ;Then is 12.
    EXPECT_EQ(answers.back(), multi_line ? "3.  N/A" : "12. N/A");
  }
}

}  // namespace
}  // namespace polldor::engine::test
