// Random display files (plain and ANSI, with the door's control codes) shown to a caller
// who presses random keys: the display ends without a crash or a sanitizer report.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/door_info.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/null_output.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"
#include "terminal/door_terminal.h"
#include "tests/support/recording_console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace polldor;
  if (size < 2) return 0;
  fuzz::ScratchDirectory scratch;
  // Byte 0: ANSI or not; byte 1: how many of the following bytes are keys; then the file.
  const bool ansi = (data[0] & 1) != 0;
  const std::size_t key_count = std::min<std::size_t>(data[1], size - 2);
  const std::string_view keys(reinterpret_cast<const char*>(data) + 2, key_count);
  const std::string_view text(reinterpret_cast<const char*>(data) + 2 + key_count,
                              size - 2 - key_count);
  fuzz::WriteFile(ansi ? "SHOW.CLR" : "SHOW.BBS", text);

  fuzz::SteppingClock clock;
  clock.inner.SetIdleStepMs(60000);
  platform::ScopedClock scoped(clock);
  fuzz::NullOutput out;
  platform::SetStdOut(&out);
  {
    bbs::DoorInfo info;
    info.userName = std::string_view("FUZZ CALLER");
    info.ansi = ansi;
    info.timeAllowed = 30;
    info.timeReference = 9 * 3600;
    test::RecordingConsole console;
    console.keys().PushText(keys);
    terminal::DoorTerminal terminal(info, console);
    terminal.IdleLimit = 60;
    try {
      (void)terminal.DisplayFile("show");
    } catch (const platform::FatalIoError&) {
      // The door ends with the error's number: an ordinary way out, not a finding.
    }
  }
  platform::SetStdOut(nullptr);
  return 0;
}
