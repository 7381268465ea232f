// The emulated line's hot paths in nanoseconds (Google Benchmark): a port access, a byte
// written to the transmit holding register through to the back end, an interrupt through the
// controllers to its handler, the whole driver's queueing of a text (its handler sending the
// bytes one THR-empty at a time), and a received byte through the machine thread to GetChar.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "comm/com_port.h"
#include "comm/uart_driver.h"
#include "platform/line/line_backend.h"
#include "platform/line/socket_backend.h"
#include "platform/pc/pc.h"

namespace {

using polldor::comm::ComPort;
using polldor::platform::LineBackend;
using polldor::platform::LineControl;
using polldor::platform::ModemLine;
namespace pc = polldor::platform::pc;

// A caller on a socket-like line that counts what it is sent (gathered until flushed, as the stream
// back ends do) and hands out one byte each time it is fed one.
class BenchBackend final : public LineBackend {
 public:
  BenchBackend() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~BenchBackend() override { ::close(fd_); }
  void Feed(std::uint8_t byte) {
    {
      std::lock_guard lock(mu_);
      byte_ = byte;
      has_ = true;
    }
    std::uint64_t one = 1;
    if (::write(fd_, &one, sizeof one) < 0) std::abort();
  }
  std::size_t sent() const { return sent_.load(); }

  int PollFd() const override { return fd_; }
  long Read(std::uint8_t* buffer, std::size_t size) override {
    std::uint64_t count;
    (void)::read(fd_, &count, sizeof count);
    std::lock_guard lock(mu_);
    if (!has_ || size == 0) return 0;
    has_ = false;
    buffer[0] = byte_;
    return 1;
  }
  void Write(const std::uint8_t*, std::size_t size) override { pending_ += size; }
  void Flush() override { sent_ += pending_.exchange(0); }
  bool HasPendingOutput() const override { return pending_.load() != 0; }
  std::optional<bool> Get(ModemLine line) override {
    if (line == ModemLine::kDcd) return true;
    return std::nullopt;
  }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  bool SetParams(const LineControl&) override { return true; }
  std::optional<LineControl> GetParams() override { return LineControl{115200, 0, 8, 1}; }
  bool Connected() const override { return true; }
  // Like a socket: what is there comes at once, so the FIFO's time-out need not wait.
  bool Paced() const override { return false; }
  std::string Describe() const override { return "bench"; }

 private:
  int fd_;
  std::mutex mu_;
  std::uint8_t byte_ = 0;
  bool has_ = false;
  std::atomic<std::size_t> pending_{0};
  std::atomic<std::size_t> sent_{0};
};

constexpr std::uint16_t kBase = 0x3F8;
constexpr std::uint16_t kScratch = kBase + 7;
constexpr std::uint16_t kThr = kBase;

std::shared_ptr<BenchBackend> AttachCom1() {
  pc::Machine& m = pc::Machine::Instance();
  m.Reset();
  auto line = std::make_shared<BenchBackend>();
  m.AttachUart(kBase, 4, pc::UartModel::k16550A, line);
  return line;
}

// COM1 opened as the door opens it: 1024-byte rings, the FIFO at trigger 14, the machine
// thread running.
std::unique_ptr<ComPort> OpenDoorPort() {
  auto port = ComPort::InitAsIs(0, 1024, 1024);
  if (port) polldor::comm::SetFifo(kBase, true, 14);
  pc::Machine::Instance().Start();
  return port;
}

void Close(std::unique_ptr<ComPort>& port) {
  port.reset();
  pc::Machine::Instance().Reset();
}

// One IN from a UART register, with interrupts enabled (the CPU may take an interrupt
// after it) or inside a section that disabled them (as the driver's are).
void BM_PortRead(benchmark::State& state) {
  AttachCom1();
  const bool disabled = state.range(0) != 0;
  if (disabled) pc::DisableInterrupts();
  for (auto _ : state)
    benchmark::DoNotOptimize(pc::In(kScratch));
  if (disabled) pc::EnableInterrupts();
  pc::Machine::Instance().Reset();
}
BENCHMARK(BM_PortRead)->ArgName("interrupts_off")->Arg(0)->Arg(1);

void BM_PortWrite(benchmark::State& state) {
  AttachCom1();
  pc::InterruptsOff off;
  std::uint8_t v = 0;
  for (auto _ : state)
    pc::Out(kScratch, ++v);
  pc::Machine::Instance().Reset();
}
BENCHMARK(BM_PortWrite);

// A byte written to THR until it is in the back end's hands.
void BM_ThrWriteToBackEnd(benchmark::State& state) {
  auto line = AttachCom1();
  for (auto _ : state) {
    pc::InterruptsOff off;
    pc::Out(kThr, 'x');
  }
  pc::Machine::Instance().FlushOutput();
  if (line->sent() < static_cast<std::size_t>(state.iterations())) state.SkipWithError("lost");
  state.SetBytesProcessed(state.iterations());
  pc::Machine::Instance().Reset();
}
BENCHMARK(BM_ThrWriteToBackEnd);

// A THR-empty interrupt raised in a section with interrupts disabled, taken when they are
// enabled again: through the controllers to a handler that reads IIR until nothing is
// pending and sends the end of interrupt.
void DispatchHandler() {
  while ((pc::In(kBase + 2) & 0x01) == 0) {
  }
  pc::Out(0x20, 0x20);
}

void BM_InterruptDispatch(benchmark::State& state) {
  AttachCom1();
  pc::SetIntVec(0x0C, DispatchHandler);
  pc::Out(kBase + 4, 0x0B);  // DTR, RTS, OUT2
  pc::Out(0x21, 0xA8);       // IRQ 4 unmasked
  for (auto _ : state) {
    pc::InterruptsOff off;
    pc::Out(kBase + 1, 0x0D);
    pc::Out(kBase + 1, 0x0F);
  }
  pc::Machine::Instance().Reset();
}
BENCHMARK(BM_InterruptDispatch);

// A text through the driver (queued, sent by the interrupt handler) to the back end, as
// the door sends a line: 255 characters, the most it takes at once, and a short one, where
// what a text costs beyond its bytes shows.
void BM_DriverTextToBackEnd(benchmark::State& state) {
  auto line = AttachCom1();
  auto port = OpenDoorPort();
  if (!port) {
    state.SkipWithError("no port");
    return;
  }
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    port->PutStringTimed(text, polldor::comm::kTenSeconds);
    if (port->OutUsed() != 0) pc::Machine::Instance().FlushOutput();
  }
  pc::Machine::Instance().FlushOutput();
  if (line->sent() < static_cast<std::size_t>(state.iterations()) * text.size()) {
    state.SkipWithError("lost");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  Close(port);
}
BENCHMARK(BM_DriverTextToBackEnd)->Arg(255)->Arg(81)->Arg(16);

// What a text costs beyond its bytes: a one-character text through the driver to the back
// end, and the looks the terminal takes between two display lines (a key waiting, the
// carrier, a line error), each a section with interrupts disabled that reaches no port.
void BM_DriverTextOverhead(benchmark::State& state) {
  auto line = AttachCom1();
  auto port = OpenDoorPort();
  if (!port) {
    state.SkipWithError("no port");
    return;
  }
  for (auto _ : state)
    port->PutStringTimed("x", polldor::comm::kTenSeconds);
  pc::Machine::Instance().FlushOutput();
  if (line->sent() < static_cast<std::size_t>(state.iterations())) state.SkipWithError("lost");
  Close(port);
}
BENCHMARK(BM_DriverTextOverhead);

void BM_KeyAndCarrierLook(benchmark::State& state) {
  auto line = AttachCom1();
  auto port = OpenDoorPort();
  if (!port) {
    state.SkipWithError("no port");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(port->CharReady());
    benchmark::DoNotOptimize(port->CarrierDetect());
    benchmark::DoNotOptimize(port->CheckLineError());
  }
  Close(port);
}
BENCHMARK(BM_KeyAndCarrierLook);

// A display line as the door's terminal sends it on the port: the text and its line-error
// check, then a key, its line-error check and the carrier before the next one.
void BM_DisplayLineOnThePort(benchmark::State& state) {
  auto line = AttachCom1();
  auto port = OpenDoorPort();
  if (!port) {
    state.SkipWithError("no port");
    return;
  }
  const std::string text(79, 'x');
  const std::string shown = text + "\r\n";
  for (auto _ : state) {
    port->PutStringTimed(shown, polldor::comm::kTenSeconds);
    benchmark::DoNotOptimize(port->CheckLineError());
    std::uint8_t c = 0;
    port->GetChar(c);
    benchmark::DoNotOptimize(port->CheckLineError());
    benchmark::DoNotOptimize(port->CarrierDetect());
    if (port->OutUsed() != 0) pc::Machine::Instance().FlushOutput();
  }
  pc::Machine::Instance().FlushOutput();
  if (line->sent() < static_cast<std::size_t>(state.iterations()) * shown.size()) {
    state.SkipWithError("lost");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(shown.size()));
  Close(port);
}
BENCHMARK(BM_DisplayLineOnThePort);

// A display line handed to a socket line as the UART hands it over, batched and sent as the
// batches fill; a thread on the far end takes what comes.
void BM_SocketLineWrite(benchmark::State& state) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  std::string error;
  auto line = polldor::platform::SocketBackend::Adopt(sv[0], false, &error);
  if (!line) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::thread reader([fd = sv[1]] {
    char buffer[65536];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  });
  const std::string text(81, 'x');
  for (auto _ : state)
    line->Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  line->Flush();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  line.reset();
  reader.join();
  ::close(sv[1]);
}
BENCHMARK(BM_SocketLineWrite);

// A byte the caller sends until GetChar takes it: the machine thread reads the back end,
// feeds the UART and takes its interrupt, the handler stores the byte, the foreground wakes.
void BM_ReceivedByteToGetChar(benchmark::State& state) {
  auto line = AttachCom1();
  auto port = OpenDoorPort();
  if (!port) {
    state.SkipWithError("no port");
    return;
  }
  pc::Machine& m = pc::Machine::Instance();
  std::uint8_t next = 0;
  for (auto _ : state) {
    line->Feed(++next);
    std::uint8_t c = 0;
    for (;;) {
      if (port->CharReady()) {
        port->GetChar(c);
        break;
      }
      pollfd p{m.WakeFd(), POLLIN, 0};
      ::poll(&p, 1, 100);
      m.ClearWake();
    }
    if (c != next) {
      state.SkipWithError("wrong byte");
      break;
    }
  }
  Close(port);
}
BENCHMARK(BM_ReceivedByteToGetChar)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
