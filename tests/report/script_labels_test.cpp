// Answer numbers labelled from the script's order, and where the order cannot tell them.

#include "report/script_labels.h"

#include "report/answer_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace polldor::report {
namespace {

// Writes short scripts to a temporary directory, has ReadScriptLabels work out which question each
// answer number belongs to, and compares the result. Labels() turns the segments, one for each
// capture the script opens, into one string for the table test; other tests read the notes and
// return codes directly. The last test also passes a block and the first segment to GroupAnswers,
// to see repeated tries of a question folded into one answer.
class LabelsTest : public test::TempDirTest {
 protected:
  // "n=label" per number, then "from n: why" when numbers stay unlabelled.
  std::string Labels(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
      text += l + "\r\n";
    dir.Write("Q.DAT", text);
    ScriptLabels labels;
    EXPECT_EQ(ReadScriptLabels("Q.DAT", labels), 0);
    std::string out;
    for (const CaptureSegment& s : labels.segments) {
      // Comparing addresses puts the bar before each segment but the first. The bar inside a label
      // such as "High | Low" is different: it joins questions that share a number.
      if (&s != &labels.segments.front()) out += "| ";
      for (const auto& [number, questions] : s.byNumber)
        out += std::to_string(number) + "=" + LabelText(s, number) + "; ";
      // Answer numbers start at 2, so 0 is free to mean that no number was left unlabelled.
      if (s.unlabelledFrom != 0) {
        out += "from " + std::to_string(s.unlabelledFrom) + ": " + s.why;
      }
    }
    return out;
  }
};

TEST_F(LabelsTest, NumbersFollowTheScriptOrder) {
  struct Row {
    const char* what;
    std::vector<std::string> script;
    std::string labels;
  };
  // Branches that ask equally many questions share numbers: High and Low are both 2, and Next is 3
  // either way. Where the counts differ, the numbers after them depend on the caller: after
  // Pets=2, Dog and Cat would make Next 5, but Why would make it 4, so labelling stops at 3. Lines
  // inside a LIST or MULT take no number, and a MULT without a title is named by its line.
  const Row rows[] = {
      {"every kind of question",
       {"?Yes or no", ":Name", ";Town", "#", "@", "!YESO Sure", "!LIST Colour", " Red", "!ENDLIST",
        "!MULT", " A", "!ENDLIST", "!PHONE", "!DATE"},
       "2=Yes or no; 3=Name; 4=Town; 5=Phone number; 6=Birth date; 7=Sure; 8=Colour; "
       "9=MULT at line 10; 10=Phone number; 11=Birth date; "},
      {"a new capture block starts again", {"?Before", "!CAPTURE ON", "?First"}, "2=First; "},
      {"a second capture keeps the first one's labels",
       {"!CAPTURE ON", "?One", "?Two", "!CAPTURE ON", "?Three"},
       "2=One; 3=Two; | 2=Three; "},
      {"a jump in the first capture leaves the second unlabelled too",
       {"!CAPTURE ON", "?One", "!GOTO X", "!LABEL X", "!CAPTURE ON", "?Two"},
       "2=One; | from 2: the GOTO at line 3 changes the order of questions"},
      {"no capture, no numbers", {"!CAPTURE OFF", "?Lost", "!CAPTURE ON", "?Kept"}, "2=Kept; "},
      {"IF and ELSE asking as many",
       {"!IF SECU > 10", "?High", "!ELSE", "?Low", "!ENDIF", "?Next"},
       "2=High | Low; 3=Next; "},
      {"IF asking only sometimes",
       {"?First", "!IF SECU > 10", "?High", "!ENDIF", "?Next"},
       "2=First; from 3: the IF block of line 2 asks questions only when its condition holds"},
      {"IF without questions", {"!IF SECU > 10", "Text", "!ENDIF", "?Next"}, "2=Next; "},
      {"Yes and No sections asking as many",
       {"?Pets", "+", "?Dog", "+", "-", "?Why not", "-", "?Next"},
       "2=Pets; 3=Dog | Why not; 4=Next; "},
      {"only the Yes section asks",
       {"?Pets", "+", "?Dog", "+", "?Next"},
       "2=Pets; from 3: the + part of line 2 asks questions for one answer only"},
      {"blocks asking different numbers",
       {"?Pets", "+B", "?Dog", "?Cat", "+E", "-B", "?Why", "-E", "?Next"},
       "2=Pets; from 3: the Yes and No parts ending at line 8 ask different numbers of "
       "questions"},
      {"a jump",
       {"?First", "!GOTO END", "?Skipped", "!LABEL END", "?Last"},
       "2=First; from 3: the GOTO at line 2 changes the order of questions"},
      {"a called script",
       {"?First", "!CALL SUB.DAT", "?Last"},
       "2=First; from 3: the script called at line 2 may ask questions"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Labels(row.script), row.labels);
  }
}

TEST_F(LabelsTest, RequiredSingleLineQuestionsAreNoted) {
  dir.Write("Q.DAT", ":Name\r\n!RESP ON\r\n:Story\r\n");
  ScriptLabels labels;
  ASSERT_EQ(ReadScriptLabels("Q.DAT", labels), 0);
  // Only ":Name" is noted; ":Story" comes after !RESP ON and takes a response of several lines.
  ASSERT_EQ(labels.notes.size(), 1u);
  EXPECT_NE(labels.notes[0].find("line 1"), std::string::npos);
}

TEST_F(LabelsTest, TheGlobalScriptBesideItRunsFirst) {
  dir.Write("POLLDOR.CFG", "!RESPONSE ON\r\n");
  dir.Write("Q.DAT", ":Story\r\n");
  ScriptLabels labels;
  ASSERT_EQ(ReadScriptLabels("Q.DAT", labels), 0);
  // No note for ":Story" shows that the !RESPONSE ON of POLLDOR.CFG was in force before Q.DAT was
  // read.
  EXPECT_TRUE(labels.notes.empty());
  EXPECT_EQ(ReadScriptLabels("MISSING.DAT", labels), 2);
}

TEST_F(LabelsTest, TriesOfARequiredQuestionAreFoldedWhereTheScriptIsCertain) {
  struct Row {
    const char* what;
    std::vector<std::string> script;
    std::vector<std::pair<std::uint32_t, std::string>> lines;
    std::string groups;  // "number=first line" per answer
  };
  // Each empty try of a required question used up a number. In the first row N/A, N/A and Bob at 2
  // to 4 are one answer, so Bob becomes 2 and Yes moves from 5 to 3. Folding needs certainty about
  // what follows: where an optional text or an unlabelled number comes next, N/A may be a real
  // answer and the numbers stay as captured.
  const Row rows[] = {
      {"two empty tries before a name, then a yes/no",
       {":Name", "?Pets"},
       {{2, "N/A"}, {3, "N/A"}, {4, "Bob"}, {5, "Yes"}},
       "2=Bob 3=Yes"},
      {"the last question of the script",
       {"?Pets", ":Name"},
       {{2, "No"}, {3, "N/A"}, {4, "Ann"}},
       "2=No 3=Ann"},
      {"a response ended by Q before any line, asked again",
       {"!RESP ON", ":Story", "!RESP OFF", "?Pets"},
       {{2, "Q"}, {3, "Once upon"}, {3, "END"}, {4, "No"}},
       "2=Once upon 3=No"},
      {"an optional text next: N/A may be its answer, nothing moves",
       {":Name", ";Town"},
       {{2, "N/A"}, {3, "N/A"}, {4, "Bob"}},
       "2=N/A 3=N/A 4=Bob"},
      {"no label after it where the script cannot tell",
       {":Name", "!IF SECU > 10", "?High", "!ENDIF"},
       {{2, "N/A"}, {3, "Bob"}},
       "2=N/A 3=Bob"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string text;
    for (const std::string& l : row.script)
      text += l + "\r\n";
    dir.Write("Q.DAT", text);
    ScriptLabels labels;
    ASSERT_EQ(ReadScriptLabels("Q.DAT", labels), 0);
    bbs::CaptureBlock block;
    for (const auto& [number, line] : row.lines)
      block.AddAnswer(number, line);
    std::vector<AnswerGroup> groups;
    // The first segment is enough, as none of these scripts opens a second capture.
    GroupAnswers(block, &labels.segments.front(), groups);
    std::string got;
    // Only the first line of each group is shown, so the END after "Once upon" does not appear.
    // The text is looked up through the block, which has to outlive the groups.
    for (const AnswerGroup& g : groups)
      got += (got.empty() ? "" : " ") + std::to_string(g.number) + "=" +
             std::string(block.text(block.answers()[g.from]));
    EXPECT_EQ(got, row.groups);
  }
}

}  // namespace
}  // namespace polldor::report
