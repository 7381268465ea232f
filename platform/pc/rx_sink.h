#pragma once
// Where the machine thread puts what a line receives: a UART's receiver or a FOSSIL port's
// input buffer. It takes bytes only as fast as it has room, so the emulation never loses one.

#include <cstddef>
#include <cstdint>

namespace polldor::platform::pc {

class RxSink {
 public:
  virtual ~RxSink() = default;
  virtual std::size_t RxRoom() const = 0;
  virtual void Receive(std::uint8_t byte) = 0;
  // A byte the line received damaged (`status`: the line's kRx... bits). A sink that keeps
  // no line status takes it as it came.
  virtual void ReceiveDamaged(std::uint8_t byte, std::uint8_t status) {
    (void)status;
    Receive(byte);
  }
  // The far side hung up: carrier is gone for good.
  virtual void LineGone() = 0;
};

}  // namespace polldor::platform::pc
