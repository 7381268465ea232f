#pragma once
// The FOSSIL stand-in for one port: the interrupt-14h functions a door uses, over a line back
// end, with an input and an output buffer of its own.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/line/line_backend.h"
#include "platform/pc/byte_ring.h"
#include "platform/pc/pc.h"
#include "platform/pc/rx_sink.h"

namespace polldor::platform::pc {

constexpr std::uint16_t kFossilSignature = 0x1954;
constexpr std::uint8_t kFossilMaxFunction = 0x1B;
constexpr std::uint8_t kFossilRevision = 5;
constexpr std::uint8_t kFossilDriverRevision = 1;
constexpr std::uint16_t kFossilInfoSize = 19;

// Status word of functions 00h and 03h.
constexpr std::uint16_t kFossilInputReady = 0x0100;
constexpr std::uint16_t kFossilOverrun = 0x0200;
constexpr std::uint16_t kFossilOutputRoom = 0x2000;
constexpr std::uint16_t kFossilOutputEmpty = 0x4000;
constexpr std::uint16_t kFossilAlwaysSet = 0x0008;
constexpr std::uint16_t kFossilCarrier = 0x0080;

// Function 0Fh flow-control bits.
constexpr std::uint8_t kFossilFlowXonXoffOut = 0x01;  // received XON/XOFF pace our sending
constexpr std::uint8_t kFossilFlowCts = 0x02;

constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;

class FossilPort final : public RxSink {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // `output_waiting` is told when the output buffer stops being empty.
  FossilPort(std::shared_ptr<LineBackend> line, std::function<void()> output_waiting);

  // One interrupt-14h call for this port; AH selects the function. Function 02h expects the
  // caller to have waited for input (or for the line to go).
  void Call(Registers& regs);

  std::size_t RxRoom() const override;
  void Receive(std::uint8_t byte) override;
  void LineGone() override;

  // Between functions 04h and 05h the port is served and takes the line's input.
  bool active() const { return active_; }
  bool HasInput() const { return !in_.empty(); }
  bool gone() const { return gone_; }
  // Output waits in the buffer and flow control lets it go.
  bool OutputReady();
  // Hands the buffered output to the back end.
  void DrainOutput();
  const std::shared_ptr<LineBackend>& backend() const { return backend_; }

 private:
  std::uint16_t Status() const;
  bool Carrier() const;
  bool HeldByFlow();
  void SetRate(std::uint8_t al);
  void FillInfo(Registers& regs) const;
  std::uint8_t RateByte() const;

  std::shared_ptr<LineBackend> backend_;
  std::function<void()> output_waiting_;
  ByteRing in_{kBufferSize};
  ByteRing out_{kBufferSize};
  bool active_ = false;
  bool gone_ = false;
  bool overrun_ = false;
  std::uint8_t flow_ = 0;
  bool xoff_received_ = false;
};

}  // namespace polldor::platform::pc
