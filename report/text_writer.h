#pragma once
// The summary on the terminal: what was read, then per answer number a bar per value.

#include <cstdio>

#include "report/report_data.h"

namespace polldor::report {

struct TextStyle {
  bool unicodeBars = true;  // block characters; '#' for a terminal without UTF-8
  int barWidth = 30;
};

void WriteTextReport(std::FILE* out, const ReportData& data, const TextStyle& style);

}  // namespace polldor::report
