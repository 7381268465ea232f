// What an idle local door costs while it waits for a key: wake-ups a second and CPU, beside
// a plain program blocked on the same kind of input. Runs `polldor LOCAL` with the headless
// console, its keys from a FIFO, on a script whose first line waits for a yes/no answer; then
// once more with the sysop's real console, curses on a pseudo-terminal whose far side is read
// as a terminal window would. Both are sampled while they wait, so start-up and exit are not
// in the figures; each is sampled over three windows, and the figures are their medians.
//
//   bench_idle_cpu [seconds of a window, default 10] [result file, default idle_cpu.txt]
//
// The table rows go to idle_cpu.rows beside the result file.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/remote_common.h"

using namespace polldor::bench;

namespace {

constexpr double kWakeupsLimit = 1.05;
constexpr double kCpuPercentLimit = 0.01;
constexpr auto kSettle = std::chrono::milliseconds(2000);

using Run = IdleRun;

// Starts `argv` in `dir` with `extra_env`, samples it over `idle` seconds of waiting, then
// sends one key into the FIFO.
Run Measure(const std::vector<std::string>& argv, const std::string& dir,
            const std::vector<std::string>& extra_env, int idle) {
  Run run;
  const std::string fifo = dir + "/keys";
  unlink(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0) return run;
  // Read-write, so opening does not wait for the reader and the reader never sees an end.
  const int keys = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (keys < 0) return run;

  Child child = Spawn(argv, dir, -1, -1, -1, extra_env);
  if (child.pid < 0) {
    close(keys);
    return run;
  }
  run = SampleIdle(child.pid, kSettle, idle);
  if (write(keys, "Y", 1) != 1) perror("write");
  if (run.waiting) Reap(child);
  close(keys);
  unlink(fifo.c_str());
  return run;
}

// The sysop's terminal window: a pseudo-terminal of 80 x 25 whose output is read as it comes.
class TerminalWindow {
 public:
  TerminalWindow() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name == nullptr) return;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(master_, TIOCSWINSZ, &size);
    reader_ = std::thread([this] {
      char buf[4096];
      pollfd p{master_, POLLIN, 0};
      while (!stop_.load()) {
        if (::poll(&p, 1, 200) > 0 && ::read(master_, buf, sizeof buf) <= 0) break;
      }
    });
  }
  ~TerminalWindow() {
    stop_.store(true);
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

  bool ok() const { return slave_ >= 0; }
  int slave() const { return slave_; }
  void Type(const char* keys) const {
    if (::write(master_, keys, std::strlen(keys)) < 0) std::perror("write");
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// The door on the sysop's terminal, sampled as Measure samples it; the key comes typed.
Run MeasureOnTerminal(const std::string& dir, int idle) {
  Run run;
  TerminalWindow window;
  if (!window.ok()) return run;
  Child child = Spawn({POLLDOR_BINARY, "LOCAL"}, dir, -1, window.slave(), window.slave(),
                      {"POLLDOR_CONSOLE=tty", "TERM=xterm-256color"});
  if (child.pid < 0) return run;
  run = SampleIdle(child.pid, kSettle, idle);
  window.Type("Y");
  if (run.waiting) Reap(child);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int idle = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string result_path = argc > 2 ? argv[2] : "idle_cpu.txt";
  if (idle < 1 || idle * kIdleWindows > 150) {
    std::fprintf(stderr, "a window must be 1 to %d seconds (the door's limit is 180 in all)\n",
                 150 / kIdleWindows);
    return 2;
  }
  const std::string dir = MakeDir("polldor-idle");
  if (dir.empty()) {
    perror("mkdtemp");
    return 2;
  }
  WriteFile(dir + "/POLLDOR.INI", "[CONFIGURATION]\r\nVERSION=1.0a\r\n");
  WriteFile(dir + "/POLLDOR.DAT", "?Are you there\r\n");

  const std::vector<std::string> env = {"POLLDOR_CONSOLE=headless",
                                        "POLLDOR_KEYS=" + dir + "/keys"};
  const std::vector<std::string> door = {POLLDOR_BINARY, "LOCAL"};
  const std::vector<std::string> reference = {"/usr/bin/head", "-c", "1", dir + "/keys"};

  const Run door_run = Measure(door, dir, env, idle);
  const Run ref_run = Measure(reference, dir, {}, idle);
  const Run tty_run = MeasureOnTerminal(dir, idle);

  char text[1024];
  std::vector<Row> rows;
  if (!door_run.ok || !ref_run.ok) {
    std::snprintf(text, sizeof text,
                  "idle_cpu: the %s did not wait for its key (see %s/output.txt)\n",
                  door_run.ok ? "reference" : "door", dir.c_str());
  } else {
    std::snprintf(text, sizeof text,
                  "idle_cpu: waiting %d x %d s for a key, medians of the windows\n"
                  "  polldor LOCAL (headless)  %6.2f wake-ups/s  %.4f%% of a core  "
                  "(%.4f to %.4f%%)\n"
                  "  head -c 1 on a FIFO       %6.2f wake-ups/s  %.4f%% of a core\n"
                  "  (a bare wait waking once a second costs %.4f%% of a core here now)\n",
                  kIdleWindows, idle, door_run.wakeups_per_s, door_run.cpu_percent,
                  door_run.cpu_least, door_run.cpu_most, ref_run.wakeups_per_s, ref_run.cpu_percent,
                  door_run.bare_percent);
    if (tty_run.ok) {
      const std::size_t used = std::strlen(text);
      std::snprintf(text + used, sizeof text - used,
                    "  polldor LOCAL (terminal)  %6.2f wake-ups/s  %.4f%% of a core"
                    "  (curses on a pseudo-terminal; bare wait %.4f%%)\n",
                    tty_run.wakeups_per_s, tty_run.cpu_percent, tty_run.bare_percent);
    }
    rows.push_back(LimitRow("idle local door, wake-ups", door_run.wakeups_per_s,
                            ref_run.wakeups_per_s, "1/s", kWakeupsLimit));
    rows.push_back(LimitRow("idle local door, CPU", door_run.cpu_percent, ref_run.cpu_percent,
                            "% core", kCpuPercentLimit));
  }
  std::fputs(text, stdout);
  WriteFile(result_path, text);
  WriteRows(result_path.substr(0, result_path.rfind('.')) + ".rows", rows);
  if (!door_run.ok || !ref_run.ok) return 1;
  for (const char* f : {"POLLDOR.INI", "POLLDOR.DAT", "output.txt", "error.txt"})
    unlink((dir + "/" + f).c_str());
  rmdir(dir.c_str());
  return 0;
}
