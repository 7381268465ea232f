// polldor-check: finds the mistakes in a questionnaire before a caller does.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/program_info.h"
#include "check/diagnostics.h"
#include "check/script_checker.h"

namespace {

// main tests for an unreadable file before it looks at errors, so 2 outranks 1 when a run meets
// both.
constexpr int kClean = 0;
constexpr int kProblems = 1;
constexpr int kUnreadable = 2;

constexpr std::string_view kUsage =
    "Usage: polldor-check [options] SCRIPT...\n"
    "Checks questionnaire scripts as the door reads them and reports each problem as\n"
    "FILE:LINE: error|warning: text, then a summary line.\n"
    "\n"
    "  -W, --warnings-as-errors  warnings count as errors for the exit code\n"
    "  -n, --no-follow           check only the scripts named: not the files they name\n"
    "                            (CALL, FILE, EXEC) nor the global script POLLDOR.CFG\n"
    "  -d, --dir DIR             the directory the door runs in (default: each script's)\n"
    "  -h, --help                this text\n"
    "      --version             the version\n"
    "\n"
    "Exit code: 0 clean, 1 errors (or warnings with -W), 2 a file cannot be read.\n";

// A bad command line shares code 2 with an unreadable file, so it can't pass for a script with
// errors. The text goes to standard error, apart from the reports on standard output.
int Usage(const char* problem) {
  std::fprintf(stderr, "polldor-check: %s\n%.*s", problem, static_cast<int>(kUsage.size()),
               kUsage.data());
  return kUnreadable;
}

}  // namespace

int main(int argc, char** argv) {
  polldor::check::CheckOptions options;
  bool warnings_are_errors = false;
  std::vector<std::string> scripts;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // The emptiness test must precede a[0]. A lone "-" counts as a script name, as does every
    // argument after "--".
    if (options_done || a.empty() || a[0] != '-' || a == "-") {
      scripts.emplace_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "-W" || a == "--warnings-as-errors") {
      warnings_are_errors = true;
    } else if (a == "-n" || a == "--no-follow") {
      options.follow = false;
    } else if (a == "-d" || a == "--dir") {
      // The next argument is taken whatever it looks like: "-d -W" names a directory "-W" and
      // leaves warnings alone.
      if (++i >= argc) return Usage("--dir needs a directory");
      options.doorDir = argv[i];
    } else if (a.starts_with("--dir=")) {
      // Six is the length of "--dir=", so "--dir=/bbs" gives "/bbs".
      options.doorDir = std::string(a.substr(6));
    } else if (a == "-h" || a == "--help") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return kClean;
    } else if (a == "--version") {
      std::printf("polldor-check %.*s\n", static_cast<int>(polldor::app::kVersion.size()),
                  polldor::app::kVersion.data());
      return kClean;
    } else {
      // The joined string lives until the full expression ends, so its pointer holds while Usage
      // prints.
      return Usage(("unknown option " + std::string(a)).c_str());
    }
  }
  if (scripts.empty()) return Usage("no script named");

  // Options are complete by now, so one given after a script name still applies to it. The log is
  // declared before the checker and so outlives it.
  polldor::check::DiagnosticLog log(stdout);
  polldor::check::ScriptChecker checker(log, options);
  // One checker and one log serve all the scripts, so the summary and the exit code cover the
  // whole run.
  for (const std::string& script : scripts)
    checker.CheckQuestionnaire(script);
  std::printf("%s\n", log.Summary(checker.filesChecked()).c_str());
  if (log.unreadable()) return kUnreadable;
  // With no errors and two warnings the code is 1 under -W and 0 without it.
  if (log.errors() > 0 || (warnings_are_errors && log.warnings() > 0)) return kProblems;
  return kClean;
}
