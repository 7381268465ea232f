/*
 * Checks how the engine offers choices and records what the caller picks. Most tests queue the
 * caller's keys, run a script, then compare the text shown with the answer lines captured. The
 * others build a menu directly to check its box, its hot keys and its faults, or check the two
 * time sentences. Keys have to be queued before the run or the choice that reads them.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/menu.h"
#include "tests/engine/engine_fixture.h"

namespace polldor::engine::test {
namespace {

using Choices = EngineTest;

// Drops the first two captured lines, so tests compare only what was answered. A shorter capture
// gives an empty list instead of an iterator past the end.
std::vector<std::string> Answers(const std::vector<std::string>& capture) {
  return capture.size() > 2 ? std::vector<std::string>(capture.begin() + 2, capture.end())
                            : std::vector<std::string>{};
}

// The keys x and 2 match no item and leave no trace; the lower-case b then picks B and is stored
// as a capital.
TEST_F(Choices, ListShowsItemsAndCapturesTheChoice) {
  Type("x2b");
  RunLines({"!CAPT", "!LIST Colour", " Red", " Green", " Blue", "!ENDLIST", "after"});
  EXPECT_EQ(Shown(), "[ Colour ]\n[A]  Red\n[B]  Green\n[C]  Blue\n[A B C] B\nafter\n");
  EXPECT_EQ(Answers(Capture()), std::vector<std::string>{"2.  [B]  Green"});
  EXPECT_EQ(after->Answers[0], 'B');
}

// C and A each remove their item, which leaves B and D beside Quit. Q ends the passes, and Y goes
// to the next question, numbered 3.
TEST_F(Choices, MultTakesChoicesUnderOneNumberUntilQuit) {
  Type("CAQY");
  RunLines({"!CAPT", "!MULT", " Red", " Green", " Blue", " Black", "!ENDL", "?Next"});
  EXPECT_EQ(Answers(Capture()),
            (std::vector<std::string>{"2.  [C]  Blue", "2.  [A]  Red", "2.  [Q] Quit", "3.  Yes"}));
  // Chosen items are gone from the next pass.
  EXPECT_NE(Shown().find("[B D Q] "), std::string::npos);
}

// O picks Other, the text up to the carriage return is the detail line, and the final n answers
// the next question.
TEST_F(Choices, OtherWithDetailLogsTheTypedLineUnderTheSameNumber) {
  Type("Oa purple one\rn");
  RunLines({"!CAPT", "!OTHER", "!DETAIL", "!LIST", " Red", " Blue", "!ENDL", "?Next"});
  EXPECT_NE(Shown().find("Please specify (1 line only)\n"), std::string::npos);
  EXPECT_EQ(Answers(Capture()),
            (std::vector<std::string>{"2.  [O] Other", "2.  a purple one", "3.  No"}));
}

// Letters are given after filtering: at level 49 the second item drops out and B means Also, at 50
// B means Fifty.
TEST_F(Choices, FiltersOfferItemsByTheCallersLevelAndAreNotShown) {
  for (std::int32_t level : {49, 50}) {
    info.securityLevel = level;
    console.tee.clear();
    Type("B");
    RunLines({"!LIST", " Everyone", " Fifty ,SECU >= 50", " Also", "!ENDL"});
    if (level == 50) {
      EXPECT_NE(Shown().find("[B]  Fifty\n"), std::string::npos);
    } else {
      EXPECT_NE(Shown().find("[B]  Also\n"), std::string::npos);
    }
    EXPECT_EQ(Shown().find(",SEC"), std::string::npos);
  }
}

// Both filters fail and no key is queued, so the list has to finish without waiting for one.
TEST_F(Choices, ListWithFewerThanTwoItemsAnswersQuitAndShowsNothing) {
  RunLines({"!CAPT", "!LIST", " Only ,SECU > 1000", " Hidden ,SECU > 1000", "!ENDL", "after"});
  EXPECT_EQ(Shown(), "after\n");
  EXPECT_EQ(Answers(Capture()), std::vector<std::string>{"2.  N/A"});
  EXPECT_EQ(after->Answers[0], 'Q');
}

TEST_F(Choices, MenuGetsQuitOnlyWithAllowEscape) {
  Type("A");
  RunLines({"!MENU", " One", " Two", "!ENDL"});
  EXPECT_NE(Shown().find("[A B] "), std::string::npos);
  console.tee.clear();
  Type("Q");
  RunLines({"!ALLOW", "!MENU", " One", " Two", "!ENDL", "after"});
  EXPECT_NE(Shown().find("[A B Q] Q"), std::string::npos);
  EXPECT_NE(Shown().find("after"), std::string::npos);
}

// Three is dropped because the script ends right after it. With no title given, the heading is an
// empty line.
TEST_F(Choices, LastLineWithoutEndLineIsNoItem) {
  Type("A");
  RunLines({"!LIST", " One", " Two", " Three"});
  EXPECT_EQ(Shown(), "\n[A]  One\n[B]  Two\n[A B] A\n");
}

// Quit still answers to 3 on the second pass, although Blue has gone by then.
TEST_F(Choices, NumberedChoicesPickByLabelAlsoOtherAndQuit) {
  Type("2\r3\r");  // Blue, then Quit by its number
  RunLines({"!CAPT", "!NUMB", "!MULT", " Red", " Blue", "!ENDL"});
  EXPECT_NE(Shown().find("[1]  Red\n[2]  Blue\n[3] Quit\n[1..3] 2"), std::string::npos);
  // The number typed is no answer of its own: both picks share the question's number.
  EXPECT_EQ(Answers(Capture()), (std::vector<std::string>{"2.  [2]  Blue", "2.  [3] Quit"}));
}

// Each character is one byte here, so size() counts columns: the top line is 2 + 10 + 64 + 2 = 78.
TEST_F(Choices, BoxedMenuLinesAre78Wide) {
  Menu menu(T(), Menu::kBorder);
  menu.SetTitle("Colour");
  menu.AddItem("Red");
  menu.AddItem("Blue");
  menu.Show();
  const std::vector<std::string> lines = polldor::test::DosLines(console.tee);
  ASSERT_EQ(lines.size(), 4u);
  for (const std::string& line : lines)
    EXPECT_EQ(line.size(), 78u) << line;
  EXPECT_EQ(lines[0], "\xD5\xCD[ Colour ]" + std::string(64, '\xCD') + "\xCD\xB8");
  EXPECT_EQ(lines[1], "\xB3 [A] Red" + std::string(67, ' ') + " \xB3");
  EXPECT_EQ(lines[3], "\xD4" + std::string(76, '\xCD') + "\xBE");
}

// Hot keys are compared without regard to case. The clash ends the call as soon as the item is
// added, and the second item is not kept.
TEST_F(Choices, DuplicateHotKeyEndsTheCall) {
  Menu menu(T(), 0);
  menu.AddItem("One", 'a');
  menu.AddItem("Two", 'A');
  EXPECT_EQ(T().EndReason, terminal::kEndDuplicateHotKey);
  EXPECT_EQ(menu.fault(), "has two items with the hot key A");
  EXPECT_EQ(menu.itemCount(), 1);
}

// Keys run upward from A, which is 65, so item 63 gets 65 + 62 = 127 and one more would need 128.
TEST_F(Choices, ItemsPastTheLastHotKeyAreAFaultNotWrappedKeys) {
  Menu menu(T(), 0);
  for (int i = 0; i < 63; ++i)
    menu.AddItem("item");
  EXPECT_EQ(menu.items().back().hotKey, 127);
  EXPECT_TRUE(menu.fault().empty());
  EXPECT_EQ(T().EndReason, terminal::kEndNone);
  menu.AddItem("one too many");
  EXPECT_EQ(menu.fault(), "has more items than hot keys");
  EXPECT_EQ(menu.itemCount(), 63);
  EXPECT_EQ(T().EndReason, terminal::kEndDuplicateHotKey);
}

// A label is fixed when its item is added, so Three stays C after B is removed. Choose draws the
// menu itself.
TEST_F(Choices, RemovedItemKeepsTheOtherLabels) {
  Menu menu(T(), 0);
  for (const char* text : {"One", "Two", "Three"})
    menu.AddItem(text);
  menu.RemoveItem('B');
  Type("C");
  menu.Choose();
  EXPECT_NE(console.tee.find("[A] One\r\n[C] Three\r\n[A C] C"), std::string::npos);
  EXPECT_EQ(menu.ChosenItemText(), "[C] Three");
}

// Hour 0 reads as 12 a.m. and 13 as 1 p.m. Seconds online are cut to whole minutes, so 150 gives
// 2, and only a count of one drops the plural.
TEST_F(Choices, TimeLines) {
  EXPECT_EQ(PresentTimeLine(), "It is presently  9:05 a.m. on Mon., Dec.  6, 1993.");
  clock.Set(platform::LocalTime{2001, 7, 14, 6, 0, 30, 0, 0});
  EXPECT_EQ(PresentTimeLine(), "It is presently 12:30 a.m. on Sat., Jul. 14, 2001.");
  clock.Set(platform::LocalTime{2001, 7, 14, 6, 13, 1, 0, 0});
  EXPECT_EQ(PresentTimeLine(), "It is presently  1:01 p.m. on Sat., Jul. 14, 2001.");
  EXPECT_EQ(TimeOnLine(61, "59"), "You have been on 1 minute with 59 remaining.");
  EXPECT_EQ(TimeOnLine(150, "8"), "You have been on 2 minutes with 8 remaining.");
}

}  // namespace
}  // namespace polldor::engine::test
