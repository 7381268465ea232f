#pragma once
// Waiting on a line-status bit. A real UART sets THRE and TEMT within a character time; the
// bound keeps a stuck or absent device from hanging the door.

#include <cstdint>

#include "comm/uart_registers.h"
#include "platform/pc/pc.h"

namespace polldor::comm {

inline bool WaitForLsr(std::uint16_t base, std::uint8_t bits) {
  for (int i = 0; i < 65536; ++i) {
    if ((platform::pc::In(static_cast<std::uint16_t>(base + uart::kLsr)) & bits) == bits) {
      return true;
    }
  }
  return false;
}

}  // namespace polldor::comm
