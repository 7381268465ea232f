// Opening the caller's line for a remote call: the FOSSIL driver when it is wanted and
// answers, else the door's own port object, with the start-up messages of opening.

#include <algorithm>
#include <memory>
#include <string>

#include "comm/com_port.h"
#include "comm/door_port_settings.h"
#include "comm/fossil.h"
#include "comm/line_config.h"
#include "comm/modem.h"
#include "comm/port_status.h"
#include "comm/uart_driver.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"
#include "platform/line/line_backend.h"
#include "platform/pc/pc.h"
#include "platform/screen/key_words.h"
#include "platform/screen/keyboard.h"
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

void ReleaseMachine() {
  platform::pc::Machine::Instance().Reset();
}

std::string Status(std::uint16_t status) {
  return std::to_string(status);
}

}  // namespace

std::unique_ptr<RemoteLine> OpenRemoteLine(std::uint8_t port_index, bool& use_fossil, bool pace,
                                           const bbs::DoorInfo& info, const LineConfig* config,
                                           std::uint16_t& char_delay,
                                           platform::Keyboard* sysop_keys) {
  const comm::LineConfig defaults;
  const comm::LineConfig& lines = config != nullptr ? *config : defaults;
  if (port_index >= comm::kComPorts) {
    // Taken modulo 8 the index would drive another port's line: on a multi-node board,
    // another node's caller. A connection handed over stands in for whatever port is named.
    if (lines.handover.empty()) {
      platform::ConsoleWriteLine("\xFE No line for the door file's port " +
                                 std::to_string(static_cast<std::uint8_t>(port_index + 1)) +
                                 " (COM1 to COM8)");
      return nullptr;
    }
    port_index = static_cast<std::uint8_t>(port_index % comm::kComPorts);
  }

  // The emulated PC: the caller's endpoint behind the FOSSIL stand-in or the port's UART.
  auto& machine = platform::pc::Machine::Instance();
  machine.Reset();
  std::string error;
  // The door waits here for a listener's or a pseudo-terminal's caller: the sysop sees where.
  platform::CallerWait waiting;
  waiting.tell = [sysop_keys](const std::string& where) {
    platform::ConsoleWriteLine("\xFE Waiting for a caller on " + where +
                               (sysop_keys ? " (Esc gives up)" : ""));
    platform::StdOut().Present();
  };
  if (sysop_keys) {
    // Escape, Ctrl-C or the hang-up key: the sysop does not want to wait any longer.
    waiting.gaveUp = [sysop_keys] {
      while (std::optional<std::uint16_t> key = sysop_keys->ReadKeyWord()) {
        if (*key == platform::keys::kEscape || *key == platform::keys::kAltF2 ||
            (*key & 0xFF) == 3) {
          return true;
        }
      }
      return false;
    };
  }
  std::unique_ptr<platform::LineBackend> opened =
      platform::OpenLineBackend(lines.BackendFor(port_index), lines.telnet, &error, waiting);
  if (!opened) platform::ConsoleWriteLine(error);
  // The character-set stage goes in before the door's first byte: the automatic choice asks
  // the caller's terminal now.
  platform::LineCharset charset = platform::LineCharset::kCp437;
  std::shared_ptr<platform::LineBackend> backend =
      platform::WithCharset(std::move(opened), lines.charset, &charset);
  if (backend && lines.charset == platform::LineCharset::kAuto) {
    platform::ConsoleWriteLine(charset == platform::LineCharset::kUtf8
                                   ? "\xFE Caller's terminal speaks UTF-8"
                                   : "\xFE Caller's terminal takes code page 437");
  }
  machine.SetFossilResident(lines.fossilResident);
  // No modem wires: a socket, a pseudo-terminal or standard input and output.
  const bool wireless = backend && !backend->Get(platform::ModemLine::kCts).has_value();
  if (backend) {
    if (use_fossil && lines.fossilResident) {
      machine.AttachFossil(port_index, backend);
    } else {
      machine.AttachUart(comm::SettlePortBase(port_index), comm::PortIrq[port_index],
                         lines.ports[port_index].uart, backend);
    }
  }
  machine.Start();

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
      ReleaseMachine();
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
    modem.reset();
    port.reset();
    ReleaseMachine();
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
    // A caller held back by the line itself still stops and resumes the door's output.
    if (info.xonXoff) machine.PassFlowCharacters(base, true);
    port->PurgeInput();
  }

  if (pace && info.baudRate < kNoPacingFrom && info.baudRate > 0) {
    // A mis-shifted door file can give 1 bps; no real line is slower than the slowest modem.
    const std::int32_t baud = std::max(info.baudRate, kSlowestLine);
    char_delay = static_cast<std::uint16_t>(1200.0 / (baud / 8.0));
  }

  if (port)
    return std::make_unique<PortRemoteLine>(std::move(port), std::move(modem), &ReleaseMachine);
  return std::make_unique<FossilRemoteLine>(port_index, &ReleaseMachine);
}

}  // namespace polldor::terminal
