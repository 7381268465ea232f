// Random command lines and POLLDOR variables through the option reader and the handover
// option: no crash, values and the option text within their limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/wiring_settings.h"
#include "config/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using polldor::config::CommandLine;
  // Parameters separated by 0 bytes; the last piece is the environment variable's value.
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  const std::string variable = pieces.back();
  pieces.pop_back();
  // putenv with strings of our own: setenv keeps every value it ever set, and ten million
  // inputs would outgrow the fuzzer's memory limit. The environment points at one of the two
  // while the other is rewritten.
  static std::string entries[2];
  static int next = 0;
  entries[next] = "POLLDOR_FUZZ_OPTIONS=" + variable;
  ::putenv(entries[next].data());
  next ^= 1;

  CommandLine options;
  std::string value;
  if (options.GetOption('Q', value) != polldor::config::kOptionNotBuilt) std::abort();
  options.Build(pieces, "-/", "POLLDOR_FUZZ_OPTIONS");
  if (options.text().size() > CommandLine::kMaxText) std::abort();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    value.clear();
    const int rc = options.GetOption(letter, value);
    if (rc != polldor::config::kOptionFound && rc != polldor::config::kOptionTextEmpty &&
        rc != polldor::config::kOptionNotFound) {
      std::abort();
    }
    if (value.size() > CommandLine::kMaxWord) std::abort();
    if (letter == 'H' && rc == polldor::config::kOptionFound) {
      (void)polldor::app::HandoverBackend(value);
    }
  }
  return 0;
}
