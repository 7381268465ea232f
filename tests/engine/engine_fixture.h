#pragma once
// A questionnaire run with a real DoorTerminal on the recording console, whose keys the test
// queues, in a temporary directory, on a fake clock: a wait that runs out of keys just moves
// the fake time on until the call ends by inactivity, so no test can hang.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "bbs/door_info.h"
#include "engine/script_state.h"
#include "platform/base/clock.h"
#include "terminal/door_terminal.h"
#include "tests/support/captured_console.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_dir.h"

namespace polldor::engine::test {

class EngineTest : public polldor::test::TempDirTest {
 protected:
  EngineTest();

  // Queues keys: each character of `text` as one key; "\r" is Enter, "\x1b" ESC.
  void Type(std::string_view text);
  // Writes the lines (CR LF ends) as a script file.
  void Script(std::string_view name, std::initializer_list<std::string_view> lines);
  // Runs POLLDOR.DAT as the main flow does; gives back the result code.
  int Run(std::string_view params = "1 0");
  // Runs the given lines as POLLDOR.DAT.
  int RunLines(std::initializer_list<std::string_view> lines);

  terminal::DoorTerminal& T() { return *terminal; }
  // What the caller saw, with CR LF made "\n".
  std::string Shown() const;
  // The capture file as lines; the header's date and time are left as they are.
  std::vector<std::string> Capture(std::string_view name = "POLLDOR.CAP") const;
  const std::string& Local() const { return local.text(); }

  platform::FakeClock clock;
  platform::ScopedClock scoped{clock};
  polldor::test::CapturedConsole local;
  bbs::DoorInfo info;
  polldor::test::RecordingConsole console;
  std::unique_ptr<terminal::DoorTerminal> terminal;
  std::unique_ptr<ScriptState> state;
  std::unique_ptr<ScriptState> after;  // a copy of the state as the run left it
};

}  // namespace polldor::engine::test
