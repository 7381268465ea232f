// Random capture files through the report: the block reader, the tallies and all three
// writers must take any bytes without a crash, a hang or a sanitizer report.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "report/report_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Nothing else is in the file's directory.
  const std::string& path = polldor::fuzz::RunScratchFile("FUZZ.CAP");
  polldor::fuzz::WriteFile(path, {reinterpret_cast<const char*>(data), size});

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
