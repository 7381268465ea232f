/*
 * Checks how the [LINES] section of POLLDOR.INI, the command line and a drop file's connection
 * together decide which backend serves a port. ReadWiringSettings fills a PortWiring that already
 * holds its defaults, so a setting that is absent or bad leaves its field as it was.
 * WiringSettings::Configure adds the options and the hand-over connection, and returns null when
 * option H can't be used. HandoverBackend is tried alone on single option values. Console output
 * is compared exactly, because a silent run is part of what is expected.
 */
#include "app/lib/wiring_settings.h"

#include <gtest/gtest.h>

#include "tests/support/captured_console.h"
#include "tests/support/temp_dir.h"

namespace polldor::app {
namespace {

using platform::pc::UartModel;

class WiringSettingsTest : public test::TempDirTest {
 protected:
  // Writes the lines as POLLDOR.INI in the test's own directory and loads that file. A second call
  // in one test replaces the first file, which the loops over rows rely on.
  std::unique_ptr<config::IniFile> Ini(std::initializer_list<std::string_view> lines) {
    dir.WriteDosLines("POLLDOR.INI", lines);
    return config::IniFile::Load(dir.File("POLLDOR.INI"), 0);
  }
  // Parses the words with both '-' and '/' as switch characters, so rows may mix the two styles.
  static config::CommandLine Options(const std::vector<std::string>& params) {
    config::CommandLine options;
    options.Build(params, "-/", "");
    return options;
  }
};

TEST_F(WiringSettingsTest, WithoutASectionTheDefaultsHold) {
  auto ini = Ini({"[CONFIGURATION]", "VERSION=1.0a"});
  ASSERT_NE(ini, nullptr);
  PortWiring config;
  ReadWiringSettings(*ini, config);
  // Ports count from 0 but COM names from 1: index 0 is COM1 with /dev/ttyS0, index 1 is COM2 with
  // /dev/ttyS1.
  for (std::size_t i = 0; i < config.ports.size(); ++i) {
    EXPECT_EQ(config.ports[i].backend, "/dev/ttyS" + std::to_string(i));
    EXPECT_EQ(config.ports[i].uart, UartModel::k16550A);
  }
  EXPECT_TRUE(config.fossilResident) << "FOSSIL=Yes works without a [LINES] section";
  EXPECT_FALSE(config.telnet.has_value());
  EXPECT_EQ(config.BackendFor(1), "/dev/ttyS1");
}

TEST_F(WiringSettingsTest, TheSectionSetsEachPort) {
  // The section and key names vary in case, one key has spaces around its '=', and a commented-out
  // COM1 must have no effect. COM1UART stands before COM1, so a lookup by prefix would hand COM1
  // the value 16450.
  auto ini = Ini({"[CONFIGURATION]", "VERSION=1.0a", "[lines]", "; COM1=/dev/null",
                  "com1uart=16450", "COM1 = listen:2323", "COM2=fd:5", "COM2UART=8250",
                  "COM3UART=none", "COM8=pty", "FossilResident=No", "TELNET=No"});
  ASSERT_NE(ini, nullptr);
  PortWiring config;
  test::CapturedConsole console;
  ReadWiringSettings(*ini, config);
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(config.ports[0].backend, "listen:2323") << "COM1 is not confused with COM1UART";
  EXPECT_EQ(config.ports[0].uart, UartModel::k16450);
  EXPECT_EQ(config.ports[1].backend, "fd:5");
  EXPECT_EQ(config.ports[1].uart, UartModel::k8250B);
  EXPECT_EQ(config.ports[2].uart, UartModel::kNone);
  EXPECT_EQ(config.ports[7].backend, "pty");
  EXPECT_FALSE(config.fossilResident);
  // TELNET has three states: unset, yes and no. An explicit No must leave a value of false, and
  // that value may be read only once it is known to exist.
  ASSERT_TRUE(config.telnet.has_value());
  EXPECT_FALSE(*config.telnet);
}

TEST_F(WiringSettingsTest, BadValuesAreReportedAndKeepTheDefault) {
  auto ini = Ini({"[LINES]", "COM1UART=Z80", "TELNET=maybe", "COM9=/dev/ttyS8", "COM2="});
  ASSERT_NE(ini, nullptr);
  PortWiring config;
  test::CapturedConsole console;
  ReadWiringSettings(*ini, config);
  // One comparison pins the wording, the order (that of the lines in the INI file) and the silence
  // about COM2. COM8 is accepted in the test above, while COM9 is an unknown setting.
  EXPECT_EQ(console.text(),
            "Bad UART type: COM1UART=Z80\n"
            "Bad boolean value: TELNET=maybe\n"
            "Unknown line setting: COM9=/dev/ttyS8\n");
  EXPECT_EQ(config.ports[0].uart, UartModel::k16550A);
  EXPECT_FALSE(config.telnet.has_value());
  EXPECT_EQ(config.ports[1].backend, "/dev/ttyS1") << "an empty value keeps the default";
}

TEST_F(WiringSettingsTest, FossilResidentReadsLikeTheOtherYesNoValues) {
  struct Case {
    std::string_view line;
    bool resident;
  };
  for (const Case& c : {Case{"FOSSILRESIDENT=", true}, Case{"FOSSILRESIDENT=yes", true},
                        Case{"FOSSILRESIDENT=1", true}, Case{"FOSSILRESIDENT=No", false},
                        Case{"FOSSILRESIDENT=false", false}}) {
    auto ini = Ini({"[LINES]", c.line});
    ASSERT_NE(ini, nullptr);
    PortWiring config;
    // Starting from the opposite value proves that the reader stored the result. With an empty
    // value the field goes from false to true, so here empty means yes, whereas an empty COM2
    // leaves its port alone.
    config.fossilResident = !c.resident;
    test::CapturedConsole console;
    ReadWiringSettings(*ini, config);
    EXPECT_EQ(console.text(), "") << c.line;
    EXPECT_EQ(config.fossilResident, c.resident) << c.line;
  }
}

TEST(HandoverBackend, NamesTheConnection) {
  // A bare number is a file descriptor, so "3" becomes "fd:3", and upper-case names come back in
  // lower case. Trailing text ("3X"), a missing port ("LISTEN:") and a device path give nullopt.
  const struct {
    const char* value;
    std::optional<std::string> backend;
  } cases[] = {
      {"3", "fd:3"},
      {"FD:7", "fd:7"},
      {"STDIO", "stdio"},
      {"PTY", "pty"},
      {"LISTEN:2323", "listen:2323"},
      {"LISTEN:127.0.0.1:2323", "listen:127.0.0.1:2323"},
      {"", std::nullopt},
      {"3X", std::nullopt},
      {"LISTEN:", std::nullopt},
      {"/DEV/TTYS1", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HandoverBackend(c.value), c.backend) << c.value;
}

TEST_F(WiringSettingsTest, OptionHMakesTheConnectionTheCallersLine) {
  auto ini = Ini({"[LINES]", "COM2=/dev/ttyUSB0"});
  ASSERT_NE(ini, nullptr);
  WiringSettings settings;
  auto options = Options({"-qsurvey.dat", "/h3"});
  const PortWiring* config = settings.Configure(*ini, options, "");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->handover, "fd:3");
  // The hand-over overrides the lookup only: BackendFor(1) answers "fd:3" while ports[1] still
  // holds the device read for COM2.
  EXPECT_EQ(config->BackendFor(1), "fd:3") << "whatever the INI says";
  EXPECT_EQ(config->ports[1].backend, "/dev/ttyUSB0");
}

TEST_F(WiringSettingsTest, TheDropFilesConnectionUnlessOptionHNamesOne) {
  auto ini = Ini({"[LINES]", "COM1=/dev/ttyS3"});
  ASSERT_NE(ini, nullptr);
  auto none = Options({});
  // The temporary WiringSettings lives to the end of the full expression, so the pointer from
  // Configure is used before its object is gone. Keeping that pointer in a variable would need a
  // named object, as in the other tests.
  EXPECT_EQ(WiringSettings().Configure(*ini, none, "fd:5")->BackendFor(0), "fd:5");
  auto h = Options({"/H7"});
  EXPECT_EQ(WiringSettings().Configure(*ini, h, "fd:5")->BackendFor(0), "fd:7");
}

TEST_F(WiringSettingsTest, TheCallersCharacterSetFromTheIniFileAndOptionC) {
  using platform::LineCharset;
  struct Row {
    const char* ini;
    std::vector<std::string> params;
    LineCharset charset;
    const char* console;
  };
  // A bad value falls back one step, not to the default outright: latin1 in the INI leaves CP437,
  // but EBCDIC as an option leaves the AUTO that the INI set. The option's value may also be the
  // next word, as in "-C", "utf8".
  const Row rows[] = {
      {"", {}, LineCharset::kCp437, ""},
      {"CHARSET=utf8", {}, LineCharset::kUtf8, ""},
      {"CHARSET=UTF-8", {}, LineCharset::kUtf8, ""},
      {"Charset=Auto", {}, LineCharset::kAuto, ""},
      {"CHARSET=CP437", {}, LineCharset::kCp437, ""},
      {"CHARSET=latin1", {}, LineCharset::kCp437, "Bad character set: CHARSET=latin1\n"},
      {"CHARSET=UTF8", {"-CCP437"}, LineCharset::kCp437, ""},  // the option wins
      {"", {"/cauto"}, LineCharset::kAuto, ""},
      {"", {"-C", "utf8"}, LineCharset::kUtf8, ""},
      {"CHARSET=AUTO", {"-CEBCDIC"}, LineCharset::kAuto, "Bad character set: /CEBCDIC\n"},
  };
  for (const Row& row : rows) {
    auto ini = Ini({"[LINES]", row.ini});
    ASSERT_NE(ini, nullptr);
    auto options = Options(row.params);
    test::CapturedConsole console;
    // A new object for each row keeps one row's character set from showing up in the next.
    WiringSettings settings;
    const PortWiring* config = settings.Configure(*ini, options, "");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->charset, row.charset) << row.ini;
    EXPECT_EQ(console.text(), row.console) << row.ini;
  }
}

TEST_F(WiringSettingsTest, AnUnusableHandOverFailsTheStart) {
  auto ini = Ini({"[CONFIGURATION]"});
  WiringSettings settings;
  test::CapturedConsole console;
  auto bad = Options({"/Hsomewhere"});
  // Null tells the caller not to start at all. The message shows the option's value in upper case,
  // although it was given in lower case.
  EXPECT_EQ(settings.Configure(*ini, bad, ""), nullptr) << "no other line in its place";
  EXPECT_EQ(console.text(), "Bad hand-over connection: /HSOMEWHERE\n");
}

}  // namespace
}  // namespace polldor::app
