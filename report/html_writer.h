#pragma once
// One self-contained page: a bar chart per question and the free-text answers. No script,
// no style sheet or font from elsewhere; it reads on a phone as on a desktop.

#include <cstdio>

#include "report/report_data.h"

namespace polldor::report {

void WriteHtmlReport(std::FILE* out, const ReportData& data);

// Text made safe inside HTML elements and attribute values.
std::string HtmlEscape(std::string_view utf8);

}  // namespace polldor::report
