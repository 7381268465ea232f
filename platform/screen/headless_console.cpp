/*
 * Keeps a console's text on an emulated screen in memory and passes it on as bytes to a string or
 * an output object. Teed bytes skip the screen and wait in a batch, which Write and WriteLine send
 * ahead of their own text to keep the order. Start messages are held until StartCompleted drops
 * them; Shutdown prints any still held.
 */
#include "platform/screen/headless_console.h"

#include <unistd.h>

#include "platform/screen/null_keyboard.h"
#include "platform/screen/screen_dump.h"

namespace polldor::platform {

HeadlessConsole::HeadlessConsole(std::unique_ptr<Keyboard> keyboard,
                                 std::unique_ptr<ConsoleOutput> out, std::string* sink,
                                 std::string dump_path, bool caller_on_stdio)
    : keyboard_(keyboard ? std::move(keyboard) : std::make_unique<NullKeyboard>()),
      out_(std::move(out)),
      sink_(sink),
      dump_path_(std::move(dump_path)),
      caller_on_stdio_(caller_on_stdio) {}

namespace {

constexpr std::size_t kTeeBatch = 32768;

}  // namespace

void HeadlessConsole::Tee(std::string_view bytes) {
  tee_.append(bytes);
  if (tee_.size() >= kTeeBatch) FlushTee();
}

void HeadlessConsole::FlushTee() {
  if (tee_.empty()) return;
  // Emptied whatever the write does, and keeping its storage for the next batch.
  struct Emptied {
    std::string& tee;
    ~Emptied() { tee.clear(); }
  } emptied{tee_};
  Emit(tee_);
}

void HeadlessConsole::Hold(std::string_view text) {
  // The size is tested before appending, so the last text may carry the total past 131072 bytes
  // (32768 * 4); later ones are not held.
  if (caller_on_stdio_ && !started_ && start_messages_.size() < kTeeBatch * 4) {
    start_messages_.append(text);
  }
}

void HeadlessConsole::StartCompleted() {
  started_ = true;
  start_messages_.clear();
  start_messages_.shrink_to_fit();
}

void HeadlessConsole::Write(std::string_view text) {
  Hold(text);
  screen_.WriteText(text);
  FlushTee();
  Emit(text);
}

void HeadlessConsole::WriteLine(std::string_view text) {
  screen_.WriteText(text);
  screen_.WriteText("\r\n");
  std::string line(text);
  line += '\n';
  Hold(line);
  FlushTee();
  Emit(line);
}

void HeadlessConsole::Emit(std::string_view bytes) {
  // The string wins when both targets are set; with neither, the bytes are dropped.
  if (sink_) {
    sink_->append(bytes);
  } else if (out_) {
    out_->Write(bytes);
  }
}

void HeadlessConsole::Shutdown() {
  // A second call must not print the held messages or write the dump again.
  if (shut_down_) return;
  shut_down_ = true;
  FlushTee();
  // The caller's standard error may reach the caller too: only a failed start goes there.
  if (!start_messages_.empty()) FdConsoleOutput(STDERR_FILENO).Write(start_messages_);
  if (!dump_path_.empty() && !WriteScreenDump(screen_, dump_path_)) {
    Emit("\376 Cannot write the screen dump " + dump_path_ + "\n");
  }
}

}  // namespace polldor::platform
