// The CPU an idle remote door uses while it waits for the caller's key, beside `head -c 1`
// blocked on the same kind of socket. The door's start-up and exit are taken out by a
// second run that is answered at once.
//
//   bench_remote_idle [seconds of waiting, default 10] [result file, default remote_idle.txt]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/remote_common.h"

using namespace polldor::bench;

namespace {

struct Run {
  bool ok = false;
  double cpu_seconds = 0;
};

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
  std::this_thread::sleep_for(std::chrono::seconds(idle));
  int status = 0;
  const bool waited = waitpid(child.pid, &status, WNOHANG) == 0;
  caller.Send("Y");
  caller.WaitClose(10000);
  ::close(sv[0]);
  Reap(child);
  run.ok = waited;
  run.cpu_seconds = CpuSeconds(child.usage);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int idle = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string result_path = argc > 2 ? argv[2] : "remote_idle.txt";
  if (idle < 1 || idle > 150) {
    std::fprintf(stderr, "waiting time must be 1 to 150 seconds (the door's limit is 180)\n");
    return 2;
  }
  const std::string dir = MakeDir("polldor-remote-idle");
  if (dir.empty()) return 2;
  WriteRemoteDoor(dir);
  WriteFile(dir + "/POLLDOR.DAT", "?Are you still there\r\n");

  const Run door_quick = Measure(true, dir, 0);
  const Run door_idle = Measure(true, dir, idle);
  const Run ref_quick = Measure(false, dir, 0);
  const Run ref_idle = Measure(false, dir, idle);
  char text[1024];
  if (!door_idle.ok || !ref_idle.ok) {
    std::snprintf(text, sizeof text,
                  "remote_idle: the %s did not wait for its key (see %s/output.txt and "
                  "error.txt)\n",
                  door_idle.ok ? "reference" : "door", dir.c_str());
  } else {
    const double door_per_s = (door_idle.cpu_seconds - door_quick.cpu_seconds) / idle;
    const double ref_per_s = (ref_idle.cpu_seconds - ref_quick.cpu_seconds) / idle;
    std::snprintf(text, sizeof text,
                  "remote_idle: waiting %d s for a caller's key on a socket pair\n"
                  "  polldor /H3 (headless)     %.3f ms CPU per second of waiting (%.3f%% of a "
                  "core); whole run %.3f s CPU\n"
                  "  head -c 1 on the socket    %.3f ms CPU per second of waiting (%.3f%% of a "
                  "core)\n",
                  idle, door_per_s * 1000, door_per_s * 100, door_idle.cpu_seconds,
                  ref_per_s * 1000, ref_per_s * 100);
  }
  std::fputs(text, stdout);
  WriteFile(result_path, text);
  return door_idle.ok && ref_idle.ok ? 0 : 1;
}
