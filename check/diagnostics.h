#pragma once
// What the questionnaire checker found, in the form editors and CI read:
// FILE:LINE: error: text.

#include <cstdio>
#include <string>
#include <string_view>

namespace polldor::check {

enum class Severity { kWarning, kError };

class DiagnosticLog {
 public:
  explicit DiagnosticLog(std::FILE* out) : out_(out) {}

  void Report(std::string_view file, int line, Severity severity, std::string_view text);
  void Error(std::string_view file, int line, std::string_view text) {
    Report(file, line, Severity::kError, text);
  }
  void Warning(std::string_view file, int line, std::string_view text) {
    Report(file, line, Severity::kWarning, text);
  }
  // A file that cannot be read at all: reported as an error, and the exit code says so.
  void Unreadable(std::string_view file, std::string_view reason);

  int errors() const { return errors_; }
  int warnings() const { return warnings_; }
  bool unreadable() const { return unreadable_; }

  // "2 errors, 1 warning in 3 files" or "no problems in 3 files".
  std::string Summary(int files) const;

 private:
  std::FILE* out_;
  int errors_ = 0;
  int warnings_ = 0;
  bool unreadable_ = false;
};

}  // namespace polldor::check
