#pragma once
// Collects what the program writes to its console for the life of one scope.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/console_output.h"

namespace polldor::test {

class CapturedConsole final : public platform::ConsoleOutput {
 public:
  CapturedConsole() { platform::SetStdOut(this); }
  ~CapturedConsole() override { platform::SetStdOut(nullptr); }
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;

  void Write(std::string_view text) override { text_ += text; }
  void WriteLine(std::string_view text) override {
    text_ += text;
    text_ += '\n';
  }

  // Everything written, each line ended by a line feed.
  const std::string& text() const { return text_; }
  std::vector<std::string> lines() const;
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace polldor::test
