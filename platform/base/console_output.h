#pragma once
// Where the program's "standard output" goes: the local console. Until a console is
// installed, messages go to the process's standard output as code-page-437 bytes.

#include <string_view>

namespace polldor::platform {

class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  // Text as code-page-437 bytes, no line end added.
  virtual void Write(std::string_view text) = 0;
  // Text followed by a line end.
  virtual void WriteLine(std::string_view text) = 0;
  // Shows what was written so far, on a console that draws only when asked; called before
  // a wait that is not one of the door's key waits (a line waiting for its caller).
  virtual void Present() {}
};

// Writes to a file descriptor: bytes unchanged, each line ended by a line feed; UTF-8 when
// the descriptor is a terminal whose locale is UTF-8.
class FdConsoleOutput final : public ConsoleOutput {
 public:
  explicit FdConsoleOutput(int fd);
  void Write(std::string_view text) override;
  void WriteLine(std::string_view text) override;

 private:
  void Put(std::string_view bytes);
  int fd_;
  bool utf8_;
};

// The program's console output. nullptr puts standard output back.
ConsoleOutput& StdOut();
void SetStdOut(ConsoleOutput* out);

// Shorthands for StdOut().Write / WriteLine.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text);

}  // namespace polldor::platform
