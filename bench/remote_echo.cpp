// The time from a caller's key to its echo: the door's line editor on a free-text question
// with the caller on a socket, beside `cat` echoing over the same kind of socket, the two
// taking turns key by key.
//
//   bench_remote_echo [keys, default 400] [result file, default remote_echo.txt]
//
// The table rows go to remote_echo.rows beside the result file.

#include <unistd.h>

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

// One key sent and timed to its echo: "a" on even turns, backspace on odd ones.
bool TimeKey(Caller& caller, int turn, const std::string& rubout, Result& r) {
  const bool letter = turn % 2 == 0;
  caller.seen.clear();
  const auto start = SteadyClock::now();
  caller.Send(letter ? "a" : "\b");
  if (!caller.WaitFor(letter ? "a" : rubout, 5000)) return false;
  r.micros.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
  return true;
}

// The door and cat run at once and take turns, a key to each, so that both see the same
// load on the machine.
void Run(const std::string& dir, int keys, Result& door, Result& cat) {
  int dsv[2];
  int csv[2];
  if (!SocketPair(dsv)) return;
  if (!SocketPair(csv)) {
    ::close(dsv[0]);
    ::close(dsv[1]);
    return;
  }
  Child door_child =
      Spawn({POLLDOR_BINARY, "/H3"}, dir, dsv[1], -1, -1, {"POLLDOR_CONSOLE=headless"});
  ::close(dsv[1]);
  Child cat_child = Spawn({"/bin/cat"}, dir, -1, csv[1], csv[1]);
  ::close(csv[1]);
  Caller door_caller(dsv[0]);
  Caller cat_caller(csv[0]);
  if (door_child.pid >= 0 && cat_child.pid >= 0 && door_caller.WaitFor("Type here")) {
    // Let the prompt's own output settle before the first key is timed.
    door_caller.WaitFor("\x01never", 200);
    door.ok = cat.ok = true;
    for (int i = 0; i < keys && door.ok && cat.ok; ++i) {
      door.ok = TimeKey(door_caller, i, "\b \b", door);
      cat.ok = TimeKey(cat_caller, i, "\b", cat);
    }
    door_caller.Send("\r");
    door_caller.WaitClose(10000);
  }
  ::shutdown(csv[0], SHUT_WR);
  cat_caller.WaitClose(5000);
  ::close(dsv[0]);
  ::close(csv[0]);
  Reap(door_child);
  Reap(cat_child);
}

// The door's echo beside cat's, at most: the median and the 99th percentile.
constexpr double kMedianRatioLimit = 1.3;
constexpr double kP99RatioLimit = 1.5;

std::string Summary(const std::vector<double>& v) {
  auto at = [&](double q) { return Quantile(v, q); };
  char text[200];
  std::snprintf(text, sizeof text, "median %8.1f us   p90 %8.1f us   p99 %8.1f us   max %8.1f us",
                at(0.5), at(0.9), at(0.99), at(1));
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

  Result door;
  Result cat;
  Run(dir, keys, door, cat);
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
