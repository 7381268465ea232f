/*
 * Loads small INI texts from a temporary directory and checks what the lookups, the load flags and
 * the write-back make of them. Loading splits the text into sections of stored lines, trimmed
 * unless a flag says otherwise; a lookup searches a section's lines for the key, and the typed
 * getters convert what they find or return the caller's default. The fixture captures the console,
 * so messages are compared as well. A written-back file is made from the stored lines, so whatever
 * the load dropped is gone from it.
 */
#include "config/ini_file.h"

#include "platform/dos/dos.h"
#include "tests/support/captured_console.h"
#include "tests/support/temp_dir.h"

namespace polldor::config {
namespace {

class IniFileTest : public test::TempDirTest {
 protected:
  std::unique_ptr<IniFile> Load(std::string_view text, std::uint8_t flags = 0) {
    dir.Write("POLLDOR.INI", text);
    return IniFile::Load("POLLDOR.INI", flags);
  }
  test::CapturedConsole console;
};

TEST_F(IniFileTest, LookupsAsTheProgramMakesThem) {
  struct Row {
    const char* what;
    const char* text;
    const char* version;  // GetString CONFIGURATION VERSION
    bool fossil;          // GetBoolean CONFIGURATION FOSSIL, default false
    const char* console;
  };
  // Both lookups run on each row, so an empty version or a false FOSSIL may simply mean not found.
  // A bad boolean gives the default too, and only the console text tells the two apart. The first
  // matching line settles the answer, which is why the stray line F hides the FOSSIL=y below it.
  const Row rows[] = {
      {"plain", "[CONFIGURATION]\r\nVERSION=1.0a\r\nFOSSIL=Yes\r\n", "1.0a", true, ""},
      {"no header", "VERSION=1.0a\r\nFOSSIL=Yes\r\n", "", false, ""},
      {"lines before the header belong to it", "VERSION=1.0a\r\n[CONFIGURATION]\r\nFOSSIL=y\r\n",
       "1.0a", true, ""},
      {"header with a trailing blank", "[CONFIGURATION] \r\nVERSION=1.0a\r\n", "", false, ""},
      {"lower-case header", "[configuration]\r\nversion=1.0a\r\n", "1.0a", false, ""},
      {"indented header is a stored line", "[OTHER]\r\n  [CONFIGURATION]\r\nVERSION=1.0a\r\n", "",
       false, ""},
      {"only the first of two sections",
       "[CONFIGURATION]\r\nFOSSIL=No\r\n[CONFIGURATION]\r\nVERSION=1.0a\r\n", "", false, ""},
      {"blank before the equals sign", "[CONFIGURATION]\r\nFOSSIL =yes\r\n", "", true, ""},
      {"blanks before a boolean", "[CONFIGURATION]\r\nFOSSIL=  yes\r\n", "", true, ""},
      {"bad boolean", "[CONFIGURATION]\r\nFOSSIL=maybe\r\n", "", false,
       "Bad boolean value: FOSSIL=maybe\n"},
      {"string keeps a leading blank", "[CONFIGURATION]\r\nVERSION= 1.0a\r\n", " 1.0a", false, ""},
      {"comment line sets nothing", "[CONFIGURATION]\r\n; FOSSIL=Yes\r\n", "", false, ""},
      {"a comment after a value is part of it",
       "[CONFIGURATION]\r\nVERSION=1.0a ; comment\r\nFOSSIL=Yes ; comment\r\n", "1.0a ; comment",
       true, ""},
      {"empty value is true", "[CONFIGURATION]\r\nFOSSIL=\r\n", "", true, ""},
      {"prefix match: FOSSILS", "[CONFIGURATION]\r\nFOSSILS=Yes\r\n", "", true, ""},
      // Matches as a beginning of the key and is its own value: F is false.
      {"a line that begins the key", "[CONFIGURATION]\r\nF\r\nFOSSIL=y\r\n", "", false, ""},
      {"first of two keys wins", "[CONFIGURATION]\r\nFOSSIL=1\r\nFOSSIL=0\r\n", "", true, ""},
      {"trailing blanks trimmed", "[CONFIGURATION]\r\nVERSION=1.0a   \r\n", "1.0a", false, ""},
      {"leading controls trimmed", "[CONFIGURATION]\r\n \t VERSION=1.0a\r\n", "1.0a", false, ""},
      {"lone LF line ends", "[CONFIGURATION]\nVERSION=1.0a\n", "1.0a", false, ""},
      {"Ctrl-Z ends the text", "[CONFIGURATION]\r\n\x1AVERSION=1.0a\r\n", "", false, ""},
  };
  for (const Row& row : rows) {
    // The capture collects over the whole test, so it is emptied for each row to be compared with
    // that row's message alone.
    console.clear();
    auto ini = Load(row.text);
    ASSERT_NE(ini, nullptr) << row.what;
    EXPECT_EQ(ini->GetString("CONFIGURATION", "VERSION"), row.version) << row.what;
    EXPECT_EQ(ini->GetBoolean("CONFIGURATION", "FOSSIL", false), row.fossil) << row.what;
    EXPECT_EQ(console.text(), row.console) << row.what;
  }
}

TEST_F(IniFileTest, NumbersAndTheirErrors) {
  // C has a stray letter and E is one more than a signed 32-bit number holds; both give the
  // default and a message. A missing key gives the default silently.
  auto ini = Load("[S]\r\nA=42\r\nB=-7  \r\nC=12x\r\nD=\r\nE=2147483648\r\nF= 5\r\n");
  ASSERT_NE(ini, nullptr);
  EXPECT_EQ(ini->GetNumber("S", "A", -1), 42);
  EXPECT_EQ(ini->GetNumber("S", "B", -1), -7);
  EXPECT_EQ(ini->GetNumber("S", "C", -1), -1);
  EXPECT_EQ(ini->GetNumber("S", "D", -1), 0);  // empty value: found, 0
  EXPECT_EQ(ini->GetNumber("S", "E", -1), -1);
  EXPECT_EQ(ini->GetNumber("S", "F", -1), 5);
  EXPECT_EQ(ini->GetNumber("S", "MISSING", -1), -1);
  EXPECT_EQ(console.text(), "Bad number format: C=12x\nBad number format: E=2147483648\n");
}

TEST_F(IniFileTest, EmptySectionOrKeyIsNeverFound) {
  // The section [] really exists here, so the first lookup fails because of the empty name and not
  // for want of a section. An empty key would otherwise match the first line, being a beginning of
  // any text.
  auto ini = Load("[]\r\nA=1\r\n[S]\r\nA=2\r\n");
  ASSERT_NE(ini, nullptr);
  IniValue v;
  EXPECT_FALSE(ini->GetValue("", "A", IniKind::kString, v));
  EXPECT_FALSE(ini->GetValue("S", "", IniKind::kString, v));
  EXPECT_EQ(ini->GetString("S", "a"), "2");
}

TEST_F(IniFileTest, LoadFlags) {
  // The text has something for each flag to act on: blanks at both ends, a comment after a value,
  // an empty line, a ^M and a line that is all comment.
  const char* text = "[S]\r\n  A=x ; note  \r\n\r\nB=one^Mtwo\r\n; whole comment\r\n";
  struct Row {
    std::uint8_t flags;
    std::vector<std::string> lines;
    const char* b;
  };
  // Each row sets one flag at most, so its difference from the first row is that flag's doing.
  // Cutting comments also drops the line that held nothing else. kIniCaretM leaves the stored line
  // alone and turns ^M into CR LF only in the value returned.
  const Row rows[] = {
      {0, {"A=x ; note", "B=one^Mtwo", "; whole comment"}, "one^Mtwo"},
      {kIniCutComments, {"A=x", "B=one^Mtwo"}, "one^Mtwo"},
      {kIniKeepEmpty, {"A=x ; note", "", "B=one^Mtwo", "; whole comment"}, "one^Mtwo"},
      {kIniCaretM, {"A=x ; note", "B=one^Mtwo", "; whole comment"}, "one\r\ntwo"},
      {kIniKeepLeading, {"  A=x ; note", "B=one^Mtwo", "; whole comment"}, "one^Mtwo"},
      {kIniKeepTrailing, {"A=x ; note  ", "B=one^Mtwo", "; whole comment"}, "one^Mtwo"},
  };
  for (const Row& row : rows) {
    auto ini = Load(text, row.flags);
    ASSERT_NE(ini, nullptr);
    ASSERT_EQ(ini->sections().size(), 1u);
    EXPECT_EQ(ini->sections()[0].lines, row.lines) << int(row.flags);
    EXPECT_EQ(ini->GetString("S", "B"), row.b) << int(row.flags);
  }
}

TEST_F(IniFileTest, LongLinesKeepTheirFirst255Characters) {
  // The stored line includes "K=", so 255 characters leave 253 for the value.
  auto ini = Load("[S]\r\nK=" + std::string(300, 'v') + "\r\n");
  ASSERT_NE(ini, nullptr);
  EXPECT_EQ(ini->GetString("S", "K"), std::string(253, 'v'));
}

TEST_F(IniFileTest, MissingFileFailsTheLoadWithAMessageOnlyWhenAsked) {
  EXPECT_EQ(IniFile::Load("NONE.INI", 0), nullptr);
  EXPECT_EQ(console.text(), "");
  // The result is null with or without the flag; kIniMessages only adds the reason on the console.
  EXPECT_EQ(IniFile::Load("NONE.INI", kIniMessages), nullptr);
  EXPECT_EQ(console.text(), "File NONE.INI does not exist!\n");
}

TEST_F(IniFileTest, ReleaseWritesBackOnlyWhenAsked) {
  const std::string text = "  [ignored]\r\nfirst\r\n[A]\r\nx=1 \r\n\r\n[B]\r\ny=2\r\n";
  {
    auto ini = Load(text, 0);
    ini->Release();
  }
  EXPECT_EQ(dir.Read("POLLDOR.INI"), text);  // untouched
  {
    // The rewritten file loses the blanks before [ignored], the one after x=1 and the empty line,
    // since trimming happened at the load.
    auto ini = Load(text, kIniWriteBack | kIniMessages);
    // Drops the loading message, so that only the one from the destructor's save is left to
    // compare.
    console.clear();
  }  // the destructor releases
  // The stored lines before the first header went into its section.
  EXPECT_EQ(dir.Read("POLLDOR.INI"), "[A]\r\n[ignored]\r\nfirst\r\nx=1\r\n[B]\r\ny=2\r\n");
  EXPECT_EQ(console.text(), "Saving POLLDOR.INI\n");
}

TEST_F(IniFileTest, NamesAreDosNames) {
  // The file is lower-case on disk and asked for in upper case; the message shows the name as the
  // caller gave it.
  dir.Write("polldor.ini", "[CONFIGURATION]\r\nVERSION=1.0a\r\n");
  auto ini = IniFile::Load("POLLDOR.INI", kIniMessages);
  ASSERT_NE(ini, nullptr);
  EXPECT_EQ(console.text(), "Loading POLLDOR.INI\n");
}

TEST(IniKeyMatchTest, PrefixOfTheShorterOne) {
  EXPECT_TRUE(IniKeyMatches("FOSSIL=Yes", "fossil"));
  EXPECT_TRUE(IniKeyMatches("FOSSILS=No", "FOSSIL"));
  EXPECT_TRUE(IniKeyMatches("FOS", "FOSSIL"));
  // An empty line is a beginning of every key, yet must match none.
  EXPECT_FALSE(IniKeyMatches("", "FOSSIL"));
  EXPECT_FALSE(IniKeyMatches("VERSION=1", "FOSSIL"));
  // In code page 437 these two bytes are the small and capital u with umlaut, a pair that must
  // stay different.
  EXPECT_FALSE(IniKeyMatches("\x81=1", "\x9A"));  // only ASCII letters fold
}

}  // namespace
}  // namespace polldor::config
