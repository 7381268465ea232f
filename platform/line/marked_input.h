#pragma once
// What a serial tty reads when the terminal driver marks damaged bytes (termios PARMRK):
// FFh FFh is a data byte FFh, FFh 00h 00h a break, FFh 00h X the byte X received with a
// parity or framing error. The driver does not say which of the two it was, and it never
// sends FFh alone.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/line/line_backend.h"

namespace polldor::platform {

class MarkedInputDecoder {
 public:
  // With `parity` the line checks parity, and a marked byte counts as a parity error;
  // without it the driver marks framing errors only.
  explicit MarkedInputDecoder(bool parity = false) : parity_(parity) {}
  void SetParity(bool parity) { parity_ = parity; }

  // Decodes `size` bytes into `out` (which may be `in`; it gets at most `size` bytes) and
  // returns the count. The damaged bytes' places in `out` are appended to `errors`. A mark
  // cut off at the end waits for the next call.
  std::size_t Decode(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                     std::vector<RxError>& errors);

 private:
  enum class State : std::uint8_t { kData, kAfterFf, kAfterFf00 };
  State state_ = State::kData;
  bool parity_;
};

}  // namespace polldor::platform
