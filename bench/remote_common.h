#pragma once
// Shared pieces of the benchmarks: a door directory for a remote call, a child started with
// its descriptors and environment (the door as a BBS starts it, the caller's socket as
// descriptor 3 for /H3) and its resource usage, and a caller on the far end of a socket pair.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace polldor::bench {

using SteadyClock = std::chrono::steady_clock;

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string MakeDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// POLLDOR.INI and a door file for a remote caller at `baud` on COM1, whose time starts now.
inline void WriteRemoteDoor(const std::string& dir, int baud = 115200, bool ansi = false) {
  WriteFile(dir + "/POLLDOR.INI", "[CONFIGURATION]\r\nVERSION=1.0a\r\nFOSSIL=No\r\n");
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const std::string seconds = std::to_string(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  const std::vector<std::string> lines = {"1",
                                          "Bench Caller",
                                          "Somewhere",
                                          "555-0100",
                                          std::to_string(baud),
                                          "1",
                                          "20",
                                          seconds,
                                          "Bench",
                                          ansi ? "TRUE" : "FALSE",
                                          "30",
                                          "0",
                                          "0",
                                          "120",
                                          seconds,
                                          "0",
                                          "x",
                                          "x",
                                          "FALSE",
                                          "0",
                                          "FALSE",
                                          "x",
                                          "x",
                                          "1",
                                          "x",
                                          "x",
                                          "x",
                                          "x",
                                          "0",
                                          "0",
                                          "555-0199",
                                          "Bench node",
                                          "0"};
  std::string text;
  for (const std::string& l : lines)
    text += l + "\r\n";
  WriteFile(dir + "/SFDOORS.DAT", text);
}

struct Child {
  pid_t pid = -1;
  rusage usage{};
  int status = 0;
};

// Starts `argv` in `dir`: `fd3` as descriptor 3 (if >= 0), standard input `in` (or
// /dev/null), standard output `out` (or `dir`/output.txt), standard error `dir`/error.txt.
inline Child Spawn(const std::vector<std::string>& argv, const std::string& dir, int fd3,
                   int in = -1, int out = -1, const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> env = extra_env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("POLLDOR", 0) != 0) env.push_back(v);
  }
  std::vector<char*> envp;
  for (std::string& s : env)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args)
    argp.push_back(s.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  if (in >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/output.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, (dir + "/error.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  Child child;
  if (posix_spawn(&child.pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) {
    child.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

inline void Reap(Child& child) {
  if (child.pid < 0) return;
  while (wait4(child.pid, &child.status, 0, &child.usage) < 0 && errno == EINTR) {
  }
  child.pid = -1;
}

inline double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What a running process has used so far, all its threads together: CPU time and the times
// its threads went to sleep (each wake-up follows one). Read from /proc while it runs, so a
// window of its life can be measured without its start-up and exit.
struct ProcessSample {
  bool ok = false;
  double cpu_seconds = 0;
  long sleeps = 0;
};

inline ProcessSample SampleProcess(pid_t pid) {
  ProcessSample s;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return s;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + e->d_name;
    std::ifstream sched(task + "/schedstat");
    unsigned long long ns = 0;
    if (sched >> ns) s.cpu_seconds += static_cast<double>(ns) / 1e9;
    std::ifstream status(task + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        s.sleeps += std::atol(line.c_str() + line.find(':') + 1);
      }
    }
  }
  ::closedir(dir);
  s.ok = true;
  return s;
}

// What waking once a second and doing nothing else costs on this machine under its present
// load: a thread that only waits, sampled over the same window as a door, so an idle
// door's figure can be read against the cost of the wake-up itself.
class BareWaker {
 public:
  BareWaker() : stop_(::eventfd(0, EFD_CLOEXEC)) {
    std::atomic<pid_t> tid{0};
    thread_ = std::thread([this, &tid] {
      tid = static_cast<pid_t>(::syscall(SYS_gettid));
      pollfd p{stop_, POLLIN, 0};
      while (::poll(&p, 1, 1000) == 0) {
      }
    });
    while (tid.load() == 0)
      std::this_thread::yield();
    tid_ = tid.load();
  }
  ~BareWaker() {
    const std::uint64_t one = 1;
    if (::write(stop_, &one, sizeof one) < 0) std::perror("write");
    thread_.join();
    ::close(stop_);
  }
  BareWaker(const BareWaker&) = delete;
  BareWaker& operator=(const BareWaker&) = delete;

  // CPU seconds the waiting thread has used so far.
  double CpuSeconds() const {
    std::ifstream sched("/proc/self/task/" + std::to_string(tid_) + "/schedstat");
    unsigned long long ns = 0;
    sched >> ns;
    return static_cast<double>(ns) / 1e9;
  }

 private:
  int stop_;
  pid_t tid_ = 0;
  std::thread thread_;
};

// The figure at quantile `q` (0 the least, 0.5 the median, 1 the most) of measurements.
inline double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// A process waiting idle, sampled over kIdleWindows windows of `idle` seconds each after
// `settle`: its wake-ups and CPU, beside a bare once-a-second wait over the same windows. The
// figures are the windows' medians, since a virtual machine's window can cost twice another's;
// the least and most CPU beside them. `waiting`: the process had not ended by the last
// window's end (it is not reaped here); `ok` also needs every sample read.
struct IdleRun {
  bool ok = false;
  bool waiting = false;
  double wakeups_per_s = 0;
  double cpu_percent = 0;
  double cpu_least = 0;
  double cpu_most = 0;
  double bare_percent = 0;
};

inline constexpr int kIdleWindows = 3;

inline IdleRun SampleIdle(pid_t pid, std::chrono::milliseconds settle, int idle) {
  IdleRun run;
  std::this_thread::sleep_for(settle);
  BareWaker bare;
  std::vector<double> wakeups, cpu, bare_cpu;
  bool sampled = true;
  ProcessSample before = SampleProcess(pid);
  double bare_before = bare.CpuSeconds();
  auto start = SteadyClock::now();
  for (int i = 0; i < kIdleWindows; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(idle));
    const ProcessSample after = SampleProcess(pid);
    const double bare_after = bare.CpuSeconds();
    const auto end = SteadyClock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    sampled = sampled && before.ok && after.ok;
    wakeups.push_back(static_cast<double>(after.sleeps - before.sleeps) / seconds);
    cpu.push_back((after.cpu_seconds - before.cpu_seconds) / seconds * 100);
    bare_cpu.push_back((bare_after - bare_before) / seconds * 100);
    before = after;
    bare_before = bare_after;
    start = end;
  }
  int status = 0;
  run.waiting = waitpid(pid, &status, WNOHANG) == 0;
  run.ok = run.waiting && sampled;
  run.wakeups_per_s = Quantile(wakeups, 0.5);
  run.cpu_percent = Quantile(cpu, 0.5);
  run.cpu_least = Quantile(cpu, 0);
  run.cpu_most = Quantile(cpu, 1);
  run.bare_percent = Quantile(bare_cpu, 0.5);
  return run;
}

// One row of the summary table that tools/run-benchmarks.sh prints: the door's figure beside
// the reference's, their ratio, the target and whether it was met. A target on the ratio
// (door / reference) has `ratio_limit` set; an absolute one compares the door's figure.
struct Row {
  std::string measure;
  double door = 0;
  double reference = 0;
  std::string unit;
  std::string target;  // as shown: ">= 0.05 x", "<= 20 ms"
  bool met = false;
};

// The rows go to `path`, one a line, fields separated by tabs.
inline void WriteRows(const std::string& path, const std::vector<Row>& rows) {
  std::ofstream out(path);
  for (const Row& r : rows) {
    char door[32];
    char ref[32];
    char ratio[32];
    std::snprintf(door, sizeof door, "%.4g", r.door);
    std::snprintf(ref, sizeof ref, "%.4g", r.reference);
    if (r.reference > 0) {
      std::snprintf(ratio, sizeof ratio, "%.3g", r.door / r.reference);
    } else {
      std::snprintf(ratio, sizeof ratio, "-");
    }
    out << r.measure << '\t' << door << '\t' << ref << '\t' << r.unit << '\t' << ratio << '\t'
        << r.target << '\t' << (r.met ? "yes" : "NO") << '\n';
  }
}

// A row whose target is a bound on door / reference.
inline Row RatioRow(std::string measure, double door, double reference, std::string unit,
                    bool at_least, double limit) {
  char target[48];
  std::snprintf(target, sizeof target, "%s %g x", at_least ? ">=" : "<=", limit);
  const double ratio = reference > 0 ? door / reference : 0;
  const bool met = reference > 0 && (at_least ? ratio >= limit : ratio <= limit);
  return Row{std::move(measure), door, reference, std::move(unit), target, met};
}

// A row whose target is a bound on the door's own figure.
inline Row LimitRow(std::string measure, double door, double reference, std::string unit,
                    double limit) {
  char target[48];
  std::snprintf(target, sizeof target, "<= %g", limit);
  return Row{std::move(measure), door, reference, std::move(unit), target, door <= limit};
}

// The caller's side of the line.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  // Reads until `text` has been seen (true) or `ms` pass or the line closes (false).
  // `seen` keeps everything read so far.
  bool WaitFor(const std::string& text, int ms = 20000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    std::size_t from = seen.size() > text.size() ? seen.size() - text.size() : 0;
    for (;;) {
      if (seen.find(text, from) != std::string::npos) return true;
      from = seen.size() > text.size() ? seen.size() - text.size() : 0;
      if (!ReadSome(deadline)) return false;
      // The read may have dropped the start of what was kept, and the place with it.
      from = from > trimmed_ ? from - trimmed_ : 0;
    }
  }
  // Reads until the line closes or `ms` pass; true when it closed.
  bool WaitClose(int ms = 20000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (ReadSome(deadline)) {
    }
    return closed_;
  }
  void Send(const std::string& bytes) const {
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) std::perror("send");
  }
  std::size_t received() const { return received_; }
  // When the first bytes came, and how many came in that first read.
  SteadyClock::time_point first_byte() const { return first_byte_; }
  std::size_t first_read() const { return first_read_; }
  std::string seen;
  // Only the last part of a long stream is kept, so a search stays cheap.
  std::size_t keep = 1 << 16;

 private:
  bool ReadSome(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    if (received_ == 0) {
      first_byte_ = SteadyClock::now();
      first_read_ = static_cast<std::size_t>(n);
    }
    received_ += static_cast<std::size_t>(n);
    seen.append(buf, static_cast<std::size_t>(n));
    trimmed_ = 0;
    if (seen.size() > 2 * keep) {
      trimmed_ = seen.size() - keep;
      seen.erase(0, trimmed_);
    }
    return true;
  }
  int fd_;
  std::size_t received_ = 0;
  SteadyClock::time_point first_byte_{};
  std::size_t first_read_ = 0;
  std::size_t trimmed_ = 0;  // what the last read dropped from the start of `seen`
  bool closed_ = false;
};

// A connected AF_UNIX stream pair, the kind a BBS hands a door.
inline bool SocketPair(int sv[2]) {
  return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0;
}

}  // namespace polldor::bench
