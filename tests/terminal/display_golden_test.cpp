// Display files through the whole terminal, byte for byte and cell for cell: what the caller
// is sent, the console's copy of the conversation and the screen (characters, attributes,
// cursor) and the sounds are compared with golden files. The files hold every kind of control code,
// ANSI sequences taken and refused, long lines, lone CRs and lines that wrap at the edge.
//
// POLLDOR_RECORD_GOLDEN=1 writes the golden files anew instead of comparing.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "terminal/door_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/terminal/terminal_fixture.h"

namespace polldor::terminal::test {
namespace {

const std::string kGoldenDir = std::string(POLLDOR_SOURCE_DIR) + "/tests/fixtures/display/";

// Printable ASCII as it is, every other byte as \xNN; a new line after each LF.
std::string Escaped(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127 && c != '\\') {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      if (c == '\n') out += '\n';
    }
  }
  return out;
}

// Control codes, in a plain display file: every byte below 32 but LF and Ctrl-Z, each
// marked; the page-pause switches, so the display runs through; lines of every length
// around the screen's width and beyond the line limit; code-page-437 characters.
std::string PlainShowcase() {
  std::string text =
      "\x10\x02"
      "Every control code, each between brackets:\r\n";
  for (int c = 1; c < 32; ++c) {
    if (c == '\n' || c == 0x1A) continue;
    text += "code " + std::to_string(c) + " [" + static_cast<char>(c) + "]";
    if (c == 5) text += '\x02';  // pauses stay off: nobody answers them here
    text += "\r\n";
  }
  text += "a lone\rCR, a CR\r\rtwice, and one before the end\r\r\n";
  text += "tab\there, backspace\b\b\bover, bell\x07 rings\r\n";
  for (int n : {79, 80, 81, 159, 160, 161, 300})
    text += std::string(static_cast<std::size_t>(n), static_cast<char>('A' + n % 26)) + "\r\n";
  std::string high;
  for (int c = 128; c < 256; ++c)
    high += static_cast<char>(c);
  text += high + "\r\n";
  text += "\x16 from \x14, level \x19, \x17K up\r\n";
  text += "a line ended by a lone LF\nand the next\r\n";
  for (int i = 1; i <= 30; ++i)
    text += "scrolling line " + std::to_string(i) + "\r\n";
  text += "pauses again\x05 and the text ends\r\n\x1A after the end";
  return text;
}

// ANSI art and the sequences the console takes, refuses or gives up on.
std::string AnsiShowcase() {
  std::string text = "\x02\033[2J\033[H\033[1;33;44mbright yellow on blue\033[0m\r\n";
  const char* sequences[] = {
      "\033[5;10Hat 10,5",
      "\033[Hhome",
      "\033[1;31mbold red\033[m",
      "\033[31;1mred bold",
      "\033[5m\033[44mblink off",
      "\033[7m\033[32mreversed green",
      "\033[27mnot reversed",
      "\033[8mhidden\033[0m",
      "\033[1;2;3;4;5;6mtoo many",
      "\033[;5Hempty first",
      "\033[1;;5Htwo semicolons",
      "\033[?25hquestion",
      "\033xnot a bracket",
      "\033[s\033[3;3Hsaved\033[uback",
      "\033[10C>\033[3D<\033[2A^\033[B.",
      "\033[99;99Hnowhere",
      "\033[=7hmode",
      "\033[123456mlong number",
      "\033[40000mbeyond 16 bits",
      "\033[Kcleared",
      "\033[1Kleft",
      "\033[2Kwhole",
      "\033[0Jbelow",
      "\033[1Jabove",
      "\033[3Jnothing",
      "\033[9Knothing",
      "\033[zunknown final",
      "a sequence cut by the line end \033[3",
      "\033[4m\033[36munderlined cyan \033[40;37mgrey on black",
      "form\ffeed",
      "bell\x07!",
      "\033\033[32mdouble escape",
  };
  for (const char* s : sequences)
    text += std::string(s) + "\r\n";
  unsigned n = 0;
  const char* colours[] = {"\033[0;1;33;44m", "\033[0;36m", "\033[1;37;41m", "\033[0;32;40m"};
  for (int row = 0; row < 30; ++row) {
    text += "\033[" + std::to_string(row % 20 + 1) + ";1H";
    for (int block = 0; block < 8; ++block) {
      text += colours[(n + static_cast<unsigned>(block)) % 4];
      for (int i = 0; i < 9; ++i)
        text += static_cast<char>(0xB0 + (n + static_cast<unsigned>(i)) % 4);
      text += static_cast<char>(0xBA);
    }
    text += "\033[0m\r\n";
    ++n;
  }
  text += "\x16 sees \x19\r\n";
  return text;
}

class DisplayGoldenTest : public TerminalTest {
 protected:
  DisplayGoldenTest() : cwd_(dir.path()) {}

  // The display of `text` as name, on a remote terminal with the status frame shown.
  std::string Run(bool ansi, const std::string& name, const std::string& text,
                  std::uint16_t char_delay = 0) {
    console.screen() = platform::Screen();
    console.tee.clear();
    sounds_.clear();
    console.screen().SetSoundHook([this](int hz, int ms) {
      sounds_ += std::to_string(hz) + " Hz " + std::to_string(ms) + " ms\n";
    });
    dir.Write(name, text);
    info.ansi = ansi;
    info.baudRate = 2400;
    DoorTerminal& t = Remote();
    t.CharDelay = char_delay;
    t.SetStatusInfo("GOLDEN", "POLLDOR", "1.0a");
    EXPECT_FALSE(t.DisplayFile(name));
    EXPECT_EQ(t.EndReason, kEndNone);
    return Record(char_delay == 0);
  }

  std::string Record(bool with_frame) {
    std::ostringstream out;
    out << "== sent to the caller\n" << Escaped(line().sent) << "\n";
    out << "== the console's copy\n" << Escaped(console.tee) << "\n";
    out << "== sounds\n" << sounds_;
    out << "== screen: characters, then attributes\n";
    // The frame's clock moves while a paced display waits; a comparison of paced and
    // unpaced runs leaves the frame out.
    for (int row = with_frame ? 1 : 5; row <= platform::Screen::kHeight; ++row) {
      std::string chars;
      std::string attrs;
      for (int col = 1; col <= platform::Screen::kWidth; ++col) {
        const platform::Cell cell = screen().At(col, row);
        chars += static_cast<char>(cell.ch);
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", cell.attr);
        attrs += hex;
      }
      out << Escaped(chars) << "\n" << attrs << "\n";
    }
    out << "cursor " << screen().CursorColumn() << "," << screen().CursorRow() << " attribute "
        << static_cast<int>(screen().Attr()) << "\n";
    return out.str();
  }

  void ExpectGolden(const std::string& golden, const std::string& actual) {
    const std::string path = kGoldenDir + golden;
    if (const char* record = std::getenv("POLLDOR_RECORD_GOLDEN"); record && *record == '1') {
      std::ofstream(path, std::ios::binary) << actual;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no golden file " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    // Line by line, so a difference shows where it is.
    std::istringstream want(expected.str());
    std::istringstream got(actual);
    std::string w;
    std::string g;
    for (int n = 1; std::getline(want, w); ++n) {
      ASSERT_TRUE(std::getline(got, g)) << golden << ": ends before line " << n;
      ASSERT_EQ(g, w) << golden << ", line " << n;
    }
    EXPECT_FALSE(std::getline(got, g)) << golden << ": more than the golden file";
  }

  polldor::test::TempDir dir;

 private:
  polldor::test::ScopedChdir cwd_;
  std::string sounds_;
};

TEST_F(DisplayGoldenTest, PlainTextCallerGetsEveryControlCodeAsBefore) {
  ExpectGolden("plain.golden", Run(false, "SHOW.BBS", PlainShowcase()));
}

TEST_F(DisplayGoldenTest, AnsiCallerAndConsoleGetEverySequenceAsBefore) {
  ExpectGolden("ansi.golden", Run(true, "SHOW.CLR", AnsiShowcase()));
}

// A paced console writes one character at a time; the unpaced one hands on whole runs.
// Both must leave the same bytes and the same screen.
TEST_F(DisplayGoldenTest, RunsAndSingleCharactersLeaveTheSameScreen) {
  for (const bool ansi : {false, true}) {
    const std::string name = ansi ? "SHOW.CLR" : "SHOW.BBS";
    const std::string text = ansi ? AnsiShowcase() : PlainShowcase();
    Run(ansi, name, text, 0);
    const std::string runs = Record(false);
    Run(ansi, name, text, 1);
    const std::string single = Record(false);
    EXPECT_EQ(runs, single) << (ansi ? "ANSI" : "plain");
  }
}

}  // namespace
}  // namespace polldor::terminal::test
