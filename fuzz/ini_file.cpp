// Random INI texts through the loader and the lookups: no crash, no sanitizer report.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/ini_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/null_output.h"
#include "platform/base/console_output.h"

namespace {

// Puts the input in a new file of its own, since the loader takes a path; an empty result means
// none could be created. The caller must unlink it.
std::string TempFile(const std::uint8_t* data, std::size_t size) {
  std::string name = polldor::fuzz::ScratchRoot() + "/fuzz_iniXXXXXX";
  // Replaces the six X's in place, so `name` holds the real path afterwards.
  int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  [[maybe_unused]] ssize_t n = ::write(fd, data, size);
  ::close(fd);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  polldor::fuzz::NullOutput out;
  polldor::platform::SetStdOut(&out);
  const std::string path = TempFile(data, size);
  if (!path.empty()) {
    // Each input is loaded once per flag value, so the file must stay until the loop ends.
    for (std::uint8_t flags : {0x00, 0x13, 0x62}) {
      auto ini = polldor::config::IniFile::Load(path, flags);
      if (!ini) continue;
      (void)ini->GetString("CONFIGURATION", "VERSION");
      (void)ini->GetBoolean("CONFIGURATION", "FOSSIL", false);
      (void)ini->GetNumber("LINES", "COM1", 0);
    }
    ::unlink(path.c_str());
  }
  // `out` is a local: the global pointer must be cleared before it goes.
  polldor::platform::SetStdOut(nullptr);
  return 0;
}
