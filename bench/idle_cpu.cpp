// CPU time an idle door spends waiting for a key, beside a plain program blocked on the same
// kind of input. Runs `polldor LOCAL` with the headless console, its keys from a FIFO, on a
// script whose first line waits for a yes/no answer. The door's start-up and exit are taken
// out by a second run that is answered at once.
//
//   bench_idle_cpu [seconds of waiting, default 10] [result file, default idle_cpu.txt]

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/remote_common.h"

using namespace polldor::bench;

namespace {

struct Run {
  bool ok = false;
  bool waited = false;  // still running when the key was sent
  double cpu_seconds = 0;
  double wall_seconds = 0;
};

// Starts `argv` in `dir` with `extra_env`, waits `idle` seconds, sends one key into the FIFO
// and takes the child's resource usage when it ends.
Run Measure(const std::vector<std::string>& argv, const std::string& dir,
            const std::vector<std::string>& extra_env, int idle) {
  Run run;
  const std::string fifo = dir + "/keys";
  unlink(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0) return run;
  // Read-write, so opening does not wait for the reader and the reader never sees an end.
  const int keys = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (keys < 0) return run;

  const auto start = SteadyClock::now();
  Child child = Spawn(argv, dir, -1, -1, -1, extra_env);
  if (child.pid < 0) {
    close(keys);
    return run;
  }
  std::this_thread::sleep_for(std::chrono::seconds(idle));
  run.waited = wait4(child.pid, &child.status, WNOHANG, &child.usage) == 0;
  if (write(keys, "Y", 1) != 1) perror("write");
  if (run.waited) {
    Reap(child);
  } else {
    child.pid = -1;  // already reaped
  }
  run.wall_seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  run.cpu_seconds = CpuSeconds(child.usage);
  run.ok = true;
  close(keys);
  unlink(fifo.c_str());
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int idle = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string result_path = argc > 2 ? argv[2] : "idle_cpu.txt";
  if (idle < 1 || idle > 150) {
    std::fprintf(stderr, "waiting time must be 1 to 150 seconds (the door's limit is 180)\n");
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

  const Run door_quick = Measure(door, dir, env, 0);
  const Run door_idle = Measure(door, dir, env, idle);
  const Run ref_quick = Measure(reference, dir, {}, 0);
  const Run ref_idle = Measure(reference, dir, {}, idle);

  char text[1024];
  if (!door_idle.ok || !door_quick.ok || !door_idle.waited) {
    std::snprintf(text, sizeof text,
                  "idle_cpu: the door did not wait for its key (ran %s, see %s/output.txt)\n",
                  door_idle.ok ? "but ended early" : "not at all", dir.c_str());
    std::fputs(text, stdout);
    WriteFile(result_path, text);
    return 1;
  }
  const double door_per_s = (door_idle.cpu_seconds - door_quick.cpu_seconds) / idle;
  const double ref_per_s = (ref_idle.cpu_seconds - ref_quick.cpu_seconds) / idle;
  std::snprintf(text, sizeof text,
                "idle_cpu: waiting %d s for a key\n"
                "  polldor LOCAL (headless)  %.3f ms CPU per second of waiting (%.3f%% of a "
                "core); whole run %.3f s CPU in %.2f s\n"
                "  head -c 1 on a FIFO       %.3f ms CPU per second of waiting (%.3f%% of a "
                "core)\n",
                idle, door_per_s * 1000, door_per_s * 100, door_idle.cpu_seconds,
                door_idle.wall_seconds, ref_per_s * 1000, ref_per_s * 100);
  std::fputs(text, stdout);
  WriteFile(result_path, text);
  unlink((dir + "/POLLDOR.INI").c_str());
  unlink((dir + "/POLLDOR.DAT").c_str());
  unlink((dir + "/output.txt").c_str());
  unlink((dir + "/error.txt").c_str());
  rmdir(dir.c_str());
  return 0;
}
