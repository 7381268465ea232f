// Random scripts and random keys through the questionnaire engine, on a terminal whose keys
// the input supplies and a fake clock: a run must end (by the script's end or by the call's
// inactivity limit) without a crash or a sanitizer report.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bbs/shared_text_file.h"
#include "engine/script_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/null_output.h"
#include "platform/base/clock.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"
#include "terminal/door_terminal.h"
#include "tests/support/recording_console.h"

namespace {

using namespace polldor;

// Scripts reach files by name: with no separators every name stays in the scratch
// directory. EXEC, in any case, would run programs: it is taken out.
void KeepNamesInside(std::string& script) {
  for (char& c : script) {
    if (c == '/' || c == '\\') c = '_';
  }
  for (std::size_t p = 0; p + 4 <= script.size(); ++p) {
    if ((script[p] | 0x20) == 'e' && (script[p + 1] | 0x20) == 'x' &&
        (script[p + 2] | 0x20) == 'e' && (script[p + 3] | 0x20) == 'c') {
      script[p] = '_';
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ScratchDirectory scratch;
  // Input: keys, a 0 byte, then the script. EXEC would run programs: it is taken out.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string keys = split == std::string::npos ? std::string() : input.substr(0, split);
  std::string script = split == std::string::npos ? input : input.substr(split + 1);
  KeepNamesInside(script);
  fuzz::WriteFile("POLLDOR.DAT", script);

  fuzz::SteppingClock clock;
  clock.inner.SetIdleStepMs(60000);
  platform::ScopedClock scoped(clock);
  polldor::fuzz::NullOutput out;
  platform::SetStdOut(&out);
  {
    bbs::DoorInfo info;
    info.userName = std::string_view("FUZZ CALLER");
    info.timeAllowed = 30;
    info.timeReference = 9 * 3600;
    test::RecordingConsole console;
    console.keys().PushText(keys);
    terminal::DoorTerminal terminal(info, console);
    terminal.IdleLimit = 60;
    bbs::SharedTextFile file;
    try {
      auto state = engine::CreateRunState(terminal, "POLLDOR.DAT", file);
      if (state->ResultCode == 0) engine::RunScript(file, "1 0", *state);
      engine::FinishRunState(std::move(state), file);
    } catch (const platform::FatalIoError&) {
      // The door ends with the error's number: an ordinary way out, not a finding.
    }
  }
  platform::SetStdOut(nullptr);
  return 0;
}
