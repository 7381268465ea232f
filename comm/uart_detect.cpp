#include "comm/uart_driver.h"
#include "comm/uart_registers.h"
#include "platform/pc/pc.h"

namespace polldor::comm {

using platform::pc::In;
using platform::pc::Out;
using namespace uart;

bool UartPresent(std::uint16_t base) {
  // Bits that read 0 on every member of the family; a floating bus reads FFh.
  if ((In(base + kIer) & 0xF0) != 0) return false;
  if ((In(base + kIir) & 0x30) != 0) return false;
  if ((In(base + kMcr) & 0xE0) != 0) return false;
  const std::uint8_t ier = In(base + kIer);
  Out(base + kIer, 0);
  const bool cleared = In(base + kIer) == 0;
  Out(base + kIer, ier);
  return cleared;
}

std::uint8_t UartType(std::uint16_t base, bool full_test) {
  if (full_test && !UartPresent(base)) return kUartNone;
  // The 8250B has no working scratch register.
  Out(base + kScr, 0xF0);
  if (In(base + kScr) != 0xF0) return kUart8250B;
  const std::uint8_t before = In(base + kIir);
  Out(base + kFcr, kFcrTrigger14);
  const std::uint8_t after = In(base + kIir);
  if ((before & kIirFifoBits) != kIirFifoWorking) {
    // Leave a FIFO that was off as it was: on clears the FIFOs, then off.
    Out(base + kFcr, kFcrEnable);
    Out(base + kFcr, 0x00);
  }
  switch (after & kIirFifoBits) {
    case kIirFifoWorking:
      return kUart16550A;
    case kIirFifoBroken:
      return kUart16550;
    default:
      return kUart16450;  // 00, and 01 which no chip gives
  }
}

bool FifoEnabled(std::uint16_t base) {
  return (In(base + kIir) & kIirFifoBits) == kIirFifoWorking;
}

void SetFifo(std::uint16_t base, bool enable, std::uint8_t level) {
  if (UartType(base, false) != kUart16550A) return;
  Out(base + kFcr, kFcrEnable);
  if (!enable) {
    Out(base + kFcr, 0x00);
    return;
  }
  std::uint8_t fcr = kFcrTrigger14;
  if (level <= 3) {
    fcr = kFcrTrigger1;
  } else if (level <= 7) {
    fcr = kFcrTrigger4;
  } else if (level <= 13) {
    fcr = kFcrTrigger8;
  }
  Out(base + kFcr, fcr);
}

}  // namespace polldor::comm
