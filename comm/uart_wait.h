#pragma once
// Waiting on a line-status bit. A real UART sets THRE and TEMT within a character time; the
// bound keeps a stuck or absent device from hanging the door.

#include <cstdint>

#include "comm/uart_registers.h"
#include "platform/pc/pc.h"

namespace polldor::comm {

// `read_lsr` reads the line status register, however the caller reaches it.
template <class ReadLsr>
inline bool WaitForLsrBits(const ReadLsr& read_lsr, std::uint8_t bits) {
  for (int i = 0; i < 65536; ++i) {
    if ((read_lsr() & bits) == bits) return true;
  }
  return false;
}

inline bool WaitForLsr(std::uint16_t base, std::uint8_t bits) {
  return WaitForLsrBits(
      [base] { return platform::pc::In(static_cast<std::uint16_t>(base + uart::kLsr)); }, bits);
}

}  // namespace polldor::comm
