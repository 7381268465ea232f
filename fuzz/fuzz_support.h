#pragma once
// What the fuzz targets that run the door's own code share: a clock that moves at every
// look, and a scratch directory of its own for each input, so a finding reproduces alone.
// Their console is the tests' recording one (tests/support), its keys supplied by the input.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/clock.h"

namespace polldor::fuzz {

// Time moves a little at every look, so even a script that loops without asking anything
// reaches the caller's time limit.
class SteppingClock final : public platform::Clock {
 public:
  platform::LocalTime Now() override {
    inner.AdvanceMs(250);
    return inner.Now();
  }
  std::int64_t MonotonicMs() override {
    inner.AdvanceMs(250);
    return inner.MonotonicMs();
  }
  int Poll(pollfd* fds, std::size_t count, int timeout_ms) override {
    return inner.Poll(fds, count, timeout_ms);
  }
  void SleepMs(int ms) override { inner.SleepMs(ms); }
  platform::FakeClock inner{platform::LocalTime{1993, 12, 6, 1, 9, 0, 0, 0}};
};

// Where scratch files go: in memory where the system offers it. A file system on a disk
// makes the file targets a hundred times slower.
inline std::string ScratchRoot() {
  return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// One file for the whole run, rewritten for every input, for targets whose code only reads
// it; its directory is removed when the fuzzer exits.
inline const std::string& RunScratchFile(const char* name) {
  static std::string dir;
  static const std::string path = [name] {
    dir = ScratchRoot() + "/polldor-fuzz-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
    return dir + "/" + name;
  }();
  return path;
}

// A fresh directory for one input, the current directory while it lives; afterwards the
// fuzzer's own directory is current again (its corpus paths may be relative) and the
// scratch directory is gone.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    home_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string tmpl = ScratchRoot() + "/polldor-fuzz-XXXXXX";
    if (home_ < 0 || ::mkdtemp(tmpl.data()) == nullptr || ::chdir(tmpl.c_str()) != 0) {
      std::abort();
    }
    path_ = tmpl;
  }
  ~ScratchDirectory() {
    if (::fchdir(home_) != 0) std::abort();
    ::close(home_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  int home_ = -1;
  std::string path_;
};

inline void WriteFile(const std::string& name, std::string_view bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::string ReadFile(const std::string& name) {
  std::string bytes;
  if (FILE* f = std::fopen(name.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
      bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace polldor::fuzz
