#pragma once
// The I/O port space: for every port address the device register that answers there, so an
// IN or OUT reaches its register with two table reads and one call, whatever is attached.

#include <array>
#include <cstddef>
#include <cstdint>

namespace polldor::platform::pc {

// One register of a device on the bus.
struct PortRegister {
  using ReadFn = std::uint8_t (*)(void* device, std::uint16_t offset);
  using WriteFn = void (*)(void* device, std::uint16_t offset, std::uint8_t value);

  void* device = nullptr;
  ReadFn read = nullptr;
  WriteFn write = nullptr;
  std::uint16_t offset = 0;  // the register's offset from its device's base
};

class PortBus {
 public:
  static constexpr std::size_t kPortSpace = 0x10000;
  static constexpr std::size_t kMaxRegisters = 1024;

  PortBus() { Clear(); }

  std::uint8_t In(std::uint16_t port) const {
    const PortRegister& r = registers_[map_[port]];
    return r.read(r.device, r.offset);
  }
  void Out(std::uint16_t port, std::uint8_t value) const {
    const PortRegister& r = registers_[map_[port]];
    r.write(r.device, r.offset, value);
  }

  // Nothing attached: every port reads FFh and takes writes without effect.
  void Clear();
  // Puts `reg` at `port` unless a device answers there already (the first one keeps it);
  // false when the port was taken or the table is full.
  bool Map(std::uint16_t port, const PortRegister& reg);
  bool Mapped(std::uint16_t port) const { return map_[port] != 0; }

 private:
  // Entry 0 is the floating bus.
  std::array<PortRegister, kMaxRegisters> registers_{};
  std::size_t used_ = 1;
  std::array<std::uint16_t, kPortSpace> map_{};
};

}  // namespace polldor::platform::pc
