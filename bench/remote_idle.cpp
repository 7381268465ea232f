// What an idle remote door costs while it waits for the caller's key: wake-ups a second and
// CPU, beside `head -c 1` blocked on the same kind of socket. Both are sampled while they
// wait, so start-up and exit are not in the figures; each is sampled over three windows, and
// the figures are their medians.
//
//   bench_remote_idle [seconds of a window, default 10] [result file, default remote_idle.txt]
//
// The table rows go to remote_idle.rows beside the result file.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/remote_common.h"

using namespace polldor::bench;

namespace {

// The status clock wakes the door once a second; nothing else should.
constexpr double kWakeupsLimit = 1.05;
constexpr double kCpuPercentLimit = 0.01;
// Time for a start to settle before the window opens.
constexpr auto kSettle = std::chrono::milliseconds(1500);

using Run = IdleRun;

Run Measure(bool door, const std::string& dir, int idle) {
  Run run;
  int sv[2];
  if (!SocketPair(sv)) return run;
  Child child =
      door ? Spawn({POLLDOR_BINARY, "/H3"}, dir, sv[1], -1, -1, {"POLLDOR_CONSOLE=headless"})
           : Spawn({"/usr/bin/head", "-c", "1"}, dir, -1, sv[1], -1);
  ::close(sv[1]);
  Caller caller(sv[0]);
  if (child.pid < 0 || (door && !caller.WaitFor("still there"))) {
    ::close(sv[0]);
    Reap(child);
    return run;
  }
  run = SampleIdle(child.pid, kSettle, idle);
  if (!run.waiting) child.pid = -1;  // already reaped
  caller.Send("Y");
  caller.WaitClose(10000);
  ::close(sv[0]);
  Reap(child);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int idle = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string result_path = argc > 2 ? argv[2] : "remote_idle.txt";
  if (idle < 1 || idle * kIdleWindows > 150) {
    std::fprintf(stderr, "a window must be 1 to %d seconds (the door's limit is 180 in all)\n",
                 150 / kIdleWindows);
    return 2;
  }
  const std::string dir = MakeDir("polldor-remote-idle");
  if (dir.empty()) return 2;
  WriteRemoteDoor(dir);
  WriteFile(dir + "/POLLDOR.DAT", "?Are you still there\r\n");

  const Run door = Measure(true, dir, idle);
  const Run ref = Measure(false, dir, idle);
  char text[1024];
  std::vector<Row> rows;
  if (!door.ok || !ref.ok) {
    std::snprintf(text, sizeof text,
                  "remote_idle: the %s did not wait for its key (see %s/output.txt and "
                  "error.txt)\n",
                  door.ok ? "reference" : "door", dir.c_str());
  } else {
    std::snprintf(text, sizeof text,
                  "remote_idle: waiting %d x %d s for a caller's key on a socket pair, medians "
                  "of the windows\n"
                  "  polldor /H3 (headless)     %6.2f wake-ups/s  %.4f%% of a core  "
                  "(%.4f to %.4f%%)\n"
                  "  head -c 1 on the socket    %6.2f wake-ups/s  %.4f%% of a core\n"
                  "  (a bare wait waking once a second costs %.4f%% of a core here now)\n",
                  kIdleWindows, idle, door.wakeups_per_s, door.cpu_percent, door.cpu_least,
                  door.cpu_most, ref.wakeups_per_s, ref.cpu_percent, door.bare_percent);
    rows.push_back(LimitRow("idle remote door, wake-ups", door.wakeups_per_s, ref.wakeups_per_s,
                            "1/s", kWakeupsLimit));
    rows.push_back(LimitRow("idle remote door, CPU", door.cpu_percent, ref.cpu_percent, "% core",
                            kCpuPercentLimit));
  }
  std::fputs(text, stdout);
  WriteFile(result_path, text);
  WriteRows(result_path.substr(0, result_path.rfind('.')) + ".rows", rows);
  return door.ok && ref.ok ? 0 : 1;
}
