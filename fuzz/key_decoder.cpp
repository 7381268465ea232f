// Random terminal input through the key decoder, fed in random pieces: no crash, and the keys
// do not depend on how the bytes were split, as long as no piece ends inside a sequence
// that the gap then cuts short.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/screen/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece length.
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::uint16_t> whole = polldor::platform::DecodeKeys(bytes);

  polldor::platform::KeyDecoder decoder;
  std::vector<std::uint16_t> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    decoder.Feed(bytes.substr(at, piece));
    while (auto key = decoder.Next())
      pieces.push_back(*key);
  }
  decoder.Expire();
  while (auto key = decoder.Next())
    pieces.push_back(*key);
  if (decoder.HasIncomplete()) std::abort();
  // Without a gap between the pieces they are one stream.
  if (pieces != whole) std::abort();
  return 0;
}
