#include "platform/pc/port_bus.h"

namespace polldor::platform::pc {
namespace {

// Nothing drives the data lines: they float high.
std::uint8_t ReadFloating(void*, std::uint16_t) {
  return 0xFF;
}
void WriteNowhere(void*, std::uint16_t, std::uint8_t) {}

}  // namespace

void PortBus::Clear() {
  registers_[0] = PortRegister{nullptr, ReadFloating, WriteNowhere, 0};
  used_ = 1;
  map_.fill(0);
}

bool PortBus::Map(std::uint16_t port, const PortRegister& reg) {
  if (map_[port] != 0 || used_ >= kMaxRegisters) return false;
  registers_[used_] = reg;
  map_[port] = static_cast<std::uint16_t>(used_);
  ++used_;
  return true;
}

}  // namespace polldor::platform::pc
