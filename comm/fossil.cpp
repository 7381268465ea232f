#include "comm/fossil.h"

#include <cstring>

#include "comm/com_port.h"
#include "comm/tick_timer.h"

namespace polldor::comm {

FossilRegisters FossilRegs;

namespace {

void Call(std::uint8_t function, std::uint8_t port) {
  FossilRegs.set_ah(function);
  FossilRegs.dx = port;
  platform::pc::Int14(FossilRegs);
}

std::uint16_t Word(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

void FossilSetBaud(std::uint8_t port, std::uint8_t code) {
  // Rate in bits 7..5; 03h is 8 data bits, no parity, 1 stop bit.
  FossilRegs.set_al(static_cast<std::uint8_t>(code * 32 + 3));
  Call(0x00, port);
}

std::uint16_t FossilInit(std::uint8_t port, std::uint16_t value, std::uint8_t& max_function,
                         std::uint8_t& revision) {
  if (value != 0) {
    FossilRegs.bx = 0x4F50;
    FossilRegs.cx = value;
  }
  Call(0x04, port);
  max_function = FossilRegs.bl();
  revision = FossilRegs.bh();
  return FossilRegs.ax;
}

void FossilDeinit(std::uint8_t port) {
  Call(0x05, port);
}

void FossilSetDtr(std::uint8_t port, bool raise) {
  FossilRegs.set_al(raise ? 1 : 0);
  Call(0x06, port);
}

void FossilPurgeOutput(std::uint8_t port) {
  Call(0x09, port);
}
void FossilPurgeInput(std::uint8_t port) {
  Call(0x0A, port);
}

void FossilSetFlow(std::uint8_t port, std::uint8_t bits) {
  FossilRegs.set_al(static_cast<std::uint8_t>((bits & 0x0F) + 0xF0));
  Call(0x0F, port);
}

void FossilDriverInfo(std::uint8_t port, FossilInfo& info) {
  // The driver may fill all the 100 bytes it is offered; only the block is kept.
  std::uint8_t area[100] = {};
  FossilRegs.cx = sizeof area;
  FossilRegs.esdi = area;
  Call(0x1B, port);
  FossilRegs.esdi = nullptr;  // the record must not keep pointing at a dead buffer
  std::memcpy(info.block, area, sizeof info.block);
  // The identification text: a far pointer (offset, then segment) at offset 4.
  const auto text = platform::pc::ReadFarMemory(Word(info.block + 6), Word(info.block + 4));
  info.ident.clear();
  for (std::uint8_t byte : text) {
    if (byte == 0) break;
    info.ident += static_cast<char>(byte);  // past 80 characters, read but dropped
  }
}

std::uint8_t FossilReceive(std::uint8_t port) {
  Call(0x02, port);
  return FossilRegs.al();
}

std::uint16_t FossilStatus(std::uint8_t port) {
  Call(0x03, port);
  return FossilRegs.ax;
}

std::uint16_t FossilTransmit(std::uint8_t port, std::uint8_t c) {
  FossilRegs.set_al(c);
  Call(0x0B, port);
  return FossilRegs.ax;
}

bool FossilTransmitTimed(std::uint8_t port, std::uint8_t c, std::uint16_t ticks) {
  if (FossilTransmit(port, c) != 0) return true;
  TickTimer timer;
  NewTimer(timer, ticks);
  while (!TimerExpired(timer)) {
    const std::uint16_t status = FossilStatus(port);
    if ((status & kFossilCarrier) == 0) return false;
    if ((status & kFossilOutputRoom) != 0 && FossilTransmit(port, c) != 0) return true;
    WaitForLineEvent(timer);  // room comes as the machine hands the buffer on
  }
  return false;
}

bool FossilWaitOutputSent(std::uint8_t port, std::uint16_t ticks) {
  TickTimer timer;
  NewTimer(timer, ticks);
  for (;;) {
    platform::pc::Machine::Instance().FlushOutput();
    const std::uint16_t status = FossilStatus(port);
    if ((status & kFossilOutputEmpty) != 0) return true;
    if ((status & kFossilCarrier) == 0 || TimerExpired(timer)) return false;
    WaitForLineEvent(timer);
  }
}

std::uint16_t FossilPeek(std::uint8_t port) {
  Call(0x0C, port);
  return FossilRegs.ax;
}

}  // namespace polldor::comm
