// Random bytes as a CRC list: looking a caller up never crashes, and a record appended is
// found afterwards, after the last whole record, with the header made for an empty list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bbs/crc32.h"
#include "engine/capture.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/null_output.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace polldor;
  fuzz::NullOutput out;
  platform::SetStdOut(&out);
  {
    fuzz::ScratchDirectory scratch;
    // The first byte: the length of the caller's name that follows; then the list.
    const std::size_t name_length = size > 0 ? data[0] % 32 : 0;
    if (size < 1 + name_length) {
      platform::SetStdOut(nullptr);
      return 0;
    }
    const std::string name(reinterpret_cast<const char*>(data) + 1, name_length);
    const std::string_view list(reinterpret_cast<const char*>(data) + 1 + name_length,
                                size - 1 - name_length);
    fuzz::WriteFile("LIST.CRC", list);
    (void)engine::AlreadyAnswered("LIST.CRC", true, name);
    engine::AppendCrcRecord("list.crc", bbs::NameCrc(name));
    if (!engine::AlreadyAnswered("LIST.CRC", true, name)) std::abort();
    const std::string after = fuzz::ReadFile("LIST.CRC");
    const std::size_t header = engine::kCrcListHeader.size();
    const std::size_t start = list.size() < header ? header : list.size() - list.size() % 4;
    if (list.size() < header && !after.starts_with(engine::kCrcListHeader)) std::abort();
    if (after.size() != std::max(start + 4, list.size())) std::abort();
  }
  platform::SetStdOut(nullptr);
  return 0;
}
