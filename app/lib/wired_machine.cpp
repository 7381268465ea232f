#include "app/lib/wired_machine.h"

#include <optional>
#include <string>
#include <utility>

#include "comm/uart_driver.h"
#include "platform/base/console_output.h"
#include "platform/base/hot.h"
#include "platform/line/line_backend.h"
#include "platform/line/type_ahead.h"
#include "platform/pc/pc.h"
#include "platform/screen/key_words.h"

namespace polldor::app {

namespace {

class WiredMachine final : public terminal::WiredPort {
 public:
  WiredMachine(std::uint8_t port, bool modem_wires) : port_(port), modem_wires_(modem_wires) {}
  ~WiredMachine() override { platform::pc::Machine::Instance().Reset(); }
  WiredMachine(const WiredMachine&) = delete;
  WiredMachine& operator=(const WiredMachine&) = delete;

  std::uint8_t Port() const override { return port_; }
  bool HasModemWires() const override { return modem_wires_; }
  void Flush() override { platform::pc::Machine::Instance().FlushOutput(); }
  POLLDOR_HOT int WaitFd() const override { return platform::pc::Machine::Instance().WakeFd(); }
  void ClearWake() override { platform::pc::Machine::Instance().ClearWake(); }
  POLLDOR_HOT int ClaimLines(int* fds, std::size_t max) override {
    return platform::pc::Machine::Instance().ClaimLines(fds, max);
  }
  POLLDOR_HOT bool ServeLines(const int* ready, std::size_t count) override {
    return platform::pc::Machine::Instance().ServeLines(ready, count);
  }

 private:
  std::uint8_t port_;
  bool modem_wires_;
};

// The door waits for a listener's or a pseudo-terminal's caller: the sysop sees where, and
// Escape, Ctrl-C or the hang-up key give up.
platform::CallerWait SysopWait(platform::Keyboard* sysop_keys) {
  platform::CallerWait waiting;
  waiting.tell = [sysop_keys](const std::string& where) {
    platform::ConsoleWriteLine("\xFE Waiting for a caller on " + where +
                               (sysop_keys ? " (Esc gives up)" : ""));
    platform::StdOut().Present();
  };
  if (sysop_keys) {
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
  return waiting;
}

}  // namespace

std::unique_ptr<terminal::WiredPort> WireMachine(const PortWiring& wiring,
                                                 const WiringRequest& request) {
  std::uint8_t port = request.portIndex;
  if (port >= comm::kComPorts) {
    // Taken modulo 8 the index would drive another port's line: on a multi-node board,
    // another node's caller. A connection handed over stands in for whatever port is named.
    if (wiring.handover.empty()) {
      platform::ConsoleWriteLine("\xFE No line for the door file's port " +
                                 std::to_string(static_cast<std::uint8_t>(port + 1)) +
                                 " (COM1 to COM8)");
      return nullptr;
    }
    port = static_cast<std::uint8_t>(port % comm::kComPorts);
  }

  auto& machine = platform::pc::Machine::Instance();
  machine.Reset();
  std::string error;
  std::unique_ptr<platform::LineBackend> opened = platform::OpenLineBackend(
      wiring.BackendFor(port), wiring.telnet, &error, SysopWait(request.sysopKeys));
  if (!opened) platform::ConsoleWriteLine(error);
  // Before the character-set question, whose answer must not go with it.
  if (opened) platform::DiscardTypeAhead(*opened);
  // The character-set stage goes in before the door's first byte: the automatic choice asks
  // the caller's terminal now.
  platform::LineCharset charset = platform::LineCharset::kCp437;
  std::shared_ptr<platform::LineBackend> backend =
      platform::WithCharset(std::move(opened), wiring.charset, &charset);
  if (backend && wiring.charset == platform::LineCharset::kAuto) {
    platform::ConsoleWriteLine(charset == platform::LineCharset::kUtf8
                                   ? "\xFE Caller's terminal speaks UTF-8"
                                   : "\xFE Caller's terminal takes code page 437");
  }
  machine.SetFossilResident(wiring.fossilResident);
  const bool modem_wires = backend && backend->Get(platform::ModemLine::kCts).has_value();
  if (backend) {
    if (request.useFossil && wiring.fossilResident) {
      machine.AttachFossil(port, backend);
    } else {
      const std::uint16_t base = comm::SettlePortBase(port);
      machine.AttachUart(base, comm::PortIrq[port], wiring.ports[port].uart, backend);
      // A caller held back by the line itself still stops and resumes the door's output.
      if (request.xonXoff) machine.PassFlowCharacters(base, true);
    }
  }
  // From here on the machine comes down with the wired port, on every path.
  auto wired = std::make_unique<WiredMachine>(port, modem_wires);
  machine.Start();
  return wired;
}

}  // namespace polldor::app
