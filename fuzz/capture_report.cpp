// Random capture files through the report: the block reader, the tallies and all three
// writers must take any bytes without a crash, a hang or a sanitizer report.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/report_run.h"

namespace {

// One scratch file, rewritten for every input: nothing else is left in the directory.
const std::string& CapturePath() {
  static const std::string path = [] {
    char dir[] = "/tmp/polldor-fuzz-report-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    return std::string(dir) + "/FUZZ.CAP";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = CapturePath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  polldor::report::ReportOptions options;
  options.captures = {path};
  options.csvPath = "/dev/null";
  options.htmlPath = "/dev/null";
  options.text = true;
  options.latest = size % 2 == 1;
  std::FILE* sink = std::fopen("/dev/null", "w");
  (void)polldor::report::RunReport(options, sink, sink);
  std::fclose(sink);
  return 0;
}
