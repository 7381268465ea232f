#pragma once
// Console messages of a fuzzed run go nowhere: the fuzzer's own output stays readable.

#include <string_view>

#include "platform/base/console_output.h"

namespace polldor::fuzz {

class NullOutput final : public platform::ConsoleOutput {
 public:
  void Write(std::string_view) override {}
  void WriteLine(std::string_view) override {}
};

}  // namespace polldor::fuzz
