/*
 * Turns the test program into a terminal program for the demos: a static initializer reads the
 * variable, runs the chosen demo and exits before main starts. RunShow loops over Present, Wait
 * and key handling, then compares the terminal's modes before and after the console's life.
 * RunEnding draws one screen and leaves by abort, by exception or by hang-up. The exit status
 * tells the cases apart: 2 for an unknown mode, 3 when the console came up headless, the
 * exception's code after a FatalIoError, otherwise 0.
 */
#include "tests/platform/screen/render_demo.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/signals.h"
#include "platform/dos/dos.h"
#include "platform/screen/frame.h"
#include "platform/screen/local_console.h"
#include "platform/screen/number_editor.h"
#include "platform/screen/popup_window.h"

namespace polldor::platform::test {

// readlink adds no closing NUL, so the string is built from the returned length. The result is
// empty when the link can't be read.
std::string SelfPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

namespace {

void DrawDemoScreen(Screen& s) {
  DrawFrame(s, FrameBox{1, 1, 80, 4, 0x1F, "\xB9 Render demo \xCC", 0x14});
  // Fills the inside of the box, since DrawFrame leaves those cells as they were.
  s.DirectWrite(2, 2, std::string(78, ' '), 0x1F);
  s.DirectWrite(2, 3, "User: Sysop \xFE \x81\x82\x84 \xB0\xB1\xB2\xDB", 0x1F);
  s.DirectWrite(54, 4, "Press Home or F1 for Help", 0x70);
  s.DirectWrite(60, 3, "blink", 0x8E);
  // From here on text scrolls in rows 5 to 25, and ClrScr clears just those, so the frame above
  // stays.
  s.SetWindow(1, 5, 80, 25);
  s.SetAttr(0x07);
  s.ClrScr();
}

// Waits for a key or a hang-up signal, at most a second.
void Wait(Keyboard& kb) {
  pollfd fds[2];
  // Counts the descriptors in use; a negative one is left out, so fds may hold none and the poll
  // is then a plain timed wait.
  std::size_t n = 0;
  if (kb.WaitFd() >= 0) fds[n++] = pollfd{kb.WaitFd(), POLLIN, 0};
  if (HangupFd() >= 0) fds[n++] = pollfd{HangupFd(), POLLIN, 0};
  int timeout = 1000;
  // Keys already read ahead give 0 here, so the loop does not sleep on a quiet descriptor while
  // they wait.
  if (kb.PendingTimeoutMs() >= 0) timeout = std::min(timeout, kb.PendingTimeoutMs());
  TheClock().Poll(fds, n, timeout);
}

// Compares field by field, because the padding bytes of a struct have no fixed content.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Edits in a pop-up that lives in an inner scope: it must be gone before the result is written, or
// the line would land inside the pop-up and vanish with it.
void EditInPopup(LocalConsole& console) {
  Screen& s = console.screen();
  std::optional<std::int32_t> value;
  {
    PopupWindow popup(s, FrameBox{24, 11, 56, 13, 0x1F, "", 0x1F});
    NumberField field;
    field.col = 25;
    field.row = 12;
    field.prompt = "New Security Level: ";
    NumberEditor editor(s, console.keyboard(), [&] {
      // The main loop stands still during the edit, so the idle routine has to bring changes to
      // the terminal.
      console.Present();
      return true;
    });
    value = editor.Edit(field, 10);
  }
  console.WriteLine(value ? "VALUE " + std::to_string(*value) : std::string("LEFT"));
}

int RunShow() {
  termios before{};
  // Read before the console exists, so these are the modes the terminal had to begin with.
  const bool have_modes = ::tcgetattr(STDOUT_FILENO, &before) == 0;
  InstallDoorSignalHandlers();
  {
    std::unique_ptr<LocalConsole> console = LocalConsole::Create();
    if (console->headless()) return 3;
    DrawDemoScreen(console->screen());
    console->WriteLine(kReadyText);
    int count = 0;
    for (;;) {
      console->Present();
      Wait(console->keyboard());
      if (HangupSignalled()) break;
      bool quit = false;
      // Takes all keys at hand before the next Present. After an e the editor reads from the same
      // keyboard, so the keys that follow belong to it until it ends.
      while (auto key = console->keyboard().ReadKeyWord()) {
        char line[32];
        std::snprintf(line, sizeof line, "%03d KEY %04X", ++count, *key);
        console->WriteLine(line);
        if (*key == 'q') quit = true;
        if (*key == 'e') EditInPopup(*console);
        if (*key == 's') {
          console->Suspend();
          std::printf("SUSPENDED\r\n");
          // Without the flush the text could stay buffered until after Resume and be written over
          // the console's own output.
          std::fflush(stdout);
          console->Resume();
          console->WriteLine("RESUMED");
        }
      }
      if (quit) break;
    }
    console->Shutdown();
  }
  termios after{};
  // When either tcgetattr fails, as it does if standard output is not a terminal, the result reads
  // as changed.
  const bool same =
      have_modes && ::tcgetattr(STDOUT_FILENO, &after) == 0 && SameModes(before, after);
  std::printf("%s\n", same ? "TERMIOS RESTORED" : "TERMIOS CHANGED");
  std::fflush(stdout);
  // Keeps the pane open for a look at the shell-side screen, until the pane's hang-up; the
  // signal may already have come, so the flag is looked at, and a lost test never leaves
  // this process behind for long.
  for (int waited = 0; !HangupSignalled() && waited < 600; ++waited)
    ::poll(nullptr, 0, 100);
  return 0;
}

int RunEnding(const std::string& mode) {
  InstallDoorSignalHandlers();
  try {
    std::unique_ptr<LocalConsole> console = LocalConsole::Create();
    if (console->headless()) return 3;
    DrawDemoScreen(console->screen());
    console->WriteLine(kReadyText);
    console->Present();
    // abort runs no destructors, so the console gets no chance to shut down in the normal way.
    if (mode == "abort") std::abort();
    // Unwinding destroys the console before the handler below returns the exit status.
    if (mode == "fatal") throw FatalIoError(5, "demo write failed");
    while (!HangupSignalled())
      Wait(console->keyboard());
    return 0;
  } catch (const FatalIoError& e) {
    return e.code();
  }
}

int RunDemo(const std::string& mode) {
  if (mode == "show") return RunShow();
  if (mode == "abort" || mode == "fatal" || mode == "hangup") return RunEnding(mode);
  std::fprintf(stderr, "unknown demo %s\n", mode.c_str());
  return 2;
}

// Runs before the test framework starts; a demo never returns to it.
[[maybe_unused]] const bool kDemoRan = [] {
  const char* mode = std::getenv(kDemoVariable);
  if (mode == nullptr) return false;
  // std::exit inside the initializer keeps main from starting; otherwise the constant is false and
  // the tests run as usual.
  std::exit(RunDemo(mode));
}();

}  // namespace
}  // namespace polldor::platform::test
