#pragma once
// The caller's line through a resident FOSSIL driver (interrupt 14h).

#include <cstdint>
#include <memory>

#include "terminal/wired_remote_line.h"

namespace polldor::terminal {

class FossilRemoteLine final : public WiredRemoteLine {
 public:
  // `wired` is let go once the driver has let the port go.
  FossilRemoteLine(std::uint8_t port, std::unique_ptr<WiredPort> wired);
  ~FossilRemoteLine() override;

  // While the driver's buffer is full the door waits for room, ten seconds at most, as the
  // UART's driver does; what it still does not take then is lost.
  std::uint16_t PutChar(std::uint8_t c) override;
  std::uint16_t PutText(std::string_view text) override;
  std::uint16_t GetChar(std::uint8_t& c, bool& received) override;
  void PurgeOutput() override;
  bool CarrierDetect() override;
  bool InputWaiting() override;
  void PurgeInput() override;
  void DropLine(bool pause_first, const std::function<void(double seconds)>& pause) override;
  void RaiseLine() override;
  void Close(bool carrier_present) override;

 private:
  std::uint8_t port_;
  bool open_ = true;
};

}  // namespace polldor::terminal
