// Many doors at once on few cores: each has a caller on a socket who answers a 20-question
// script as fast as the door echoes, every key timed to its echo. Beside them, as many `cat`
// processes on the same cores echo the same keys over the same kind of socket.
//
//   bench_many_doors [doors, default 100] [cores, default 2] [result file, default
//   many_doors.txt]
//
// The table rows go to many_doors.rows beside the result file.

#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/remote_common.h"

using namespace polldor::bench;

namespace {

constexpr int kQuestions = 20;
constexpr const char* kAnswer = "answer";
constexpr double kEchoLimitMs = 100;
// Against the same number of `cat`s on the same cores.
constexpr double kCpuRatioLimit = 1.5;
constexpr double kMedianEchoRatioLimit = 2;
constexpr int kTimeoutMs = 120000;

// One caller: waits for each question, types the answer key by key, each after the echo of
// the one before, then Enter. A reference caller (no questions) only types.
struct Session {
  int fd = -1;
  Child child;
  bool door = true;
  int question = 1;
  std::size_t key = 0;  // next key of the answer; its size: Enter is next
  bool waiting_echo = false;
  char expect = 0;
  SteadyClock::time_point sent{};
  std::string seen;
  bool finished = false;
  bool failed = false;
  double worst_ms = 0;
  std::vector<double> echo_ms;

  std::string Prompt() const { return "Question " + std::to_string(question) + "?\r\n"; }

  void SendKey() {
    const char c = key < std::string(kAnswer).size() ? kAnswer[key] : '\r';
    // The door's line editor ends a line with CR LF; cat gives back what it gets.
    expect = c == '\r' && door ? '\n' : c;
    sent = SteadyClock::now();
    waiting_echo = true;
    seen.clear();
    if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) failed = true;
  }

  // Starts typing when the question is there.
  void Begin() {
    if (door && seen.find(Prompt()) == std::string::npos) return;
    key = 0;
    SendKey();
  }

  void Received(const char* data, std::size_t n) {
    seen.append(data, n);
    if (!waiting_echo) {
      Begin();
      return;
    }
    if (seen.find(expect) == std::string::npos) return;
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count();
    worst_ms = std::max(worst_ms, ms);
    echo_ms.push_back(ms);
    waiting_echo = false;
    if (key < std::string(kAnswer).size()) {
      ++key;
      SendKey();
      return;
    }
    ++question;
    if (question > kQuestions) {
      if (!door) ::shutdown(fd, SHUT_WR);  // cat ends on end of input
      return;
    }
    // What came after the line end may already be the next question.
    seen.erase(0, seen.find('\n') + 1);
    Begin();
  }
};

std::vector<int> PickCores(int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int c = CPU_SETSIZE - 1; c >= 0 && static_cast<int>(cpus.size()) < count; --c) {
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
    }
  }
  return cpus;
}

struct Result {
  bool ok = false;
  int finished = 0;
  double worst_ms = 0;
  double median_ms = 0;
  double cpu_seconds = 0;
  double seconds = 0;
};

Result Run(bool door, const std::string& dir, int count, const std::vector<int>& cores) {
  Result r;
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  cpu_set_t few;
  CPU_ZERO(&few);
  for (int c : cores)
    CPU_SET(c, &few);
  std::vector<Session> sessions(static_cast<std::size_t>(count));
  // Children inherit the cores of the thread that starts them.
  sched_setaffinity(0, sizeof few, &few);
  const auto start = SteadyClock::now();
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    Session& s = sessions[i];
    int sv[2];
    if (!SocketPair(sv)) break;
    s.door = door;
    // Each door in a directory of its own, as each node of a board has.
    const std::string node = dir + "/" + std::to_string(i);
    s.child =
        door ? Spawn({POLLDOR_BINARY, "/H3"}, node, sv[1], -1, -1, {"POLLDOR_CONSOLE=headless"})
             : Spawn({"/bin/cat"}, node, -1, sv[1], sv[1]);
    ::close(sv[1]);
    s.fd = sv[0];
  }
  sched_setaffinity(0, sizeof all, &all);
  for (Session& s : sessions) {
    if (!door) s.Begin();
  }

  const auto deadline = start + std::chrono::milliseconds(kTimeoutMs);
  std::vector<pollfd> fds;
  std::vector<Session*> polled;
  char buf[65536];
  for (;;) {
    fds.clear();
    polled.clear();
    for (Session& s : sessions) {
      if (s.fd < 0 || s.finished || s.failed) continue;
      fds.push_back({s.fd, POLLIN, 0});
      polled.push_back(&s);
    }
    if (fds.empty() || SteadyClock::now() > deadline) break;
    if (::poll(fds.data(), fds.size(), 1000) < 0) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      Session& s = *polled[i];
      const ssize_t n = ::read(s.fd, buf, sizeof buf);
      if (n <= 0) {
        // The door ends the call after its last question; cat after the end of input.
        s.finished = s.question > kQuestions;
        s.failed = !s.finished;
        continue;
      }
      s.Received(buf, static_cast<std::size_t>(n));
    }
  }
  r.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  std::vector<double> echoes;
  for (Session& s : sessions) {
    echoes.insert(echoes.end(), s.echo_ms.begin(), s.echo_ms.end());
    if (s.fd >= 0) ::close(s.fd);
    Reap(s.child);
    r.cpu_seconds += CpuSeconds(s.child.usage);
    if (s.finished) ++r.finished;
    r.worst_ms = std::max(r.worst_ms, s.worst_ms);
  }
  if (!echoes.empty()) r.median_ms = Quantile(std::move(echoes), 0.5);
  r.ok = r.finished == count;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100;
  const int cores = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::string result_path = argc > 3 ? argv[3] : "many_doors.txt";
  if (count < 1 || count > 1000 || cores < 1) {
    std::fprintf(stderr, "1 to 1000 doors on at least one core\n");
    return 2;
  }
  const std::vector<int> picked = PickCores(cores);
  const std::string dir = MakeDir("polldor-many");
  if (dir.empty()) return 2;
  std::string script;
  for (int q = 1; q <= kQuestions; ++q)
    script += ":Question " + std::to_string(q) + "?\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string node = dir + "/" + std::to_string(i);
    ::mkdir(node.c_str(), 0700);
    WriteRemoteDoor(node);
    WriteFile(node + "/POLLDOR.DAT", script);
  }

  const Result door = Run(true, dir, count, picked);
  const Result cat = Run(false, dir, count, picked);
  char text[1024];
  std::snprintf(text, sizeof text,
                "many_doors: %d callers at once, %d questions each, on %zu cores\n"
                "  polldor /H3 (headless)   %d finished, longest echo %8.2f ms, %.2f s CPU "
                "in %.2f s\n"
                "  cat over socket pairs    %d finished, longest echo %8.2f ms, %.2f s CPU "
                "in %.2f s\n",
                count, kQuestions, picked.size(), door.finished, door.worst_ms, door.cpu_seconds,
                door.seconds, cat.finished, cat.worst_ms, cat.cpu_seconds, cat.seconds);
  std::vector<Row> rows;
  const std::string many = std::to_string(count) + " doors";
  rows.push_back(Row{many + ", finished", static_cast<double>(door.finished),
                     static_cast<double>(cat.finished), "calls", "= " + std::to_string(count),
                     door.ok});
  rows.push_back(
      LimitRow(many + ", longest echo", door.worst_ms, cat.worst_ms, "ms", kEchoLimitMs));
  rows.push_back(RatioRow(many + ", median echo", door.median_ms, cat.median_ms, "ms", false,
                          kMedianEchoRatioLimit));
  rows.push_back(RatioRow(many + ", total CPU", door.cpu_seconds, cat.cpu_seconds, "s", false,
                          kCpuRatioLimit));
  std::fputs(text, stdout);
  WriteFile(result_path, text);
  WriteRows(result_path.substr(0, result_path.rfind('.')) + ".rows", rows);
  if (door.ok) {
    for (int i = 0; i < count; ++i) {
      const std::string node = dir + "/" + std::to_string(i);
      for (const char* f :
           {"POLLDOR.INI", "SFDOORS.DAT", "POLLDOR.DAT", "output.txt", "error.txt", "POLLDOR.CAP"})
        ::unlink((node + "/" + f).c_str());
      ::rmdir(node.c_str());
    }
    ::rmdir(dir.c_str());
  }
  return door.ok && cat.ok ? 0 : 1;
}
