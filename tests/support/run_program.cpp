/*
 * Runs a program as a child process with pipes on its standard streams and collects what it
 * writes, its exit code or its signal. The constructor starts the child, WaitForOutput may then
 * follow its output while it runs, and Finish feeds the input, reads both outputs to their ends
 * and reaps the child. What WaitForOutput has read is kept and handed on to Finish, so no output
 * is lost between them. One deadline, set at the start, limits Finish; a child never finished is
 * killed by the destructor.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace polldor::test {
namespace {

// Close-on-exec keeps the parent's ends out of the child. If the child held the writing end of its
// own input, it would never read an end of file.
void Pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

// Compares the whole name: "POLLDOR" does not match "POLLDOR_KEYS=x", where an underscore follows
// instead of the equals sign.
bool IsKey(const std::string& entry, std::string_view key) {
  return entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 &&
         entry[key.size()] == '=';
}

// Starts from the test's own environment, minus the variables that would steer the door and those
// that `extra` sets, so that no name appears twice. The console is headless unless `extra` says
// otherwise.
std::vector<std::string> ChildEnvironment(const EnvList& extra) {
  static const char* const kRemoved[] = {"POLLDOR", "POLLDOR_KEYS", "POLLDOR_SCREEN",
                                         "POLLDOR_CONSOLE"};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    bool drop = false;
    for (const char* key : kRemoved)
      drop = drop || IsKey(entry, key);
    for (const auto& [key, value] : extra)
      drop = drop || IsKey(entry, key);
    if (!drop) env.push_back(std::move(entry));
  }
  bool console_set = false;
  for (const auto& [key, value] : extra) {
    env.push_back(key + "=" + value);
    console_set = console_set || key == "POLLDOR_CONSOLE";
  }
  if (!console_set) env.emplace_back("POLLDOR_CONSOLE=headless");
  return env;
}

}  // namespace

// The time limit starts here, so time spent in WaitForOutput is taken from what Finish has left.
SpawnedProgram::SpawnedProgram(const std::string& program, const RunOptions& options)
    : stdin_(options.stdinBytes), deadline_(std::chrono::steady_clock::now() + options.timeout) {
  // A child that leaves without reading its input must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  Pipe(in);
  Pipe(out);
  Pipe(err);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // Copies above the child's numbers first, so a passed descriptor cannot be overwritten
  // by another one's dup2 and loses its close-on-exec flag in the child.
  std::vector<int> copies;
  // For a parent's descriptor 5 passed as 3, the copy gets number 100 or above and is then
  // duplicated onto 3. One parent descriptor may be passed under several numbers.
  for (const auto& [parent_fd, child_fd] : options.passFds) {
    const int copy = ::fcntl(parent_fd, F_DUPFD_CLOEXEC, 100);
    if (copy < 0) throw std::runtime_error("cannot pass descriptor");
    copies.push_back(copy);
    posix_spawn_file_actions_adddup2(&actions, copy, child_fd);
  }
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::vector<std::string> argv_store;
  argv_store.push_back(program);
  argv_store.insert(argv_store.end(), options.args.begin(), options.args.end());
  // The pointers are taken once argv_store is complete: a string added later could move the others
  // and leave these dangling. The same holds for the environment below.
  std::vector<char*> argv;
  for (auto& a : argv_store)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = ChildEnvironment(options.env);
  std::vector<char*> envp;
  for (auto& e : env_store)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  // Takes `program` as a path; PATH is not searched.
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent lets go of everything that is now the child's. An output pipe still open for
  // writing here would never report its end, and Finish would wait until the deadline.
  for (int copy : copies)
    ::close(copy);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start ") + program + ": " + std::strerror(rc));
  }
  ::fcntl(in_, F_SETFL, O_NONBLOCK);
  // With no input to send, the pipe is closed at once so that the child reads an end of file
  // instead of waiting.
  if (stdin_.empty()) {
    ::close(in_);
    in_ = -1;
  }
}

SpawnedProgram::~SpawnedProgram() {
  // Killing comes before waiting, or the wait could last as long as the child does; the wait
  // itself keeps a zombie from staying behind.
  if (!finished_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Searches everything read so far, so text that came earlier or in two pieces is found. It reads
// standard output only: input and standard error are left to Finish.
bool SpawnedProgram::WaitForOutput(std::string_view text, std::chrono::milliseconds ms) {
  const auto deadline = std::chrono::steady_clock::now() + ms;
  while (out_seen_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (out_ < 0 || left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the clock decides whether to go
    // on.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t r = ::read(out_, buf, sizeof buf);
    if (r > 0) {
      out_seen_.append(buf, static_cast<std::size_t>(r));
    } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
      ::close(out_);
      out_ = -1;
    }
  }
  return true;
}

// Serves all three pipes in one loop, because a child blocked on one full pipe would stop using
// the others. Call it once: it takes the collected output and reaps the child.
RunResult SpawnedProgram::Finish() {
  RunResult result;
  result.out = std::move(out_seen_);
  std::size_t written = 0;
  char buf[65536];
  while (out_ >= 0 || err_ >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    // Points back at the members, so that closing a descriptor in the loop below also marks its
    // member as closed.
    int* owners[3];
    if (out_ >= 0) {
      fds[n] = {out_, POLLIN, 0};
      owners[n++] = &out_;
    }
    if (err_ >= 0) {
      fds[n] = {err_, POLLIN, 0};
      owners[n++] = &err_;
    }
    if (in_ >= 0) {
      fds[n] = {in_, POLLOUT, 0};
      owners[n++] = &in_;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    // What was read up to now stays in the result; the child is killed, so the wait below can end.
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(pid_, SIGKILL);
      break;
    }
    const int ready = ::poll(fds, n, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      int& fd = *owners[i];
      if (fd == in_) {
        const ssize_t w = ::write(fd, stdin_.data() + written, stdin_.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A failed write, such as a broken pipe from a child that no longer reads, counts as
        // everything sent and leads to the close below.
        if (w < 0 && errno != EAGAIN && errno != EINTR) written = stdin_.size();
        if (written >= stdin_.size()) {
          ::close(fd);
          fd = -1;
        }
        continue;
      }
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        (fd == out_ ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  finished_ = true;
  // One of the two applies: a child killed at the deadline shows SIGKILL as its signal and leaves
  // exitCode at its default.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  SpawnedProgram child(program, options);
  return child.Finish();
}

std::string PolldorBinary() {
  return POLLDOR_BINARY;
}

RunResult RunPolldor(const std::vector<std::string>& args, const std::string& cwd,
                     const EnvList& env, std::string_view stdin_bytes,
                     std::chrono::milliseconds timeout) {
  RunOptions options;
  options.args = args;
  options.cwd = cwd;
  options.env = env;
  options.stdinBytes = std::string(stdin_bytes);
  options.timeout = timeout;
  return RunProgram(PolldorBinary(), options);
}

}  // namespace polldor::test
