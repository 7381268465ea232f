// Random bytes through the local ANSI interpreter: no crash, the cursor stays on the screen,
// and text handed on in pieces of any size leaves the same screen, bells and clears as the
// same bytes one at a time (the interpreter and the screen take whole runs at once). The
// screen alone is held to the same for its own runs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/screen/screen.h"
#include "terminal/ansi_interpreter.h"

namespace {

using polldor::platform::Screen;

struct Console {
  explicit Console(int left, int right) : ansi(screen) {
    screen.SetWindow(left, 5, right, 25);
    screen.SetSoundHook([this](int hz, int ms) { events += "sound " + std::to_string(hz + ms); });
    ansi.SetBellHook([this] { events += "bell;"; });
    ansi.SetClearHook([this] {
      events += "clear;";
      screen.ClrScr();
    });
  }
  Screen screen;
  polldor::terminal::AnsiInterpreter ansi;
  std::string events;
};

bool Same(const Console& a, const Console& b) {
  return a.screen.Save().cells == b.screen.Save().cells &&
         a.screen.CursorColumn() == b.screen.CursorColumn() &&
         a.screen.CursorRow() == b.screen.CursorRow() && a.screen.Attr() == b.screen.Attr() &&
         a.events == b.events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Byte 0: the window (full width or narrower); byte 1: the size of the pieces.
  const int left = (data[0] & 1) != 0 ? 1 : 11;
  const int right = (data[0] & 2) != 0 ? 80 : 70;
  const std::size_t piece = 1 + data[1] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  Console one(left, right);
  Console runs(left, right);
  for (char c : text)
    one.ansi.WriteChar(static_cast<std::uint8_t>(c));
  for (std::size_t at = 0; at < text.size(); at += piece)
    runs.ansi.WriteText(text.substr(at, piece));
  if (one.screen.CursorColumn() < left || one.screen.CursorColumn() > right ||
      one.screen.CursorRow() < 5 || one.screen.CursorRow() > 25) {
    std::abort();
  }
  if (!Same(one, runs)) std::abort();

  Console plain_one(left, right);
  Console plain_runs(left, right);
  for (char c : text)
    plain_one.screen.WriteChar(static_cast<std::uint8_t>(c));
  for (std::size_t at = 0; at < text.size(); at += piece)
    plain_runs.screen.WriteText(text.substr(at, piece));
  if (!Same(plain_one, plain_runs)) std::abort();
  return 0;
}
