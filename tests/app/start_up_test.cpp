/*
 * Runs StartUp in a temporary directory filled with configuration and drop files, and compares its
 * result, the screen text and the StartUpState it fills. No value means the door may go on; 1
 * means it stops after a message. The later tests take a started state, a DoorInfo or a loaded
 * configuration further, to the script's name, its parameters and the transcript's path. Tests
 * that start the door more than once put a fresh state in place between runs, because StartUp
 * writes into the one it is given.
 */
#include "app/lib/start_up.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/dos/dos.h"
#include "tests/support/captured_console.h"
#include "tests/support/temp_dir.h"

namespace polldor::app {
namespace {

constexpr const char* kBanner = "POLLDOR 1.0a\nRelease: 08-11-93\n";
// FOSSIL is turned off explicitly. It ends with a line break, so a test can append further
// settings to the same section.
constexpr const char* kGoodIni = "[CONFIGURATION]\r\nVERSION=1.0a\r\nFOSSIL=No\r\n";

std::string DoorFile(int lines) {
  std::string text;
  for (int n = 1; n <= lines; ++n) {
    switch (n) {
      case 2:
        text += "Door Caller";
        break;
      case 5:
        text += "9600";
        break;
      case 6:
        text += "2";
        break;
      case 10:
      case 19:
      case 21:
        text += "FALSE";
        break;
      default:
        text += std::to_string(n);
    }
    text += "\r\n";
  }
  return text;
}

class StartUpTest : public test::TempDirTest {
 protected:
  // A POLLDOR variable in the environment of whoever runs the tests must not reach the start-up.
  void SetUp() override { ::unsetenv("POLLDOR"); }
  std::optional<int> Run(std::vector<std::string> params) { return StartUp(params, state); }
  // Messages name files by full path, so the expected text is built from the current directory.
  std::string Path(const char* name) { return platform::CurrentDirectory() + "/" + name; }
  StartUpState state;
  test::CapturedConsole console;
};

TEST_F(StartUpTest, AMissingConfigurationFileStopsTheStart) {
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(console.text(), std::string(kBanner) + "POLLDOR.INI configuration file missing!\n");
}

TEST_F(StartUpTest, AnyVersionButExactly10aStopsTheStart) {
  // In turn: a wrong letter case, a blank after the equals sign, a missing letter, no VERSION
  // line, and text after the value. The comparison is exact, so each one stops the start.
  const char* versions[] = {"VERSION=1.0A", "VERSION= 1.0a", "VERSION=1.0", "", "VERSION=1.0a ;x"};
  for (const char* line : versions) {
    dir.Write("POLLDOR.INI", std::string("[CONFIGURATION]\r\n") + line + "\r\n");
    console.clear();
    state = StartUpState{};
    EXPECT_EQ(Run({"LOCAL"}), 1) << line;
    EXPECT_EQ(console.text(),
              std::string(kBanner) +
                  "POLLDOR.INI may need to be updated.  Please refer to the Update\n"
                  "History in TARLEN.DOC to see what changes are needed, then change\n"
                  "the VERSION line to 1.0a\n")
        << line;
  }
}

TEST_F(StartUpTest, TheFossilSwitch) {
  struct Row {
    const char* line;
    bool fossil;
  };
  // A missing FOSSIL line and one without a value differ: the first leaves the driver off, the
  // second turns it on.
  const Row rows[] = {{"", false}, {"FOSSIL=", true}, {"FOSSIL=Yes", true}, {"FOSSIL=no", false}};
  for (const Row& row : rows) {
    dir.Write("POLLDOR.INI", std::string("[CONFIGURATION]\r\nVERSION=1.0a\r\n") + row.line);
    state = StartUpState{};
    ASSERT_EQ(Run({"LOCAL"}), std::nullopt);
    EXPECT_EQ(state.useFossil, row.fossil) << row.line;
  }
}

TEST_F(StartUpTest, NoDoorFileNamesSfdoorsWithItsFullPath) {
  dir.Write("POLLDOR.INI", kGoodIni);
  // With neither door file present the attempt is still made, and the error names SFDOORS.DAT.
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(console.text(), std::string(kBanner) + "\xFE Loading " + Path("SFDOORS.DAT") +
                                "\nError reading door file " + Path("SFDOORS.DAT") + "\n");
}

TEST_F(StartUpTest, SfmainWinsOverSfdoorsAndADirectoryDoesNotCount) {
  dir.Write("POLLDOR.INI", kGoodIni);
  dir.Write("SFDOORS.DAT", DoorFile(33));
  // A directory of the preferred name must be passed over, not opened as a door file.
  dir.MakeDir("SFMAIN.DAT");
  ASSERT_EQ(Run({}), std::nullopt);
  EXPECT_EQ(state.info.doorFilePath.str(), Path("SFDOORS.DAT"));

  ::rmdir(dir.File("SFMAIN.DAT").c_str());
  std::string main_file = DoorFile(33);
  // Both names are 11 characters long, so the rest of the file keeps its place.
  main_file.replace(main_file.find("Door Caller"), 11, "Main Caller");
  dir.Write("sfmain.dat", main_file);  // found in any case
  state = StartUpState{};
  ASSERT_EQ(Run({}), std::nullopt);
  EXPECT_EQ(state.info.userName.str(), "Main Caller");
  EXPECT_FALSE(state.localMode);
}

TEST_F(StartUpTest, AMalformedDoorFileStopsTheStart) {
  dir.Write("POLLDOR.INI", kGoodIni);
  std::string text = DoorFile(33);
  text.replace(text.find("9600"), 4, "96x0");
  dir.Write("SFDOORS.DAT", text);
  EXPECT_EQ(Run({"/QX.DAT"}), 1);
  EXPECT_NE(console.text().find("Error reading door file " + Path("SFDOORS.DAT")),
            std::string::npos);
}

// The 5 on the second line is the descriptor that the tests expect back as "fd:5"; the caller's
// name is on the sixth.
const char* kDoor32 = "2\r\n5\r\n0\r\nA BBS\r\n9\r\nDoor32 Caller\r\ndc\r\n20\r\n30\r\n1\r\n2\r\n";

std::string DoorSys(std::string_view name) {
  std::string text = "COM1:\n2400\n8\n1\n2400\nY\nY\nY\nY\n" + std::string(name) +
                     "\nTown\n555\n556\nPW\n40\n1\n01/01/93\n600\n10\nNG\n";
  return text;
}

// Each step adds a file that wins over those already there: door.sys alone, then Door32.Sys before
// it, then SFDOORS.DAT before both.
TEST_F(StartUpTest, DropFilesAreLookedForInTheirOrder) {
  dir.Write("POLLDOR.INI", kGoodIni);
  dir.Write("door.sys", DoorSys("Sys Caller"));
  ASSERT_EQ(Run({}), std::nullopt);
  EXPECT_EQ(state.info.userName.str(), "Sys Caller");
  EXPECT_EQ(state.info.doorFilePath.str(), Path("door.sys")) << "named as it is on disk";
  EXPECT_EQ(state.dropFileLine, "");

  EXPECT_EQ(console.text().find("Drop files here"), std::string::npos) << "only one";

  dir.Write("Door32.Sys", kDoor32);
  state = StartUpState{};
  console.clear();
  ASSERT_EQ(Run({}), std::nullopt);
  EXPECT_EQ(state.info.userName.str(), "Door32 Caller");
  EXPECT_NE(console.text().find("\xFE Drop files here: taking Door32.Sys, not door.sys (option "
                                "-D names the one to take)\n"),
            std::string::npos)
      << console.text();
  EXPECT_EQ(state.dropFileLine, "fd:5") << "the descriptor becomes the caller's line";

  dir.Write("SFDOORS.DAT", DoorFile(33));
  state = StartUpState{};
  ASSERT_EQ(Run({}), std::nullopt);
  EXPECT_EQ(state.info.userName.str(), "Door Caller");
  // Empty again, although a Door32.Sys with a descriptor still lies in the directory: a file
  // passed over contributes nothing.
  EXPECT_EQ(state.dropFileLine, "");
}

TEST_F(StartUpTest, OptionDNamesTheDropFile) {
  dir.Write("POLLDOR.INI", kGoodIni);
  dir.Write("SFDOORS.DAT", DoorFile(33));
  dir.MakeDir("node2");
  dir.Write("node2/door32.sys", kDoor32);
  // The name says nothing about the format, so the reader has to tell it from the lines.
  dir.Write("node2/drop.txt", DoorSys("Content Caller"));
  // Both option signs are used, here with a full path and below with one relative to the current
  // directory.
  ASSERT_EQ(Run({"-D" + dir.path() + "/node2/door32.sys"}), std::nullopt);
  EXPECT_EQ(state.info.userName.str(), "Door32 Caller");
  EXPECT_EQ(state.dropFileLine, "fd:5");

  state = StartUpState{};
  ASSERT_EQ(Run({"/Dnode2/drop.txt"}), std::nullopt);
  EXPECT_EQ(state.info.userName.str(), "Content Caller") << "recognised by its content";

  state = StartUpState{};
  ASSERT_EQ(Run({"/D"}), std::nullopt) << "no value: the usual search";
  EXPECT_EQ(state.info.userName.str(), "Door Caller");

  state = StartUpState{};
  console.clear();
  // A named file that is missing stops the start: SFDOORS.DAT is there but does not stand in for
  // it. The message shows the file name in upper case and the directory as given.
  EXPECT_EQ(Run({"/Dnode2/missing.sys"}), 1);
  EXPECT_NE(console.text().find("Error reading door file " + Path("node2/MISSING.SYS")),
            std::string::npos)
      << console.text();
}

TEST_F(StartUpTest, AMalformedDropFileNamesTheFileAndTheLine) {
  dir.Write("POLLDOR.INI", kGoodIni);
  std::string text = DoorSys("Bad Caller");
  text.replace(text.find("\n40\n"), 4, "\nhigh\n");
  dir.Write("DOOR.SYS", text);
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(console.lines().back(),
            "Error reading door file " + Path("DOOR.SYS") + ", line 15: not a number");
  EXPECT_EQ(console.text().find("PW"), std::string::npos);
}

TEST_F(StartUpTest, LocalModeOnlyAsTheFirstParameterInAnyCase) {
  dir.Write("POLLDOR.INI", kGoodIni);
  // A fixed clock makes the time reference exact: 13:45:30 is 49530 seconds after midnight.
  platform::FakeClock clock({1993, 8, 11, 3, 13, 45, 30});
  platform::ScopedClock use(clock);
  for (const char* word : {"LOCAL", "local", "Local", "lOcAl"}) {
    state = StartUpState{};
    // A leftover value, to show that local mode starts from cleared caller data.
    state.info.downloads = 5;  // cleared
    ASSERT_EQ(Run({word, "/QX"}), std::nullopt) << word;
    EXPECT_TRUE(state.localMode);
    const bbs::DoorInfo& i = state.info;
    EXPECT_EQ(i.userName.str(), "Local Mode");
    EXPECT_EQ(i.comPort, 1);
    EXPECT_EQ(i.securityLevel, 1);
    EXPECT_EQ(i.timeReference, 13 * 3600 + 45 * 60 + 30);
    EXPECT_EQ(i.timeAllowed, 10);
    EXPECT_TRUE(i.ansi);
    EXPECT_TRUE(i.xonXoff);
    EXPECT_EQ(i.baudRate, 0);
    EXPECT_EQ(i.downloads, 0);
    EXPECT_EQ(i.savedCrc, 0u);  // never written back
    EXPECT_EQ(ScriptParams(i), "1 0");
  }
  state = StartUpState{};
  // In second place LOCAL is no mode switch, so a door file is looked for and its absence stops
  // the start.
  EXPECT_EQ(Run({"/QX", "LOCAL"}), 1);  // door mode, no door file
  EXPECT_FALSE(state.localMode);
}

TEST_F(StartUpTest, TheScriptFileChoice) {
  dir.Write("POLLDOR.INI", kGoodIni);
  dir.Write("survey.dat", "x");
  struct Row {
    std::vector<std::string> params;
    const char* script;
  };
  // The name may follow /Q directly or as the next parameter. A file that does not exist, or no
  // name at all, falls back to POLLDOR.DAT, whose own presence is not needed for the choice.
  const Row rows[] = {
      {{"LOCAL"}, "POLLDOR.DAT"},
      {{"LOCAL", "-qsurvey.dat"}, "SURVEY.DAT"},  // upper-cased, found in lower case
      {{"LOCAL", "/Q", "survey.dat"}, "SURVEY.DAT"},
      {{"LOCAL", "/QMISSING.DAT"}, "POLLDOR.DAT"},
      {{"LOCAL", "/Q"}, "POLLDOR.DAT"},
  };
  for (const Row& row : rows) {
    state = StartUpState{};
    ASSERT_EQ(Run(row.params), std::nullopt);
    EXPECT_EQ(ChooseScript(state.options), row.script) << row.params.back();
  }
}

TEST(ScriptParamsTest, PortBlankSpeed) {
  bbs::DoorInfo info;
  info.comPort = 2;
  info.baudRate = 19200;
  EXPECT_EQ(ScriptParams(info), "2 19200");
}

// The transcript lies beside the call log: the node's directory the drop file is in, unless
// LOG names another place.
TEST(TranscriptPath, BesideTheCallLog) {
  struct Row {
    const char* log;  // the LOG line's value, or nullptr for none
    const char* dropFile;
    const char* transcript;
  };
  // LOG=No counts as no log file, so the transcript goes to the drop file's directory as if the
  // line were absent. A log path moves it to that path's directory. The test creates none of these
  // directories; just the resulting text is compared.
  const Row rows[] = {
      {nullptr, "/srv/bbs/node1/door.sys", "/srv/bbs/node1/node.trn"},
      {"No", "/srv/bbs/node1/door.sys", "/srv/bbs/node1/node.trn"},
      {"/var/log/polldor/calls.log", "/srv/bbs/node1/door.sys", "/var/log/polldor/node.trn"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.log ? row.log : "(none)");
    // A new directory for each row, so each configuration is written and loaded on its own.
    test::TempDir dir;
    std::string ini = std::string(kGoodIni) + "TRANSCRIPT=node.trn\r\n";
    if (row.log) ini += std::string("LOG=") + row.log + "\r\n";
    dir.Write("POLLDOR.INI", ini);
    auto loaded = config::IniFile::Load(dir.File("POLLDOR.INI"), 0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(TranscriptPath(*loaded, row.dropFile), row.transcript);
  }
}

}  // namespace
}  // namespace polldor::app
