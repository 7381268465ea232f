#pragma once
// The caller's line through the door's own port object and its modem.

#include <functional>
#include <memory>

#include "comm/com_port.h"
#include "comm/modem.h"
#include "terminal/wired_remote_line.h"

namespace polldor::terminal {

class PortRemoteLine final : public WiredRemoteLine {
 public:
  // `wired` is let go once the port is closed.
  PortRemoteLine(std::unique_ptr<comm::ComPort> port, std::unique_ptr<comm::Modem> modem,
                 std::unique_ptr<WiredPort> wired);
  ~PortRemoteLine() override;

  std::uint16_t PutChar(std::uint8_t c) override;
  std::uint16_t PutText(std::string_view text) override;
  std::uint16_t GetChar(std::uint8_t& c, bool& received) override;
  void PurgeOutput() override;
  bool CarrierDetect() override;
  bool InputWaiting() override;
  void PurgeInput() override;
  void SetWaitAbort(std::function<bool()> abort) override;
  void DropLine(bool pause_first, const std::function<void(double seconds)>& pause) override;
  void RaiseLine() override;
  void Close(bool carrier_present) override;

  comm::ComPort* port() { return port_.get(); }

 private:
  std::unique_ptr<comm::ComPort> port_;
  std::unique_ptr<comm::Modem> modem_;
  std::function<bool()> abort_;
};

}  // namespace polldor::terminal
