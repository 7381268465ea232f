// Bytes per second of a large display file sent to a caller on a socket, beside `cat` of the
// same file into the same kind of socket. The door runs the file through its whole output
// road (terminal, UART driver, emulated UART, line back end) with the headless console.
//
//   bench_remote_throughput [megabytes, default 4] [result file, default remote_throughput.txt]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/remote_common.h"

using namespace polldor::bench;

namespace {

constexpr const char* kEndMark = "-- end of display --";

struct Result {
  bool ok = false;
  std::size_t bytes = 0;
  double seconds = 0;
};

// The door shows BIG.BBS; the caller answers the first page pause with N(onstop).
Result RunDoor(const std::string& dir) {
  Result r;
  int sv[2];
  if (!SocketPair(sv)) return r;
  Child door = Spawn({POLLDOR_BINARY, "/H3"}, dir, sv[1], -1, -1, {"POLLDOR_CONSOLE=headless"});
  ::close(sv[1]);
  Caller caller(sv[0]);
  if (door.pid < 0 || !caller.WaitFor("[N]onstop")) {
    ::close(sv[0]);
    Reap(door);
    return r;
  }
  const auto start = SteadyClock::now();
  const std::size_t before = caller.received();
  caller.Send("N");
  r.ok = caller.WaitFor(kEndMark, 120000);
  r.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  r.bytes = caller.received() - before;
  caller.WaitClose(10000);
  ::close(sv[0]);
  Reap(door);
  return r;
}

Result RunCat(const std::string& dir) {
  Result r;
  int sv[2];
  if (!SocketPair(sv)) return r;
  const auto start = SteadyClock::now();
  Child cat = Spawn({"/bin/cat", dir + "/BIG.BBS"}, dir, -1, -1, sv[1]);
  ::close(sv[1]);
  Caller caller(sv[0]);
  r.ok = cat.pid >= 0 && caller.WaitClose(120000);
  r.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  r.bytes = caller.received();
  ::close(sv[0]);
  Reap(cat);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 4;
  const std::string result_path = argc > 2 ? argv[2] : "remote_throughput.txt";
  if (megabytes < 1 || megabytes > 256) {
    std::fprintf(stderr, "size must be 1 to 256 megabytes\n");
    return 2;
  }
  const std::string dir = MakeDir("polldor-throughput");
  if (dir.empty()) return 2;
  WriteRemoteDoor(dir);
  // Lines of 79 printable characters, as a display file has them.
  std::string big;
  const std::string line =
      "The quick brown fox jumps over the lazy dog; 0123456789 ~!@#$%^&*()_+ ABCDEFGH.\r\n";
  while (big.size() < static_cast<std::size_t>(megabytes) << 20)
    big += line;
  big += std::string(kEndMark) + "\r\n";
  WriteFile(dir + "/BIG.BBS", big);
  WriteFile(dir + "/POLLDOR.DAT", "!FILE BIG\r\n");

  const Result door = RunDoor(dir);
  const Result cat = RunCat(dir);
  char text[1024];
  if (!door.ok || !cat.ok) {
    std::snprintf(text, sizeof text,
                  "remote_throughput: the %s run failed (see %s/output.txt and error.txt)\n",
                  door.ok ? "cat" : "door", dir.c_str());
  } else {
    std::snprintf(text, sizeof text,
                  "remote_throughput: a %.1f MB display file to a caller on a socket pair\n"
                  "  polldor /H3 (headless)   %10.1f MB/s  (%zu bytes in %.3f s)\n"
                  "  cat into a socket pair   %10.1f MB/s  (%zu bytes in %.3f s)\n",
                  static_cast<double>(big.size()) / (1 << 20),
                  static_cast<double>(door.bytes) / (1 << 20) / door.seconds, door.bytes,
                  door.seconds, static_cast<double>(cat.bytes) / (1 << 20) / cat.seconds, cat.bytes,
                  cat.seconds);
  }
  std::fputs(text, stdout);
  WriteFile(result_path, text);
  if (door.ok && cat.ok) {
    for (const char* f : {"POLLDOR.INI", "SFDOORS.DAT", "BIG.BBS", "POLLDOR.DAT", "output.txt",
                          "error.txt", "POLLDOR.CAP"}) {
      ::unlink((dir + "/" + f).c_str());
    }
    ::rmdir(dir.c_str());
  }
  return door.ok && cat.ok ? 0 : 1;
}
