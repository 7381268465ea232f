#pragma once
// Runs the built program (or any program) as a child, the way a BBS or a sysop's shell
// would: its own current directory, environment, standard input bytes and a time limit,
// with the headless console. No shell is involved (posix_spawn).

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace polldor::test {

using EnvList = std::vector<std::pair<std::string, std::string>>;

struct RunOptions {
  std::vector<std::string> args;  // without the program name
  std::string cwd;                // empty: the test's current directory
  // Added to (or replacing in) the test's environment. POLLDOR, POLLDOR_KEYS and
  // POLLDOR_SCREEN are removed first so the test's own environment cannot leak in, and
  // POLLDOR_CONSOLE is "headless" unless set here.
  EnvList env;
  std::string stdinBytes;  // standard input is closed after these
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  // Descriptors handed to the child: {descriptor in the test, number in the child}.
  std::vector<std::pair<int, int>> passFds;
};

struct RunResult {
  int exitCode = -1;      // -1 when the child did not exit normally
  int signal = 0;         // the signal that ended it, or 0
  bool timedOut = false;  // killed after the time limit
  std::string out;        // standard output bytes
  std::string err;        // standard error bytes
};

// A child that runs while the test talks to it (through a passed socket, for example).
class SpawnedProgram {
 public:
  SpawnedProgram(const std::string& program, const RunOptions& options);
  ~SpawnedProgram();  // kills the child if Finish was not called
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Reads standard output until `text` has come, the child closed it or `ms` passed; what
  // was read is `OutputSoFar` and stays part of Finish's result.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds ms);
  const std::string& OutputSoFar() const { return out_seen_; }
  // Feeds standard input, collects output until the child ends or the time limit (counted
  // from the start) passes, then reaps it.
  RunResult Finish();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string stdin_;
  std::string out_seen_;
  std::chrono::steady_clock::time_point deadline_;
  bool finished_ = false;
};

RunResult RunProgram(const std::string& program, const RunOptions& options);

// The built polldor binary.
RunResult RunPolldor(const std::vector<std::string>& args, const std::string& cwd,
                     const EnvList& env = {}, std::string_view stdin_bytes = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The path of the built polldor binary.
std::string PolldorBinary();

}  // namespace polldor::test
