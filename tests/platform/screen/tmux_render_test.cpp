// The terminal console as tmux shows it: frame, glyphs and colours, the keys tmux sends
// for a sysop's key presses, the pop-up editor, suspend and resume, and the terminal after
// the end.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/screen/render_demo.h"
#include "tests/platform/screen/tmux_session.h"

namespace polldor::platform::test {
namespace {

using polldor::test::TmuxSession;

// Starts the demo in a new tmux session for each test and terminal type, then judges it by the
// screen tmux captures. SetUp returns only once the demo is ready, or skips the test where tmux is
// missing. Tests send keys and wait for the text that answers them before they capture, since the
// demo draws in its own time.
class TmuxRenderTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    session_ = std::make_unique<TmuxSession>(
        std::vector<std::string>{SelfPath()},
        polldor::test::EnvList{
            {kDemoVariable, "show"}, {"POLLDOR_CONSOLE", "tty"}, {"LANG", "C.UTF-8"}},
        GetParam());
    if (!session_->available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->WaitFor(kReadyText)) << session_->Capture();
  }

  // Presses one key and waits for the demo to show the word it decoded.
  std::string Press(const std::string& key, bool literal = false) {
    char tag[32];
    // The running number tells this answer from an older one still on the screen: the third press
    // waits for "003 KEY ". The demo must count the same presses, so a key that is lost or
    // reported twice puts later ones out of step.
    std::snprintf(tag, sizeof tag, "%03d KEY ", ++presses_);
    session_->SendKeys({key}, literal);
    if (!session_->WaitFor(tag)) return "nothing";
    const std::string screen = session_->Capture();
    // The decoded word is the four hex digits right after the tag.
    return screen.substr(screen.find(tag) + std::strlen(tag), 4);
  }

  int presses_ = 0;
  std::unique_ptr<TmuxSession> session_;
};

TEST_P(TmuxRenderTest, FrameGlyphsAndColoursShow) {
  const std::vector<std::string> rows = session_->Rows();
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[0].rfind("╒═", 0), 0u) << rows[0];
  EXPECT_NE(rows[0].find("═╣ Render demo ╠═"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("═╕"), std::string::npos) << rows[0];
  EXPECT_NE(rows[2].find("│User: Sysop ■ üéä ░▒▓█"), std::string::npos) << rows[2];
  EXPECT_NE(rows[3].find("╘═"), std::string::npos);
  EXPECT_NE(rows[3].find("Press Home or F1 for Help═╛"), std::string::npos) << rows[3];
  const std::vector<std::string> coloured = session_->Rows(true);
  EXPECT_NE(coloured[0].find("44m"), std::string::npos) << coloured[0];  // blue frame
  EXPECT_NE(coloured[3].find("47m"), std::string::npos) << coloured[3];  // grey hint
}

TEST_P(TmuxRenderTest, SysopKeysArriveAsPcKeyWords) {
  struct Case {
    const char* key;
    const char* word;
  };
  // The high byte is the PC scan code and the low byte the character: Enter is 1C and 0D. Function
  // and cursor keys have a low byte of 00, while C-a and a plain letter come with a high byte of
  // 00.
  const Case cases[] = {
      {"F1", "3B00"},     {"F2", "3C00"},    {"F5", "3F00"},     {"F6", "4000"},
      {"F7", "4100"},     {"F10", "4400"},   {"Home", "4700"},   {"End", "4F00"},
      {"Up", "4800"},     {"Down", "5000"},  {"Left", "4B00"},   {"Right", "4D00"},
      {"PPage", "4900"},  {"NPage", "5100"}, {"M-c", "2E00"},    {"M-d", "2000"},
      {"M-j", "2400"},    {"M-F2", "6900"},  {"Escape", "011B"}, {"Enter", "1C0D"},
      {"BSpace", "0E08"}, {"Tab", "0F09"},   {"C-a", "0001"},    {"a", "0061"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Press(c.key), c.word) << c.key;
  // Sent as literal text because it is no tmux key name; 81 is ü in code page 437.
  EXPECT_EQ(Press("ü", true), "0081");
}

TEST_P(TmuxRenderTest, PopupEditorSuspendAndCleanEnd) {
  session_->SendKeys({"e"});
  ASSERT_TRUE(session_->WaitFor("New Security Level: 10")) << session_->Capture();
  // First and last match differ only if two top left corners are on the screen, the main frame's
  // and the pop-up's.
  EXPECT_NE(session_->Capture().find("╒═══"), session_->Capture().rfind("╒═══"));
  // The typed text replaces the 10 on offer and is not added to it, so the result is -42.
  session_->SendKeys({"-", "4", "2", "Enter"});
  ASSERT_TRUE(session_->WaitFor("VALUE -42")) << session_->Capture();
  EXPECT_EQ(session_->Capture().find("New Security Level"), std::string::npos);

  session_->SendKeys({"e"});
  ASSERT_TRUE(session_->WaitFor("New Security Level: 10"));
  // Escape after a typed digit must leave the editor without handing over a value.
  session_->SendKeys({"9", "Escape"});
  ASSERT_TRUE(session_->WaitFor("LEFT")) << session_->Capture();

  session_->SendKeys({"s"});
  ASSERT_TRUE(session_->WaitFor("RESUMED")) << session_->Capture();
  EXPECT_EQ(session_->Rows()[0].rfind("╒═", 0), 0u);  // all drawn again

  session_->SendKeys({"q"});
  ASSERT_TRUE(session_->WaitFor("TERMIOS RESTORED")) << session_->Capture();
  const std::string after = session_->Capture();
  // Back on the terminal's own screen: the shell side saw only what the demo printed
  // while suspended and after the end.
  EXPECT_EQ(after.find("╒"), std::string::npos) << after;
  EXPECT_NE(after.find("SUSPENDED"), std::string::npos) << after;
}

INSTANTIATE_TEST_SUITE_P(Terminals, TmuxRenderTest, ::testing::Values("tmux-256color", "screen"),
                         [](const auto& param_info) {
                           std::string name = param_info.param;
                           for (char& c : name) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so tmux-256color becomes tmux_256color.
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace polldor::platform::test
