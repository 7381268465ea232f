// Random scripts and random keys through the questionnaire engine, on a terminal whose keys
// the input supplies and a fake clock: a run must end (by the script's end or by the call's
// inactivity limit) without a crash or a sanitizer report.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "bbs/shared_text_file.h"
#include "engine/script_state.h"
#include "fuzz/null_output.h"
#include "platform/base/clock.h"
#include "platform/base/console_output.h"
#include "platform/screen/local_console.h"
#include "terminal/door_terminal.h"

namespace {

using namespace polldor;

class FuzzKeys final : public platform::Keyboard {
 public:
  std::optional<std::uint16_t> ReadKeyWord() override {
    if (keys.empty()) return std::nullopt;
    const std::uint16_t k = keys.front();
    keys.pop_front();
    return k;
  }
  int WaitFd() const override { return -1; }
  std::deque<std::uint16_t> keys;
};

class FuzzConsole final : public platform::LocalConsole {
 public:
  platform::Screen& screen() override { return screen_; }
  platform::Keyboard& keyboard() override { return keys; }
  bool headless() const override { return true; }
  void Write(std::string_view) override {}
  void WriteLine(std::string_view) override {}
  void Tee(std::string_view) override {}
  void Present() override {}
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}
  FuzzKeys keys;

 private:
  platform::Screen screen_;
};

// Time moves a little at every look, so even a script that loops without asking anything
// reaches the caller's time limit.
class SteppingClock final : public platform::Clock {
 public:
  platform::LocalTime Now() override {
    inner.AdvanceMs(250);
    return inner.Now();
  }
  std::int64_t MonotonicMs() override {
    inner.AdvanceMs(250);
    return inner.MonotonicMs();
  }
  int Poll(pollfd* fds, std::size_t count, int timeout_ms) override {
    return inner.Poll(fds, count, timeout_ms);
  }
  void SleepMs(int ms) override { inner.SleepMs(ms); }
  platform::FakeClock inner{platform::LocalTime{1993, 12, 6, 1, 9, 0, 0, 0}};
};

// Every run works in a directory of its own, so scripts that CALL or CAPT stay inside it.
void EnterScratchDirectory() {
  static bool done = false;
  if (done) return;
  char tmpl[] = "/tmp/polldor-fuzz-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr || ::chdir(tmpl) != 0) std::abort();
  done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnterScratchDirectory();
  // Input: keys, a 0 byte, then the script. EXEC would run programs: it is taken out.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string keys = split == std::string::npos ? std::string() : input.substr(0, split);
  std::string script = split == std::string::npos ? input : input.substr(split + 1);
  for (std::size_t p = 0; (p = script.find("EXEC", p)) != std::string::npos;)
    script[p] = 'X';
  for (std::size_t p = 0; (p = script.find("exec", p)) != std::string::npos;)
    script[p] = 'x';
  {
    FILE* f = std::fopen("POLLDOR.DAT", "wb");
    if (f == nullptr) std::abort();
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
  }
  ::unlink("POLLDOR.CFG");

  SteppingClock clock;
  clock.inner.SetIdleStepMs(60000);
  platform::ScopedClock scoped(clock);
  polldor::fuzz::NullOutput out;
  platform::SetStdOut(&out);
  {
    bbs::DoorInfo info;
    info.userName = std::string_view("FUZZ CALLER");
    info.timeAllowed = 30;
    info.timeReference = 9 * 3600;
    FuzzConsole console;
    for (unsigned char c : keys)
      console.keys.keys.push_back(c);
    terminal::DoorTerminal terminal(info, console);
    terminal.IdleLimit = 60;
    bbs::SharedTextFile file;
    auto state = engine::CreateRunState(terminal, "POLLDOR.DAT", file);
    if (state->ResultCode == 0) engine::RunScript(file, "1 0", *state);
    engine::FinishRunState(std::move(state), file);
  }
  platform::SetStdOut(nullptr);
  return 0;
}
