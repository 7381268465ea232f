// How fast polldor-report reads a capture file, beside `wc -l` over the same file: a
// million blocks as 32 nodes write them (every kind of answer), reported in one pass, with
// the MB/s and the peak memory of each. The report must read at least 50 MB a second on one
// core and stay within a bounded memory, whatever the file's size.
//
//   bench_report_throughput [blocks, default 1000000] [result file, default report_throughput.txt]
//
// The table rows go to report_throughput.rows beside the result file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/remote_common.h"

using namespace polldor::bench;

namespace {

constexpr double kMinMegabytesPerSecond = 50;
constexpr double kMaxPeakMegabytes = 64;
constexpr int kRuns = 3;
constexpr int kNodes = 32;
constexpr int kCallers = 20000;

const char* const kTexts[] = {"More file areas, please", "The chat with the sysop was great",
                              "Nothing to add", "Faster downloads at night",
                              "A door game league would be fun"};

// A capture file of `blocks` blocks; returns its size in bytes.
long long WriteCapture(const std::string& path, long long blocks) {
  // Returns -1 when the file cannot be opened; main takes a size of zero or less as a failed
  // capture.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return -1;
  std::vector<char> buffer(1 << 20);
  // The megabyte buffer must be set before the first write and must outlive the stream, so fclose
  // has to stay ahead of the function's return.
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  // A fixed seed makes the same build write the same bytes for a given block count, so results of
  // separate runs can be compared.
  unsigned seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    // Drops the low 16 bits of the state and keeps 15, so a draw is 0 to 32767; a modulus above
    // 32768 would leave values that are never drawn.
    return (seed >> 16) & 0x7fff;
  };
  const char* const colours[] = {"[A]  Red", "[B]  Green", "[C]  Blue", "[D]  Gold"};
  const char* const areas[] = {"[A]  Message areas", "[B]  File areas", "[C]  Doors",
                               "[D]  Chat with the sysop"};
  for (long long b = 0; b < blocks; ++b) {
    // The node goes into the minutes of the time stamp. Block 33 gives node 2 and the stamp
    // 10-06-93 at 09:02:33.
    const int node = static_cast<int>(b % kNodes) + 1;
    std::fprintf(f, ">>>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<\r\n");
    std::fprintf(f, "1.  CALLER %05u on %02d-%02d-93 at %02d:%02d:%02d\r\n", next() % kCallers,
                 static_cast<int>(1 + b % 12), static_cast<int>(1 + b % 28),
                 static_cast<int>(b % 24), node, static_cast<int>(b % 60));
    std::fprintf(f, "2.  %s\r\n", next() % 3 == 0 ? "No" : "Yes");
    std::fprintf(f, "3.  %s\r\n", colours[next() % 4]);
    // One to three picks, each a fresh draw, so an area can appear twice in one block; the Quit
    // line closes the list whatever was picked.
    const int picks = 1 + static_cast<int>(next() % 3);
    for (int p = 0; p < picks; ++p)
      std::fprintf(f, "4.  %s\r\n", areas[(next() + p) % 4]);
    std::fprintf(f, "4.  [Q] Quit\r\n");
    // About a quarter of the blocks have no text here; of the others about a third get a second
    // line under the same number.
    if (next() % 4 == 0) {
      std::fprintf(f, "5.  N/A\r\n");
    } else {
      std::fprintf(f, "5.  %s\r\n", kTexts[next() % 5]);
      if (next() % 3 == 0) std::fprintf(f, "5.  %s\r\n", kTexts[next() % 5]);
    }
    std::fprintf(f, "6.  555-%03u-%04u\r\n", next() % 1000, next() % 10000);
    std::fprintf(f, "7.  %02u-%02u-%02u\r\n", 1 + next() % 12, 1 + next() % 28, next() % 100);
    std::fprintf(f, "8.  %u\r\n", 10 + next() % 70);
  }
  // The position has to be asked before fclose, while the stream still exists; it counts bytes
  // still in the buffer.
  const long long size = std::ftell(f);
  std::fclose(f);
  return size;
}

struct Measured {
  bool ok = false;
  double seconds = 0;  // the best of the runs
  double peak_mb = 0;
};

// Runs the command kRuns times and keeps the shortest time but the highest memory peak. One failed
// start or non-zero exit ends the measurement with ok false, and the other fields then mean
// nothing.
Measured Measure(const std::vector<std::string>& argv, const std::string& dir) {
  Measured m;
  // Larger than a real run can take, so the first run's time always replaces it.
  m.seconds = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto start = SteadyClock::now();
    Child child = Spawn(argv, dir, -1, -1, out);
    close(out);
    if (child.pid < 0) return m;
    Reap(child);
    // Taken after Reap, so the child's start and exit are part of the time. The child's status and
    // usage are likewise read only once it has been reaped.
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) return m;
    m.seconds = std::min(m.seconds, seconds);
    // Linux gives ru_maxrss in kilobytes: 65536 becomes 64 MB.
    m.peak_mb = std::max(m.peak_mb, static_cast<double>(child.usage.ru_maxrss) / 1024.0);
  }
  m.ok = true;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const long long blocks = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const std::string result_path = argc > 2 ? argv[2] : "report_throughput.txt";
  const std::string dir = MakeDir("polldor-report-bench");
  if (dir.empty() || blocks < 1) {
    perror("mkdtemp");
    return 2;
  }
  const std::string capture = dir + "/POLLDOR.CAP";
  const long long bytes = WriteCapture(capture, blocks);
  if (bytes <= 0) {
    perror("capture file");
    return 2;
  }
  // Millions of bytes, not units of 1 << 20: a file of 200,000,000 bytes read in 2 s counts as 100
  // MB/s.
  const double mb = static_cast<double>(bytes) / 1e6;
  const Measured report = Measure({POLLDOR_REPORT_BINARY, capture}, dir);
  const Measured wc = Measure({"/usr/bin/wc", "-l", capture}, dir);

  char text[1024];
  std::vector<Row> rows;
  if (!report.ok || !wc.ok) {
    std::snprintf(text, sizeof text, "report_throughput: the %s failed (see %s/error.txt)\n",
                  report.ok ? "reference" : "report", dir.c_str());
  } else {
    const double report_rate = mb / report.seconds;
    const double wc_rate = mb / wc.seconds;
    std::snprintf(text, sizeof text,
                  "report_throughput: %lld blocks, %.1f MB, best of %d runs\n"
                  "  polldor-report  %7.3f s  %8.1f MB/s  peak %6.1f MB\n"
                  "  wc -l           %7.3f s  %8.1f MB/s  peak %6.1f MB\n",
                  blocks, mb, kRuns, report.seconds, report_rate, report.peak_mb, wc.seconds,
                  wc_rate, wc.peak_mb);
    char target[32];
    std::snprintf(target, sizeof target, ">= %g", kMinMegabytesPerSecond);
    // Judged against the fixed floor, not against wc, whose rate is only shown beside it; exactly
    // 50 passes.
    rows.push_back(Row{"capture report, 1M blocks", report_rate, wc_rate, "MB/s", target,
                       report_rate >= kMinMegabytesPerSecond});
    rows.push_back(LimitRow("capture report, peak memory", report.peak_mb, wc.peak_mb, "MB",
                            kMaxPeakMegabytes));
  }
  std::fputs(text, stdout);
  WriteFile(result_path, text);
  // Swaps the extension: report_throughput.txt gives report_throughput.rows. Without a dot rfind
  // returns npos and the whole name is kept.
  WriteRows(result_path.substr(0, result_path.rfind('.')) + ".rows", rows);
  // rmdir removes only an empty directory, so the files have to go first.
  for (const char* f : {"POLLDOR.CAP", "output.txt", "error.txt"})
    unlink((dir + "/" + f).c_str());
  rmdir(dir.c_str());
  // Tells whether both programs ran, not whether the limits were met; a missed limit shows only in
  // the rows.
  return report.ok && wc.ok ? 0 : 1;
}
