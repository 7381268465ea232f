#pragma once
// Where the program's "standard output" goes: the local console. Until a console is
// installed, messages go to the process's standard output as code-page-437 bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
//
// The door's console never waits for a reader: what a pipe, terminal or socket does not take at
// once is kept (up to kMostPending bytes) and goes out with a later write; beyond that new text is
// dropped. A console copy nobody reads must not hold up the call.
class FdConsoleOutput final : public ConsoleOutput {
 public:
  static constexpr std::size_t kMostPending = 64 * 1024;

  // `owns`: the descriptor is closed with this object. `wait_for_reader`: block until the
  // reader takes everything, as a tool printing its output wants.
  explicit FdConsoleOutput(int fd, bool owns = false, bool wait_for_reader = false);
  ~FdConsoleOutput() override;
  FdConsoleOutput(const FdConsoleOutput&) = delete;
  FdConsoleOutput& operator=(const FdConsoleOutput&) = delete;

  void Write(std::string_view text) override;
  void WriteLine(std::string_view text) override;

  // Bytes dropped so far because nobody took them.
  std::size_t dropped() const { return dropped_; }

 private:
  enum class Kind { kFile, kSocket, kOther };
  void Put(std::string_view bytes);
  // Writes what the descriptor takes without waiting; the count written.
  std::size_t WriteSome(std::string_view bytes);

  int fd_;
  bool owns_;
  bool utf8_;
  Kind kind_ = Kind::kFile;
  // A descriptor of its own on the same pipe or terminal, opened non-blocking, so the
  // shared one keeps its flags; -1 when none could be had (then poll decides).
  int nonblocking_fd_ = -1;
  std::string pending_;
  std::size_t dropped_ = 0;
};

// Keeps what is written, in order, for a console that does not exist yet.
class HeldConsoleOutput final : public ConsoleOutput {
 public:
  void Write(std::string_view text) override { held_.emplace_back(std::string(text), false); }
  void WriteLine(std::string_view text) override { held_.emplace_back(std::string(text), true); }
  // Writes everything held to `out`, in the order written; what is held stays.
  void ReplayTo(ConsoleOutput& out) const;

 private:
  std::vector<std::pair<std::string, bool>> held_;  // text, whether a line
};

// The program's console output. nullptr puts standard output back.
ConsoleOutput& StdOut();
void SetStdOut(ConsoleOutput* out);

// Shorthands for StdOut().Write / WriteLine.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text);

}  // namespace polldor::platform
