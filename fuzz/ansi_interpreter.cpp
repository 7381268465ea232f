// Random bytes through the local ANSI interpreter: no crash, the cursor stays on the screen.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/screen/screen.h"
#include "terminal/ansi_interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  polldor::platform::Screen screen;
  screen.SetWindow(1, 5, 80, 25);
  polldor::terminal::AnsiInterpreter ansi(screen);
  ansi.SetBellHook([] {});
  for (std::size_t i = 0; i < size; ++i)
    ansi.WriteChar(data[i]);
  if (screen.CursorColumn() < 1 || screen.CursorColumn() > 80 || screen.CursorRow() < 5 ||
      screen.CursorRow() > 25) {
    std::abort();
  }
  return 0;
}
