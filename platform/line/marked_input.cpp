#include "platform/line/marked_input.h"

#include <cstring>

namespace polldor::platform {

std::size_t MarkedInputDecoder::Decode(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                                       std::vector<RxError>& errors) {
  std::size_t at = 0;
  std::size_t n = 0;
  while (at < size) {
    if (state_ == State::kData) {
      // Most reads hold no mark at all: the run up to the next FFh moves in one piece.
      const void* ff = std::memchr(in + at, 0xFF, size - at);
      const std::size_t run =
          ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - (in + at))
             : size - at;
      if (out + n != in + at) std::memmove(out + n, in + at, run);
      n += run;
      at += run;
      if (at == size) break;
      ++at;  // the FFh
      state_ = State::kAfterFf;
      continue;
    }
    const std::uint8_t byte = in[at++];
    if (state_ == State::kAfterFf) {
      if (byte == 0x00) {
        state_ = State::kAfterFf00;
        continue;
      }
      // FFh FFh is the data byte. The driver never sends FFh alone; a stray one is dropped.
      state_ = State::kData;
      out[n++] = byte;
      continue;
    }
    state_ = State::kData;
    const std::uint8_t status =
        byte == 0x00 ? kRxBreak : (parity_ ? kRxParityError : kRxFramingError);
    errors.push_back(RxError{.index = n, .status = status});
    out[n++] = byte;
  }
  return n;
}

}  // namespace polldor::platform
