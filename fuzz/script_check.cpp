// Random scripts through the questionnaire checker and the report's script labels: any bytes
// must give diagnostics (or none) without a crash, a hang or a sanitizer report.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/script_checker.h"
#include "report/script_labels.h"

namespace {

// One scratch file, rewritten for every input; the checker only reads.
const std::string& ScriptPath() {
  static const std::string path = [] {
    char dir[] = "/tmp/polldor-fuzz-check-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    return std::string(dir) + "/FUZZ.DAT";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ScriptPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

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
