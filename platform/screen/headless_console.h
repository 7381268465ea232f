#pragma once
// The console when nothing can be drawn: console messages and the conversation copy go
// out as bytes in the order written; the emulated screen is kept (for the dump) but the
// status frame and other direct writes never reach the output.

#include <memory>
#include <string>

#include "platform/base/hot.h"
#include "platform/screen/local_console.h"

namespace polldor::platform {

class HeadlessConsole final : public LocalConsole {
 public:
  // Output to `out` (standard output or error), or appended to `sink` when that is set.
  // `keyboard` may be null: no local keys. `dump_path`: where Shutdown writes the screen.
  // `caller_on_stdio`: the door's standard input and output are the caller's line.
  HeadlessConsole(std::unique_ptr<Keyboard> keyboard, std::unique_ptr<ConsoleOutput> out,
                  std::string* sink, std::string dump_path, bool caller_on_stdio = false);
  ~HeadlessConsole() override { Shutdown(); }

  POLLDOR_HOT Screen& screen() override { return screen_; }
  POLLDOR_HOT Keyboard& keyboard() override { return *keyboard_; }
  bool headless() const override { return true; }
  bool CallerOnStandardStreams() const override { return caller_on_stdio_; }

  void Write(std::string_view text) override;
  void WriteLine(std::string_view text) override;
  void Tee(std::string_view bytes) override;
  // The conversation copy gathered so far goes out; the door calls it before it waits.
  POLLDOR_HOT void Present() override { FlushTee(); }
  void StartCompleted() override;
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override;

 private:
  void Emit(std::string_view bytes);
  void Hold(std::string_view text);
  void FlushTee();

  Screen screen_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<ConsoleOutput> out_;
  std::string* sink_;
  // The conversation copy is gathered, so a display file is not one write per line; console
  // messages go out at once, after it, in the order written.
  std::string tee_;
  std::string dump_path_;
  bool caller_on_stdio_;
  bool started_ = false;
  std::string start_messages_;  // while !started_, for standard error if the start fails
  bool shut_down_ = false;
};

}  // namespace polldor::platform
