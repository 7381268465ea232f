// The terminal's side of a display file and of an idle second, in nanoseconds (Google
// Benchmark): a display file through the whole terminal (file reading, control codes, the
// caller's line, the headless console's screen and its copy of the conversation) to a line
// that only counts what it is given, plain text and ANSI art; and one status-clock refresh.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bbs/door_info.h"
#include "bench/display_samples.h"
#include "platform/screen/local_console.h"
#include "terminal/door_terminal.h"

namespace {

using polldor::terminal::DoorTerminal;
using polldor::terminal::RemoteLine;

// A caller's line that costs nothing: it counts what it is sent and never receives.
class CountingLine final : public RemoteLine {
 public:
  std::uint16_t PutChar(std::uint8_t) override {
    ++sent;
    return 0;
  }
  std::uint16_t PutText(std::string_view text) override {
    sent += text.size();
    return 0;
  }
  std::uint16_t GetChar(std::uint8_t& c, bool& received) override {
    c = 255;
    received = false;
    return 0;
  }
  bool CarrierDetect() override { return true; }
  bool InputWaiting() override { return false; }
  void Flush() override {}
  int WaitFd() const override { return -1; }
  void PurgeInput() override {}
  void DropLine(bool, const std::function<void(double)>&) override {}
  void RaiseLine() override {}
  void Close(bool) override {}

  std::size_t sent = 0;
};

// Page pauses would wait for a key; a display here runs through.
class NonStopTerminal final : public DoorTerminal {
 public:
  using DoorTerminal::DoorTerminal;
  void PageFull() override { ResetLineCount(); }
};

struct Fixture {
  explicit Fixture(bool ansi) {
    char dir_template[] = "/tmp/polldor-terminal-micro-XXXXXX";
    if (::mkdtemp(dir_template) == nullptr) std::abort();
    dir = dir_template;
    info.baudRate = 115200;
    info.timeAllowed = 60;
    info.timeReference = -1;  // the call starts now
    info.ansi = ansi;
    console = polldor::platform::LocalConsole::CreateForTest(nullptr, &tee);
    auto owned = std::make_unique<CountingLine>();
    line = owned.get();
    terminal = std::make_unique<NonStopTerminal>(info, *console, std::move(owned));
  }
  ~Fixture() {
    terminal.reset();
    ::unlink(file.c_str());
    ::rmdir(dir.c_str());
  }
  void Write(const std::string& name, const std::string& text) {
    file = dir + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
  }

  std::string dir;
  std::string file;
  std::string tee;
  polldor::bbs::DoorInfo info;
  std::unique_ptr<polldor::platform::LocalConsole> console;
  CountingLine* line = nullptr;
  std::unique_ptr<DoorTerminal> terminal;
};

void RunDisplay(benchmark::State& state, bool ansi, const std::string& name,
                const std::string& text) {
  Fixture f(ansi);
  // The door shows its status frame, whose clock every line's poll refreshes.
  f.terminal->SetStatusInfo("", "POLLDOR", "1.0a");
  f.Write(name, text);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t before = f.line->sent;
    if (f.terminal->DisplayFile(f.file) || f.terminal->EndReason != 0) {
      state.SkipWithError(
          ("the display did not run: end " + std::to_string(f.terminal->EndReason)).c_str());
      break;
    }
    bytes += f.line->sent - before;
    f.tee.clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_DisplayPlain(benchmark::State& state) {
  RunDisplay(state, false, "BIG.BBS", polldor::bench::PlainText(1 << 20));
}
BENCHMARK(BM_DisplayPlain)->Unit(benchmark::kMillisecond);

void BM_DisplayAnsiArt(benchmark::State& state) {
  RunDisplay(state, true, "ART.CLR", polldor::bench::AnsiArt(1 << 20));
}
BENCHMARK(BM_DisplayAnsiArt)->Unit(benchmark::kMillisecond);

// What a wait does at every wake: the checks and the clock, with the frame shown.
void BM_PollStateWithClock(benchmark::State& state) {
  Fixture f(false);
  f.terminal->SetStatusInfo("", "POLLDOR", "1.0a");
  for (auto _ : state)
    benchmark::DoNotOptimize(f.terminal->PollState());
}
BENCHMARK(BM_PollStateWithClock);

}  // namespace

BENCHMARK_MAIN();
