#include "check/diagnostics.h"

#include "platform/base/cp437.h"

namespace polldor::check {

namespace {

std::string Count(int n, std::string_view what) {
  return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

}  // namespace

void DiagnosticLog::Report(std::string_view file, int line, Severity severity,
                           std::string_view text) {
  if (severity == Severity::kError) {
    ++errors_;
  } else {
    ++warnings_;
  }
  // Script text is code page 437; editors and CI logs read UTF-8. A script's control
  // codes are shown as glyphs, so they never steer the terminal the log is read on.
  const std::string shown = platform::Cp437ToUtf8Printable(text);
  std::fprintf(out_, "%.*s:%d: %s: %s\n", static_cast<int>(file.size()), file.data(), line,
               severity == Severity::kError ? "error" : "warning", shown.c_str());
}

void DiagnosticLog::Unreadable(std::string_view file, std::string_view reason) {
  unreadable_ = true;
  ++errors_;
  std::fprintf(out_, "%.*s: error: cannot read: %.*s\n", static_cast<int>(file.size()), file.data(),
               static_cast<int>(reason.size()), reason.data());
}

std::string DiagnosticLog::Summary(int files) const {
  const std::string where = " in " + Count(files, "file");
  if (errors_ == 0 && warnings_ == 0) return "no problems" + where;
  return Count(errors_, "error") + ", " + Count(warnings_, "warning") + where;
}

}  // namespace polldor::check
