// Random scripts through the questionnaire checker and the report's script labels: any bytes
// must give diagnostics (or none) without a crash, a hang or a sanitizer report.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/script_checker.h"
#include "fuzz/fuzz_support.h"
#include "report/script_labels.h"

namespace {

// EXEC programs are looked for on a PATH of the run's own, one directory with one program:
// a finding does not hang on the machine's PATH, and a search of the machine's lists every
// directory on it for each name.
void UseOwnSearchPath(const std::string& script) {
  static const bool done = [&script] {
    const std::string bin = script.substr(0, script.rfind('/') + 1) + "BIN";
    if (::mkdir(bin.c_str(), 0755) != 0) std::abort();
    const int fd = ::open((bin + "/PROG").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
    if (fd < 0) std::abort();
    ::close(fd);
    return ::setenv("PATH", bin.c_str(), 1) == 0;
  }();
  if (!done) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The checker only reads: besides this file the directory holds only BIN.
  const std::string& path = polldor::fuzz::RunScratchFile("FUZZ.DAT");
  UseOwnSearchPath(path);
  polldor::fuzz::WriteFile(path, {reinterpret_cast<const char*>(data), size});

  std::FILE* sink = std::fopen("/dev/null", "w");
  {
    polldor::check::DiagnosticLog log(sink);
    polldor::check::ScriptChecker checker(log, {});
    checker.CheckQuestionnaire(path);
    (void)log.Summary(checker.filesChecked());
  }
  std::fclose(sink);
  polldor::report::ScriptLabels labels;
  (void)polldor::report::ReadScriptLabels(path, labels);
  return 0;
}
