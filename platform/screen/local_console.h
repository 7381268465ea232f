#pragma once
// The sysop's console: the emulated screen, the keyboard, and what shows them (a terminal
// renderer on ncursesw, or the headless console). One exists per program.

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/console_output.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"

namespace polldor::platform {

// What the start-up knows of the door's seat when the console is made.
struct ConsoleChoice {
  // The door's standard input and output are (or may be) the caller's line: the console
  // is headless, draws and reads nothing there and writes nothing to standard error.
  bool callerOnStdio = false;
  // A file the headless console appends its copy of the call to, instead of standard
  // output; empty for none (the copy then goes nowhere when the caller is on stdio).
  std::string transcript;
};

class LocalConsole : public ConsoleOutput {
 public:
  ~LocalConsole() override = default;

  // Chooses the console: headless for a caller on stdio; else from the environment,
  // POLLDOR_CONSOLE=headless or tty, else the renderer when standard output is a terminal.
  static std::unique_ptr<LocalConsole> Create(const ConsoleChoice& choice = {});
  // A headless console for tests: no standard output, keys from `keyboard` (may be null).
  static std::unique_ptr<LocalConsole> CreateForTest(std::unique_ptr<Keyboard> keyboard,
                                                     std::string* tee_out = nullptr);

  virtual Screen& screen() = 0;
  virtual Keyboard& keyboard() = 0;
  virtual bool headless() const = 0;
  // The door's standard input and output are the caller's line, so a program the door
  // runs must be given neither.
  virtual bool CallerOnStandardStreams() const { return false; }

  // ConsoleOutput: console messages (start-up, terminal, EXEC ...) written onto the screen
  // at the cursor; the headless console also copies them to its output.
  void Write(std::string_view text) override = 0;
  void WriteLine(std::string_view text) override = 0;

  // The local copy of the conversation, as the characters were written and before ANSI
  // interpretation: the headless console copies it to its output; the renderer ignores it.
  virtual void Tee(std::string_view bytes) = 0;

  // Draws what changed since the last call; cheap when nothing did. Called before every
  // blocking wait and by long outputs.
  void Present() override = 0;

  // The door is open on its line. Until then a console whose caller is on stdio keeps its
  // messages, and a start that fails leaves them on standard error for the sysop.
  virtual void StartCompleted() {}

  // Gives the terminal back for a child program (the sysop shell) and takes it again.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;

  // Restores the sysop's terminal and, with POLLDOR_SCREEN set, writes the screen dump.
  // Safe to call more than once; destructors and signal paths call it too.
  virtual void Shutdown() = 0;
};

}  // namespace polldor::platform
