// Random bytes from a telnet client, cut into random reads. The decoder must never crash,
// never give the door more bytes than arrived, and data sent through the encoder must come
// back whole through a decoder on the other side.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/line/telnet_codec.h"

using polldor::platform::TelnetCodec;
using polldor::platform::TelnetRole;

namespace {

// What a decoder makes of data the encoder sent: CR LF and CR NUL become CR.
std::string FoldEnters(const std::uint8_t* data, std::size_t size) {
  std::string out;
  bool after_cr = false;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (after_cr && (c == '\n' || c == '\0')) {
      after_cr = false;
      continue;
    }
    after_cr = c == '\r';
    out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  ++data;
  --size;

  if ((mode & 1) == 0) {
    // As received, in each role: chunk lengths come from the mode byte and the data itself.
    // Only the full role ever answers the client.
    static constexpr TelnetRole kRoles[] = {TelnetRole::kFull, TelnetRole::kQuiet,
                                            TelnetRole::kFilter, TelnetRole::kFull};
    const TelnetRole role = kRoles[(mode >> 6) & 3];
    TelnetCodec codec(role);
    std::string out, reply;
    std::size_t pos = 0;
    std::size_t step = 1 + (mode >> 1) % 17;
    while (pos < size) {
      const std::size_t n = step < size - pos ? step : size - pos;
      const std::size_t before = out.size();
      codec.Receive(data + pos, n, out, reply);
      if (out.size() - before > n) std::abort();
      pos += n;
      step = 1 + data[pos - 1] % 31;
    }
    if (role != TelnetRole::kFull && !reply.empty()) std::abort();
    return 0;
  }

  // Round trip: encode, then decode in pieces.
  TelnetCodec sender, receiver;
  std::string wire;
  sender.Send(data, size, wire);
  std::string back, reply;
  const std::size_t step = 1 + (mode >> 1) % 13;
  for (std::size_t pos = 0; pos < wire.size(); pos += step) {
    const std::size_t n = step < wire.size() - pos ? step : wire.size() - pos;
    receiver.Receive(reinterpret_cast<const std::uint8_t*>(wire.data()) + pos, n, back, reply);
  }
  if (back != FoldEnters(data, size)) std::abort();
  if (!reply.empty()) std::abort();
  return 0;
}
