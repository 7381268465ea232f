#pragma once
// polldor-report: reads capture files block by block and writes the summary, the CSV and
// the HTML page asked for.

#include <cstdio>
#include <string>
#include <vector>

#include "report/text_writer.h"

namespace polldor::report {

struct ReportOptions {
  std::vector<std::string> captures;
  std::string csvPath;     // "-": standard output
  std::string htmlPath;    // "-": standard output
  std::string scriptPath;  // labels from this questionnaire
  int fromDate = 0;        // yyyymmdd; 0: no limit
  int toDate = 0;
  std::string caller;     // only this caller (any case); UTF-8 as typed
  bool latest = false;    // only each caller's latest block (names exactly as written)
  bool personal = false;  // phone numbers and birth dates on the HTML page
  bool text = true;       // the summary on `out`
  TextStyle style;
};

// Exit code: 0, or 1 when a file could not be read or written (the others are still
// reported). Torn or odd blocks are reported on `err` and skipped; they are no failure.
int RunReport(const ReportOptions& options, std::FILE* out, std::FILE* err);

// A date as yyyymmdd from "1993-12-06"; 0 when it is none.
int ParseIsoDate(std::string_view text);

}  // namespace polldor::report
