// Random bytes as the BBS's user file: reading any record number and any text in it never
// crashes, and a text never runs past its record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bbs/user_record.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  using namespace polldor;
  // Two bytes of record number (signed, so negative ones are tried too), one of offset, one
  // of length, then the file.
  const auto number = static_cast<std::int16_t>(data[0] | (data[1] << 8));
  const std::size_t offset = data[2] * 2u;
  const std::size_t max = data[3];
  fuzz::ScratchDirectory scratch;
  fuzz::WriteFile("SFUSERS.DAT",
                  std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4));
  bbs::UserRecord record;
  if (bbs::ReadUserRecord("sfusers.dat", number, record) == 0) {
    const std::string text = record.TextAt(offset, max);
    if (text.size() > max ||
        (offset < bbs::kUserRecordSize && offset + 1 + text.size() > bbs::kUserRecordSize)) {
      std::abort();
    }
  }
  return 0;
}
