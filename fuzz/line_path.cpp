// A caller's bytes through the whole line path: a socket (telnet or not), the back end, the
// emulated UART, its interrupt handler and the driver's ring, to GetChar, with the door's
// flow control. The caller hangs up at any point. Every data byte that was sent before the
// hang-up must arrive, in order, nothing else may (the flow characters are taken by the
// driver when software flow is on, telnet commands by the codec), and the hang-up must
// surface as the carrier's loss.
//
// Input: byte 0 picks the set-up (bit 0 telnet, bit 1 software flow), bytes 1 and 2 where
// the caller hangs up (beyond the end: after the last byte); the rest is what the caller
// sends.
//
// Run with -detect_leaks=0 (fuzz/line_path.options): the emulated machine's thread allocates
// across inputs, so libFuzzer's leak check would scan the whole heap after every input and
// take three quarters of the time.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "comm/com_port.h"
#include "comm/door_port_settings.h"
#include "comm/uart_driver.h"
#include "platform/line/socket_backend.h"
#include "platform/line/telnet_codec.h"
#include "platform/pc/pc.h"

namespace pc = polldor::platform::pc;
using polldor::comm::ComPort;

namespace {

constexpr std::uint16_t kBase = 0x3F8;

// What the door should read of `sent`: the codec's data, less the flow characters.
std::string Expected(const std::string& sent, bool telnet, bool sw_flow) {
  std::string data;
  if (telnet) {
    polldor::platform::TelnetCodec codec;
    std::string reply;
    codec.Receive(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size(), data, reply);
  } else {
    data = sent;
  }
  if (!sw_flow) return data;
  std::string kept;
  for (char c : data) {
    const auto low = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) & 0x7F);
    if (low != 0x11 && low != 0x13) kept.push_back(c);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool telnet = (data[0] & 1) != 0;
  const bool sw_flow = (data[0] & 2) != 0;
  const std::size_t cut = static_cast<std::size_t>(data[1] | (data[2] << 8));
  std::string sent(reinterpret_cast<const char*>(data + 3), size - 3);
  if (cut < sent.size()) sent.resize(cut);

  static const bool started = [] {
    pc::Machine::Instance().Start();
    return true;
  }();
  (void)started;

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  std::string error;
  std::shared_ptr<polldor::platform::LineBackend> line =
      polldor::platform::SocketBackend::Adopt(sv[1], telnet, &error);
  if (!line) std::abort();
  pc::Machine& machine = pc::Machine::Instance();
  machine.AttachUart(kBase, 4, pc::UartModel::k16550A, line);
  if (sw_flow) machine.PassFlowCharacters(kBase, true);
  std::unique_ptr<ComPort> port =
      ComPort::InitAsIs(0, polldor::comm::kDoorBufferSize, polldor::comm::kDoorBufferSize);
  if (!port) std::abort();
  polldor::comm::SetFifo(kBase, true, 14);
  if (sw_flow) {
    port->SetSoftwareFlow(polldor::comm::kDoorFlowStopAt, polldor::comm::kDoorFlowResumeBelow);
  }
  // A socket has no RTS wire: the line itself holds the caller back while RTS is down.
  port->SetHardwareFlow(polldor::comm::kDoorFlowStopAt, polldor::comm::kDoorFlowResumeBelow,
                        polldor::comm::kFlowRxRts);

  // The caller sends, then hangs up; the door's end reads what the socket holds.
  if (!sent.empty() &&
      ::write(sv[0], sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) {
    std::abort();
  }
  ::close(sv[0]);

  std::string got;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    std::uint8_t c = 0;
    port->GetChar(c);
    if (polldor::comm::PortStatus % polldor::comm::kReported != polldor::comm::kStatusBufferEmpty) {
      got.push_back(static_cast<char>(c));
      continue;
    }
    if (!port->CarrierDetect() && !port->CharReady()) break;
    if (std::chrono::steady_clock::now() > give_up) std::abort();  // the hang-up never came
    machine.WaitForInterrupt(1);
  }
  if (got != Expected(sent, telnet, sw_flow)) {
    const std::string want = Expected(sent, telnet, sw_flow);
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
      ++at;
    std::fprintf(stderr, "line path: %zu bytes read, %zu sent; they differ at %zu\n", got.size(),
                 want.size(), at);
    std::abort();
  }

  port.reset();
  machine.AttachUart(kBase, 4, pc::UartModel::kNone, nullptr);
  line.reset();
  return 0;
}
