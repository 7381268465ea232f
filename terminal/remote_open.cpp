// Taking over the caller's line on a wired port: the FOSSIL driver when it is wanted and
// answers, else the door's own port object, with the start-up messages of opening.

#include <algorithm>
#include <memory>
#include <string>

#include "comm/com_port.h"
#include "comm/door_port_settings.h"
#include "comm/fossil.h"
#include "comm/modem.h"
#include "comm/port_status.h"
#include "comm/uart_driver.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"
#include "terminal/fossil_remote_line.h"
#include "terminal/port_remote_line.h"
#include "terminal/remote_line.h"

namespace polldor::terminal {

namespace {

using comm::kDoorBufferSize;
using comm::kDoorFlowResumeBelow;
using comm::kDoorFlowStopAt;
constexpr std::uint8_t kRtsCtsFlow = comm::kFlowRxRts | comm::kFlowTxCts;
constexpr std::int32_t kNoPacingFrom = 19200;
constexpr std::int32_t kSlowestLine = 300;

std::string Status(std::uint16_t status) {
  return std::to_string(status);
}

}  // namespace

std::unique_ptr<RemoteLine> OpenRemoteLine(std::unique_ptr<WiredPort> wired, bool& use_fossil,
                                           bool pace, const bbs::DoorInfo& info,
                                           std::uint16_t& char_delay) {
  if (!wired) return nullptr;
  const std::uint8_t port_index = wired->Port();
  const bool wireless = !wired->HasModemWires();

  comm::PortStatus = comm::kStatusOk;
  if (use_fossil) {
    std::uint8_t max_function = 0, revision = 0;
    if (comm::FossilInit(port_index, 0, max_function, revision) == comm::kFossilSignature) {
      platform::ConsoleWriteLine("\xFE Fossil Driver Detected");
      comm::FossilInfo fossil_info;
      comm::FossilDriverInfo(0, fossil_info);
      platform::ConsoleWriteLine("\xFE " + fossil_info.ident.str());
      comm::FossilSetDtr(port_index, true);
    } else {
      use_fossil = false;
    }
  }

  std::unique_ptr<comm::ComPort> port;
  std::unique_ptr<comm::Modem> modem;
  if (!use_fossil) {
    port = comm::ComPort::InitAsIs(port_index, kDoorBufferSize, kDoorBufferSize);
    if (comm::PortStatus != comm::kStatusOk) {
      platform::ConsoleWriteLine("Error opening port, status = " + Status(comm::PortStatus));
      port.reset();
      return nullptr;
    }
    // The BBS gets the line back with DTR up when the door closes the port.
    port->KeepLinesOnClose();
    std::int32_t baud = 0;
    std::uint8_t parity = 0, data_bits = 0, stop_bits = 0;
    port->GetLine(baud, parity, data_bits, stop_bits, true);
    port->SetModemControl(true, true);
    bool dtr = false, rts = false;
    port->GetModemControl(dtr, rts);
    modem = comm::Modem::Init(*port);
  }
  if (comm::PortStatus != comm::kStatusOk) {
    platform::ConsoleWriteLine("Error initializing modem, status = " + Status(comm::PortStatus));
    // The port goes before the machine behind it.
    modem.reset();
    port.reset();
    wired.reset();
    throw platform::FatalIoError(1, "modem");
  }

  if (port) {
    const std::uint16_t base = port->BaseAddress();
    if (comm::UartType(base, true) == comm::kUart16550A) {
      if (comm::FifoEnabled(base)) {
        platform::ConsoleWriteLine("FIFO Buffer ON");
      } else {
        comm::SetFifo(base, true, 14);
        platform::ConsoleWriteLine("FIFO Buffer Turned ON");
      }
    }
    if (info.xonXoff) {
      port->ClearHardwareFlow();
      port->SetSoftwareFlow(kDoorFlowStopAt, kDoorFlowResumeBelow);
      // A socket or terminal caller's client ignores XOFF; the line itself holds the caller
      // back while RTS is down, so reception is paced by RTS too.
      if (wireless) port->SetHardwareFlow(kDoorFlowStopAt, kDoorFlowResumeBelow, comm::kFlowRxRts);
    } else {
      port->SetHardwareFlow(kDoorFlowStopAt, kDoorFlowResumeBelow, kRtsCtsFlow);
      port->ClearSoftwareFlow();
    }
    port->PurgeInput();
  }

  if (pace && info.baudRate < kNoPacingFrom && info.baudRate > 0) {
    // A mis-shifted door file can give 1 bps; no real line is slower than the slowest modem.
    const std::int32_t baud = std::max(info.baudRate, kSlowestLine);
    char_delay = static_cast<std::uint16_t>(1200.0 / (baud / 8.0));
  }

  if (port)
    return std::make_unique<PortRemoteLine>(std::move(port), std::move(modem), std::move(wired));
  return std::make_unique<FossilRemoteLine>(port_index, std::move(wired));
}

}  // namespace polldor::terminal
