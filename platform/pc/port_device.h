#pragma once
// A device on the I/O bus: a block of consecutive port addresses from its base.

#include <cstdint>

namespace polldor::platform::pc {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t Read(std::uint16_t offset) = 0;
  virtual void Write(std::uint16_t offset, std::uint8_t value) = 0;
};

}  // namespace polldor::platform::pc
