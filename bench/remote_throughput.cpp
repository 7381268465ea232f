// Bytes per second of a large display file sent to a caller on a socket, beside `cat` of the
// same file into the same kind of socket, and the door's CPU per megabyte while it sends.
// The door runs the file through its whole output road (terminal, UART driver, emulated
// UART, line back end) with the headless console: once a plain text to a plain caller, once
// ANSI art to an ANSI caller (so the local console interprets it too).
//
//   bench_remote_throughput [megabytes, default 32] [result file, default remote_throughput.txt]
//                           [case: plain or art, default both]
//
// Each side runs five times, turn about; the figures are the medians, since a virtual
// machine's single run can take twice its usual time. `cat` is timed from its first byte at
// the caller, so its start-up does not flatter the door on a large file. The table rows go to
// remote_throughput.rows beside the result file.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/display_samples.h"
#include "bench/remote_common.h"

using namespace polldor::bench;

namespace {

constexpr const char* kEndMark = "-- end of display --";
// Door CPU per megabyte sent, at most (plain text, ANSI art); and its speed beside cat's, at
// least.
constexpr double kPlainCpuMsPerMbLimit = 1.5;
constexpr double kArtCpuMsPerMbLimit = 3;
constexpr double kSpeedRatioLimit = 0.3;
constexpr int kRuns = 5;

struct Result {
  bool ok = false;
  std::size_t bytes = 0;
  double seconds = 0;
  double cpu_seconds = 0;
};

double Megabytes(std::size_t bytes) {
  return static_cast<double>(bytes) / (1 << 20);
}

// The runs of one side: speed and CPU per megabyte, each taken apart.
struct Runs {
  bool ok = true;
  std::size_t bytes = 0;  // of the last run
  std::vector<double> speed;
  std::vector<double> cpu;

  void Add(const Result& r) {
    ok = ok && r.ok;
    if (!r.ok) return;
    bytes = r.bytes;
    speed.push_back(Megabytes(r.bytes) / r.seconds);
    cpu.push_back(r.cpu_seconds * 1000 / Megabytes(r.bytes));
  }
};

// The door shows the display file; the caller answers the first page pause with N(onstop).
// A run in which the caller was sent less than `size` bytes in all fails: the display
// must not be bought with dropped text.
Result RunDoor(const std::string& dir, std::size_t size) {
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
  const ProcessSample before_cpu = SampleProcess(door.pid);
  const auto start = SteadyClock::now();
  const std::size_t before = caller.received();
  caller.Send("N");
  r.ok = caller.WaitFor(kEndMark, 120000);
  r.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  const ProcessSample after_cpu = SampleProcess(door.pid);
  r.ok = r.ok && before_cpu.ok && after_cpu.ok && caller.received() >= size;
  r.cpu_seconds = after_cpu.cpu_seconds - before_cpu.cpu_seconds;
  r.bytes = caller.received() - before;
  caller.Send("Y");
  caller.WaitClose(10000);
  ::close(sv[0]);
  Reap(door);
  return r;
}

Result RunCat(const std::string& dir, const std::string& file) {
  Result r;
  int sv[2];
  if (!SocketPair(sv)) return r;
  Child cat = Spawn({"/bin/cat", dir + "/" + file}, dir, -1, -1, sv[1]);
  ::close(sv[1]);
  Caller caller(sv[0]);
  r.ok = cat.pid >= 0 && caller.WaitClose(120000);
  r.seconds = std::chrono::duration<double>(SteadyClock::now() - caller.first_byte()).count();
  r.bytes = caller.received() - caller.first_read();
  r.ok = r.ok && r.bytes > 0 && r.seconds > 0;
  ::close(sv[0]);
  Reap(cat);
  r.cpu_seconds = CpuSeconds(cat.usage);
  return r;
}

// What the door sends of a display file: each line with its line end cut at 255 characters.
std::size_t SentOf(const std::string& text) {
  std::size_t sent = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    sent += std::min<std::size_t>(end - at + 2, 255);
    at = end + 2;
  }
  return sent;
}

// The sample with the mark that tells the caller the display is over.
std::string WithEndMark(std::string text) {
  return text + kEndMark + "\r\n";
}

void CleanUp(const std::string& dir, const char* file) {
  for (const char* f : {"POLLDOR.INI", "SFDOORS.DAT", "POLLDOR.DAT", "output.txt", "error.txt",
                        "POLLDOR.CAP", file}) {
    ::unlink((dir + "/" + f).c_str());
  }
  ::rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 32;
  const std::string result_path = argc > 2 ? argv[2] : "remote_throughput.txt";
  // One case alone, for a profiler.
  const std::string only = argc > 3 ? argv[3] : "";
  if (megabytes < 1 || megabytes > 256) {
    std::fprintf(stderr, "size must be 1 to 256 megabytes\n");
    return 2;
  }
  const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
  struct Case {
    const char* name;
    bool ansi;
    const char* file;
    std::string text;
    double cpu_limit;
  };
  std::vector<Case> cases = {
      {"plain text", false, "BIG.BBS", WithEndMark(PlainText(size)), kPlainCpuMsPerMbLimit},
      {"ANSI art", true, "ART.CLR", WithEndMark(AnsiArt(size)), kArtCpuMsPerMbLimit}};
  std::string text;
  std::vector<Row> rows;
  bool all_ok = true;
  for (const Case& c : cases) {
    if (!only.empty() && only != (c.ansi ? "art" : "plain")) continue;
    const std::string dir = MakeDir("polldor-throughput");
    if (dir.empty()) return 2;
    WriteRemoteDoor(dir, 115200, c.ansi);
    WriteFile(dir + "/" + c.file, c.text);
    const std::string stem = std::string(c.file).substr(0, std::string(c.file).find('.'));
    // The question after the file keeps the door running until its CPU has been read.
    WriteFile(dir + "/POLLDOR.DAT", "!FILE " + stem + "\r\n?Seen it all\r\n");

    Runs door;
    Runs cat;
    for (int i = 0; i < kRuns && door.ok && cat.ok; ++i) {
      door.Add(RunDoor(dir, SentOf(c.text)));
      cat.Add(RunCat(dir, c.file));
    }
    char line[1024];
    if (!door.ok || !cat.ok) {
      std::snprintf(line, sizeof line,
                    "remote_throughput: the %s run of %s failed (see %s/output.txt and "
                    "error.txt)\n",
                    door.ok ? "cat" : "door", c.name, dir.c_str());
      text += line;
      all_ok = false;
      continue;
    }
    const double door_speed = Quantile(door.speed, 0.5);
    const double cat_speed = Quantile(cat.speed, 0.5);
    const double door_cpu = Quantile(door.cpu, 0.5);
    const double cat_cpu = Quantile(cat.cpu, 0.5);
    std::snprintf(line, sizeof line,
                  "remote_throughput: a %.1f MB display file (%s) to a caller on a socket pair, "
                  "medians of %d runs\n"
                  "  polldor /H3 (headless)   %10.1f MB/s  %8.2f ms CPU/MB  (%zu bytes; "
                  "%.1f to %.1f MB/s, %.2f to %.2f ms/MB)\n"
                  "  cat into a socket pair   %10.1f MB/s  %8.2f ms CPU/MB  (%zu bytes; "
                  "%.1f to %.1f MB/s)\n",
                  Megabytes(c.text.size()), c.name, kRuns, door_speed, door_cpu, door.bytes,
                  Quantile(door.speed, 0), Quantile(door.speed, 1), Quantile(door.cpu, 0),
                  Quantile(door.cpu, 1), cat_speed, cat_cpu, cat.bytes, Quantile(cat.speed, 0),
                  Quantile(cat.speed, 1));
    text += line;
    rows.push_back(RatioRow(std::string("display ") + c.name + ", speed", door_speed, cat_speed,
                            "MB/s", true, kSpeedRatioLimit));
    rows.push_back(LimitRow(std::string("display ") + c.name + ", CPU", door_cpu, cat_cpu, "ms/MB",
                            c.cpu_limit));
    CleanUp(dir, c.file);
  }
  std::fputs(text.c_str(), stdout);
  WriteFile(result_path, text);
  WriteRows(result_path.substr(0, result_path.rfind('.')) + ".rows", rows);
  return all_ok ? 0 : 1;
}
