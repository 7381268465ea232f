// Random condition texts through EvaluateCondition: no crash, no sanitizer report.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/condition.h"
#include "fuzz/null_output.h"
#include "platform/base/console_output.h"

// The whole input is one condition text, while the door data, the answers and the file callback
// stay fixed, so the outcome depends on the bytes alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  polldor::fuzz::NullOutput out;
  polldor::platform::SetStdOut(&out);
  polldor::bbs::DoorInfo info;
  info.securityLevel = 50;
  std::array<char, 10> answers = {'Y', 'B', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\xFF'};
  // The callback answers by length without touching the disk: an empty text gives true, a
  // three-character one false.
  polldor::engine::ConditionContext context{info, answers, 3,
                                            [](std::string_view f) { return f.size() % 2 == 0; }};
  (void)polldor::engine::EvaluateCondition(
      std::string_view(reinterpret_cast<const char*>(data), size), context);
  polldor::platform::SetStdOut(nullptr);
  return 0;
}
