// The time from a caller's key to its echo: the door's line editor on a free-text question
// with the caller on a socket, beside `cat` echoing over the same kind of socket.
//
//   bench_remote_echo [keys, default 400] [result file, default remote_echo.txt]
//
// The table rows go to remote_echo.rows beside the result file.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/remote_common.h"

using namespace polldor::bench;

namespace {

struct Result {
  bool ok = false;
  std::vector<double> micros;  // one per key
};

// Types "a" and takes it back with backspace, `keys` times; each key waits for its echo.
bool TypeKeys(Caller& caller, int keys, const std::string& rubout, Result& r) {
  for (int i = 0; i < keys; ++i) {
    const bool letter = i % 2 == 0;
    const std::string expect = letter ? "a" : rubout;
    caller.seen.clear();
    const auto start = SteadyClock::now();
    caller.Send(letter ? "a" : "\b");
    if (!caller.WaitFor(expect, 5000)) return false;
    r.micros.push_back(
        std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
  }
  return true;
}

Result RunDoor(const std::string& dir, int keys) {
  Result r;
  int sv[2];
  if (!SocketPair(sv)) return r;
  Child door = Spawn({POLLDOR_BINARY, "/H3"}, dir, sv[1], -1, -1, {"POLLDOR_CONSOLE=headless"});
  ::close(sv[1]);
  Caller caller(sv[0]);
  if (door.pid >= 0 && caller.WaitFor("Type here")) {
    // Let the prompt's own output settle before the first key is timed.
    caller.WaitFor("\x01never", 200);
    r.ok = TypeKeys(caller, keys, "\b \b", r);
    caller.Send("\r");
    caller.WaitClose(10000);
  }
  ::close(sv[0]);
  Reap(door);
  return r;
}

Result RunCat(const std::string& dir, int keys) {
  Result r;
  int sv[2];
  if (!SocketPair(sv)) return r;
  Child cat = Spawn({"/bin/cat"}, dir, -1, sv[1], sv[1]);
  ::close(sv[1]);
  Caller caller(sv[0]);
  r.ok = cat.pid >= 0 && TypeKeys(caller, keys, "\b", r);
  ::shutdown(sv[0], SHUT_WR);
  caller.WaitClose(5000);
  ::close(sv[0]);
  Reap(cat);
  return r;
}

// The door's echo beside cat's, at most: the median and the 99th percentile.
constexpr double kMedianRatioLimit = 3;
constexpr double kP99RatioLimit = 10;

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

std::string Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return Quantile(v, q); };
  char text[200];
  std::snprintf(text, sizeof text, "median %8.1f us   p90 %8.1f us   p99 %8.1f us   max %8.1f us",
                at(0.5), at(0.9), at(0.99), v.back());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 400;
  const std::string result_path = argc > 2 ? argv[2] : "remote_echo.txt";
  if (keys < 2 || keys > 100000) {
    std::fprintf(stderr, "keys must be 2 to 100000\n");
    return 2;
  }
  const std::string dir = MakeDir("polldor-echo");
  if (dir.empty()) return 2;
  WriteRemoteDoor(dir);
  WriteFile(dir + "/POLLDOR.DAT", ":Type here\r\n");

  const Result door = RunDoor(dir, keys);
  const Result cat = RunCat(dir, keys);
  std::string text;
  std::vector<Row> rows;
  if (!door.ok || !cat.ok) {
    text = std::string("remote_echo: the ") + (door.ok ? "cat" : "door") + " run failed (see " +
           dir + "/output.txt and error.txt)\n";
  } else {
    text = "remote_echo: " + std::to_string(keys) +
           " keys from a caller on a socket pair, each timed to its echo\n"
           "  polldor /H3 (line editor)  " +
           Summary(door.micros) + "\n" + "  cat over a socket pair     " + Summary(cat.micros) +
           "\n";
    rows.push_back(RatioRow("key to echo, median", Quantile(door.micros, 0.5),
                            Quantile(cat.micros, 0.5), "us", false, kMedianRatioLimit));
    rows.push_back(RatioRow("key to echo, p99", Quantile(door.micros, 0.99),
                            Quantile(cat.micros, 0.99), "us", false, kP99RatioLimit));
  }
  std::fputs(text.c_str(), stdout);
  WriteFile(result_path, text);
  WriteRows(result_path.substr(0, result_path.rfind('.')) + ".rows", rows);
  return door.ok && cat.ok ? 0 : 1;
}
