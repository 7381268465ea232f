// Random bytes from a UTF-8 caller, fed to the decoder in random pieces. The code page 437
// it gives does not depend on how the reads split the bytes, is never longer than what
// arrived, and carries every ASCII byte through as it came (a '?' stands in for the rest).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/line/charset_backend.h"

namespace {

std::string AsciiOf(const std::uint8_t* data, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] < 0x80 && data[i] != '?') out += static_cast<char>(data[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 7;
  const std::uint8_t* bytes = data + 1;
  const std::size_t count = size - 1;

  polldor::platform::Utf8Decoder whole_decoder;
  std::string whole;
  whole_decoder.Feed(bytes, count, whole);

  polldor::platform::Utf8Decoder decoder;
  std::string pieces;
  for (std::size_t at = 0; at < count; at += piece)
    decoder.Feed(bytes + at, std::min(piece, count - at), pieces);
  if (pieces != whole) std::abort();
  if (whole.size() > count) std::abort();
  const auto* out = reinterpret_cast<const std::uint8_t*>(whole.data());
  if (AsciiOf(out, whole.size()) != AsciiOf(bytes, count)) std::abort();
  return 0;
}
