/*
 * Builds the tables behind the port lookup: Clear makes entry 0 and page 0 the floating default,
 * and Map appends register entries after it, giving a block of 256 ports its own page at its first
 * device.
 */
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
  readers_[0] = Reader{nullptr, ReadFloating, nullptr, 0};
  writers_[0] = Writer{nullptr, WriteNowhere, nullptr, 0};
  used_ = 1;
  page_of_.fill(0);
  pages_.assign(1, Page{});
}

bool PortBus::Map(std::uint16_t port, const PortRegister& reg) {
  if (Index(port) != 0 || used_ >= kMaxRegisters) return false;
  std::uint16_t& page = page_of_[port >> 8];
  // Page 0 is shared by every block without a device, so an entry written there would appear in
  // all of them.
  if (page == 0) {
    page = static_cast<std::uint16_t>(pages_.size());
    pages_.emplace_back();
  }
  readers_[used_] = Reader{reg.device, reg.read, reg.cell, reg.offset};
  writers_[used_] = Writer{reg.device, reg.write, reg.same, reg.offset};
  pages_[page][port & (kPagePorts - 1)] = static_cast<std::uint16_t>(used_);
  ++used_;
  return true;
}

}  // namespace polldor::platform::pc
