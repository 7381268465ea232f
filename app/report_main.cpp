// polldor-report: what the callers answered, from the door's capture files.

#include <cstdio>
#include <string>
#include <string_view>

#include "app/lib/program_info.h"
#include "engine/script_text.h"
#include "platform/dos/dos.h"
#include "report/report_run.h"

namespace {

constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "Usage: polldor-report [options] CAPTURE...\n"
    "Summarises the door's capture files: callers and dates, then per answer number the\n"
    "answers given, with bars.\n"
    "\n"
    "  --csv FILE        one row per block for a spreadsheet (UTF-8; - for standard output)\n"
    "  --html FILE       one self-contained page with a chart per question\n"
    "  --text            the summary on standard output also with --csv or --html\n"
    "  --script SCRIPT   label the answer numbers with the questions of this questionnaire\n"
    "  --from DATE       only calls on or after DATE (YYYY-MM-DD)\n"
    "  --to DATE         only calls on or before DATE (YYYY-MM-DD)\n"
    "  --caller NAME     only this caller's blocks (any case)\n"
    "  --latest          only each caller's latest block (names as written, case matters)\n"
    "  --personal        phone numbers and birth dates on the HTML page too\n"
    "  --ascii           bars of '#' instead of block characters\n"
    "  -h, --help        this text\n"
    "      --version     the version\n"
    "\n"
    "Torn or odd blocks are reported on standard error with their line numbers and skipped.\n"
    "Exit code: 0, 1 when a file cannot be read or written, 2 for a wrong command line.\n";

// Writes to standard error, so a redirected summary or CSV stays free of it, and returns the exit
// code so that main can leave with "return Usage(...)".
int Usage(const std::string& problem) {
  std::fprintf(stderr, "polldor-report: %s\n%.*s", problem.c_str(), static_cast<int>(kUsage.size()),
               kUsage.data());
  return kUsageError;
}

// Block characters only where the terminal's character set is UTF-8.
bool Utf8Locale() {
  // The order is the locale's own precedence, and the first variable that is not empty decides
  // alone: LC_ALL=C gives plain bars even when LANG names UTF-8. Upper-casing first lets "utf8"
  // match too.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string value =
        polldor::engine::UpperAscii(polldor::platform::EnvironmentValue(name));
    if (value.empty()) continue;
    return value.find("UTF-8") != std::string::npos || value.find("UTF8") != std::string::npos;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  polldor::report::ReportOptions options;
  // Set before the arguments are read, so that --ascii can still turn it off.
  options.style.unicodeBars = Utf8Locale();
  bool text = false;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Takes the next argument as it is, even one that starts with '-', which is how "--csv -"
    // names standard output. Moving i along keeps the loop from reading the value again as a
    // capture file.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    // The test for an empty argument guards a[0]. After "--" everything is a capture file, even a
    // name with a leading '-'; before it, a lone "-" ends up as an unknown option.
    if (options_done || a.empty() || a[0] != '-') {
      options.captures.emplace_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "--csv") {
      if (!value(options.csvPath)) return Usage("--csv needs a file");
    } else if (a == "--html") {
      if (!value(options.htmlPath)) return Usage("--html needs a file");
    } else if (a == "--script") {
      if (!value(options.scriptPath)) return Usage("--script needs a questionnaire");
    } else if (a == "--from" || a == "--to") {
      std::string date;
      if (!value(date)) return Usage(std::string(a) + " needs a date");
      const int key = polldor::report::ParseIsoDate(date);
      // A key of 0 stands for text that is no date, so it is refused here and never reaches the
      // options.
      if (key == 0) return Usage("not a date (YYYY-MM-DD): " + date);
      (a == "--from" ? options.fromDate : options.toDate) = key;
    } else if (a == "--caller") {
      if (!value(options.caller)) return Usage("--caller needs a name");
    } else if (a == "--latest") {
      options.latest = true;
    } else if (a == "--personal") {
      options.personal = true;
    } else if (a == "--text") {
      text = true;
    } else if (a == "--ascii") {
      options.style.unicodeBars = false;
    } else if (a == "-h" || a == "--help") {
      // Help and version end the program at once, on standard output and with exit code 0: later
      // arguments are not looked at and no capture file is needed.
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("polldor-report %.*s\n", static_cast<int>(polldor::app::kVersion.size()),
                  polldor::app::kVersion.data());
      return 0;
    } else {
      return Usage("unknown option " + std::string(a));
    }
  }
  if (options.captures.empty()) return Usage("no capture file named");
  if (options.csvPath == "-" && options.htmlPath == "-") {
    return Usage("--csv and --html cannot both go to standard output");
  }
  // The summary is the default output. With "--csv out.csv" alone it is off, and --text brings it
  // back.
  options.text = text || (options.csvPath.empty() && options.htmlPath.empty());
  // Must follow the line that settles options.text: "--csv -" alone passes, since the summary is
  // then off, while "--csv - --text" is refused.
  if (options.text && (options.csvPath == "-" || options.htmlPath == "-")) {
    return Usage("the summary and a file on standard output would mix");
  }
  return polldor::report::RunReport(options, stdout, stderr);
}
