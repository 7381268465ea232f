#include "platform/pc/uart_ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/pc/fake_line.h"

namespace polldor::platform::pc {
namespace {

using testing::FakeLine;

class CountingWiring final : public UartWiring {
 public:
  void SetIrqLine(bool) override { ++line_calls; }
  void OutputWritten() override { ++outputs; }
  void ReceiverRoom() override {}
  void RtsRaised() override {}
  int line_calls = 0;
  int outputs = 0;
};

// One access of a run: 'e' writes IER, 't' THR, 'i' reads IIR, 'l' LSR.
struct Access {
  char what;
  std::uint8_t value;
};

// A UART as a test sets it up before a run, with its output sampled as the machine does.
struct RunStart {
  const char* name;
  UartModel model;
  std::uint8_t mcr;
  std::uint8_t ier;
  std::string received;     // bytes in the receiver
  bool cts_change = false;  // a modem status change pending
  bool read_iir = false;    // the THRE raised by enabling it already read away
};

struct Side {
  explicit Side(const RunStart& s) : uart(s.model, line, wiring) {
    uart.SampleIrqOutput(true);
    if (s.model == UartModel::k16550A) uart.Write(kUartIir, 0xC1);  // FIFO, trigger 14
    uart.Write(kUartMcr, s.mcr);
    uart.Write(kUartIer, s.ier);
    for (char c : s.received)
      uart.Receive(static_cast<std::uint8_t>(c));
    if (s.cts_change) {
      line->SetLine(ModemLine::kCts, false);
      uart.RefreshModemLines();
    }
    if (s.read_iir) (void)uart.Read(kUartIir);
    (void)uart.TakeRise();
  }
  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  CountingWiring wiring;
  Uart uart;
};

// What the driver and the machine can see of a UART after a run.
std::vector<int> Observe(Side& side) {
  Uart& u = side.uart;
  std::vector<int> seen{u.irq_line(), u.TakeRise(), u.Read(kUartIer), side.wiring.line_calls};
  u.HandOverOutput();
  seen.push_back(side.wiring.outputs);
  side.line->Flush();
  for (char c : side.line->Sent())
    seen.push_back(static_cast<std::uint8_t>(c));
  // What is still pending, in the order a handler takes it.
  for (int i = 0; i < 4; ++i) {
    seen.push_back(u.Read(kUartIir));
    seen.push_back(u.Read(kUartLsr));
    if ((seen.back() & kLsrDataReady) != 0) seen.push_back(u.Read(kUartData));
    (void)u.Read(kUartMsr);
  }
  seen.push_back(u.irq_line());
  return seen;
}

// The same run through the UART's own register functions and through the run's copy of
// its state must answer every access the same and leave the UART the same.
// `gathered`: bytes written to THR before the run, not yet handed to the back end.
void ExpectSameRun(const RunStart& setup, const std::vector<Access>& run,
                   std::size_t gathered = 0) {
  Side plain(setup);
  Side held(setup);
  for (std::size_t i = 0; i < gathered; ++i) {
    plain.uart.Write(kUartData, static_cast<std::uint8_t>(i));
    held.uart.Write(kUartData, static_cast<std::uint8_t>(i));
  }
  const auto thr_writes = static_cast<std::size_t>(
      std::count_if(run.begin(), run.end(), [](const Access& a) { return a.what == 't'; }));
  ASSERT_TRUE(EmulatedUartPorts::Fits(held.uart, thr_writes)) << setup.name;
  std::vector<int> plain_answers, held_answers;
  for (const Access& a : run) {
    if (a.what == 'e') plain.uart.Write(kUartIer, a.value);
    if (a.what == 't') plain.uart.Write(kUartData, a.value);
    if (a.what == 'i') plain_answers.push_back(plain.uart.Read(kUartIir));
    if (a.what == 'l') plain_answers.push_back(plain.uart.Read(kUartLsr));
  }
  {
    EmulatedUartPorts ports(held.uart);
    for (const Access& a : run) {
      if (a.what == 'e') ports.Ier(a.value);
      if (a.what == 't') ports.Thr(a.value);
      if (a.what == 'i') held_answers.push_back(ports.Iir());
      if (a.what == 'l') held_answers.push_back(ports.Lsr());
    }
  }
  EXPECT_EQ(plain_answers, held_answers) << setup.name;
  EXPECT_EQ(Observe(plain), Observe(held)) << setup.name;
}

const RunStart kSetups[] = {
    {"16550A, all enabled", UartModel::k16550A, kMcrDtr | kMcrRts | kMcrOut2, 0x0F, ""},
    {"16550A, THRE read away", UartModel::k16550A, kMcrOut2, 0x0F, "", false, true},
    {"16550A, transmitter off", UartModel::k16550A, kMcrOut2, 0x0D, ""},
    {"16550A, no OUT2", UartModel::k16550A, kMcrDtr, 0x0F, ""},
    {"16550A, data below trigger", UartModel::k16550A, kMcrOut2, 0x0D, "ab"},
    {"16550A, data at trigger", UartModel::k16550A, kMcrOut2, 0x0D, "abcdefghijklmn"},
    {"16450, a byte received", UartModel::k16450, kMcrOut2, 0x0D, "a"},
    {"16450, modem status", UartModel::k16450, kMcrOut2, 0x0F, "", true},
    {"8250B, modem status masked", UartModel::k8250B, kMcrOut2, 0x07, "", true},
    {"16550, interrupts off", UartModel::k16550, kMcrOut2, 0x00, "x"},
};

TEST(EmulatedUartPortsTest, DriverRunsAnswerAsTheUart) {
  // The handler's run: IER with THRE, LSR, THR, IIR, LSR for each byte, then THRE off.
  std::vector<Access> run;
  for (int i = 0; i < 40; ++i) {
    run.insert(run.end(),
               {{'e', 0x0F}, {'l', 0}, {'t', std::uint8_t('a' + i % 26)}, {'i', 0}, {'l', 0}});
  }
  run.insert(run.end(), {{'e', 0x0D}, {'i', 0}});
  for (const RunStart& s : kSetups)
    ExpectSameRun(s, run);
}

TEST(EmulatedUartPortsTest, ShortRunsAnswerAsTheUart) {
  // A THR write while THRE is pending (a fresh edge), IER turned off and on, IIR alone.
  const std::vector<std::vector<Access>> runs = {
      {{'t', 'a'}},
      {{'t', 'a'}, {'t', 'b'}},
      {{'e', 0x00}, {'e', 0x0F}},
      {{'e', 0x0D}, {'t', 'a'}, {'e', 0x0F}, {'i', 0}},
      {{'i', 0}, {'i', 0}},
      // THRE read away first: the next byte raises the output, later ones keep it as it is.
      {{'i', 0}, {'t', 'a'}, {'i', 0}, {'t', 'b'}, {'i', 0}, {'t', 'c'}},
  };
  for (const RunStart& s : kSetups) {
    for (const auto& run : runs)
      ExpectSameRun(s, run);
  }
}

TEST(EmulatedUartPortsTest, AnyAccessesAnswerAsTheUart) {
  std::mt19937 random(13);
  const std::uint8_t iers[] = {0x00, 0x02, 0x05, 0x0D, 0x0F, 0x1F, 0x08};
  for (const RunStart& s : kSetups) {
    for (int round = 0; round < 20; ++round) {
      std::vector<Access> run;
      for (int i = 0; i < 60; ++i) {
        const char what = "etil"[random() % 4];
        const std::uint8_t value =
            what == 'e' ? iers[random() % std::size(iers)] : static_cast<std::uint8_t>(random());
        run.push_back({what, value});
      }
      ExpectSameRun(s, run);
    }
  }
}

TEST(EmulatedUartPortsTest, AStretchTakenAtOnceAnswersAsByteByByte) {
  // The handler's rounds for a stretch, once through the UART's own functions and once with
  // the rest of the stretch handed to SendAlike after each round: what the handler reads,
  // the bytes sent and the UART left behind are the same.
  const std::string stretch = "Stretch of bytes sent in one interrupt";
  for (const RunStart& s : kSetups) {
    Side plain(s);
    Side held(s);
    const auto round = [](auto&& ier, auto&& lsr, auto&& thr, auto&& iir, std::uint8_t byte,
                          std::vector<int>& seen) {
      ier(0x0F);
      seen.push_back(lsr());
      thr(byte);
      const std::uint8_t id = iir();
      seen.push_back(id);
      if ((id & 0x0F) != kIirThrEmpty) return false;
      seen.push_back(lsr());
      return true;
    };
    std::vector<int> plain_seen, held_seen;
    Uart& u = plain.uart;
    for (char c : stretch) {
      if (!round([&](std::uint8_t v) { u.Write(kUartIer, v); }, [&] { return u.Read(kUartLsr); },
                 [&](std::uint8_t v) { u.Write(kUartData, v); }, [&] { return u.Read(kUartIir); },
                 static_cast<std::uint8_t>(c), plain_seen)) {
        break;
      }
    }
    std::size_t alike = 0;
    {
      EmulatedUartPorts ports(held.uart);
      const auto* next = reinterpret_cast<const std::uint8_t*>(stretch.data());
      const auto* const end = next + stretch.size();
      while (next != end) {
        if (!round([&](std::uint8_t v) { ports.Ier(v); }, [&] { return ports.Lsr(); },
                   [&](std::uint8_t v) { ports.Thr(v); }, [&] { return ports.Iir(); }, *next++,
                   held_seen)) {
          break;
        }
        const auto* const after = ports.SendAlike(next, end);
        // The rounds it stood for, each as the last one went.
        for (; next != after; ++next) {
          held_seen.insert(held_seen.end(), held_seen.end() - 3, held_seen.end());
          ++alike;
        }
      }
    }
    EXPECT_EQ(plain_seen, held_seen) << s.name;
    EXPECT_EQ(Observe(plain), Observe(held)) << s.name;
    // A transmitter whose interrupt is on and reaches the controller settles.
    if (std::string(s.name) == "16550A, all enabled") {
      EXPECT_GT(alike, 0u);
    }
  }
}

TEST(EmulatedUartPortsTest, ARunThatWouldOverfillTheGatherFindsItHandedOver) {
  // The UART's own functions hand the gathered bytes over in the middle of the run, the run
  // before it starts: the caller gets the same bytes.
  std::vector<Access> run;
  for (int i = 0; i < 1000; ++i) {
    run.insert(run.end(), {{'t', static_cast<std::uint8_t>(i * 7)}, {'i', 0}, {'l', 0}});
  }
  ExpectSameRun(kSetups[0], run, 3500);
  ExpectSameRun(kSetups[0], run, 3096);  // exactly full at the run's end
}

TEST(EmulatedUartPortsTest, OnlyAPlainTransmitterFits) {
  const RunStart s = kSetups[0];
  Side dlab(s);
  dlab.uart.Write(kUartLcr, 0x83);
  Side loop(s);
  loop.uart.Write(kUartMcr, kMcrLoop | kMcrOut2);
  Side error(s);
  error.uart.InjectLineStatus(kLsrOverrun);
  Side shared(s);
  shared.uart.SampleIrqOutput(false);
  CountingWiring wiring;
  Uart unattached(UartModel::k16550A, nullptr, wiring);
  unattached.SampleIrqOutput(true);
  for (Uart* u : {&dlab.uart, &loop.uart, &error.uart, &shared.uart, &unattached}) {
    EXPECT_FALSE(EmulatedUartPorts::Fits(*u, 1));
  }
  Side plain(s);
  EXPECT_TRUE(EmulatedUartPorts::Fits(plain.uart, 4096));
  EXPECT_FALSE(EmulatedUartPorts::Fits(plain.uart, 4097));  // more than the gather holds
}

// A device on the bus that is not a UART.
class OtherDevice final : public PortDevice {
 public:
  std::uint8_t Read(std::uint16_t) override { return 0; }
  void Write(std::uint16_t, std::uint8_t) override {}
  static std::uint8_t BusRead(void*, std::uint16_t) { return 0; }
  static void BusWrite(void*, std::uint16_t, std::uint8_t) {}
};

TEST(EmulatedUartPortsTest, UartAtFindsTheUartThatAnswersEveryPort) {
  auto line = std::make_shared<FakeLine>();
  CountingWiring wiring;
  Uart com1(UartModel::k16550A, line, wiring);
  Uart com2(UartModel::k16550A, line, wiring);
  OtherDevice other;
  const auto map_uart = [](PortBus& bus, Uart& u, std::uint16_t base) {
    for (std::uint16_t off = 0; off < kUartPortCount; ++off) {
      bus.Map(static_cast<std::uint16_t>(base + off), u.BusRegister(off));
    }
  };
  PortBus bus;
  map_uart(bus, com1, 0x3F8);
  EXPECT_EQ(Uart::At(bus, 0x3F8), &com1);
  EXPECT_EQ(Uart::At(bus, 0x2F8), nullptr);  // nothing there
  EXPECT_EQ(Uart::At(bus, 0x3F9), nullptr);  // not at its base

  // A port taken by another device first, or by another UART's register.
  PortBus taken;
  taken.Map(0x3FD, PortRegister{&other, OtherDevice::BusRead, OtherDevice::BusWrite, 0});
  map_uart(taken, com1, 0x3F8);
  EXPECT_EQ(Uart::At(taken, 0x3F8), nullptr);
  PortBus mixed;
  mixed.Map(0x3F9, com2.BusRegister(kUartIer));
  map_uart(mixed, com1, 0x3F8);
  EXPECT_EQ(Uart::At(mixed, 0x3F8), nullptr);
}

}  // namespace
}  // namespace polldor::platform::pc
