#include <gtest/gtest.h>

#include <string>

#include "comm/door_port_settings.h"
#include "comm/uart_registers.h"
#include "tests/comm/uart_fixture.h"

namespace polldor::comm::testing {
namespace {

TEST_F(UartTest, FlowThresholdsMustFitTheInputBuffer) {
  Attach();
  auto port = OpenStarted(1024, 1024);
  struct {
    std::uint16_t stop, resume, status;
  } const cases[] = {
      {1800, 200, 18901},  // the figures that do not fit a 1024-byte buffer
      {200, 1800, 18901},  // resume above stop
      {9, 9, 18901},      {1025, 200, 18901}, {768, 256, 0}, {1024, 10, 0},
  };
  for (const auto& c : cases) {
    port->ClearSoftwareFlow();
    port->SetSoftwareFlow(c.stop, c.resume);
    EXPECT_EQ(PortStatus, c.status) << c.stop << "/" << c.resume;
    EXPECT_EQ(port->SoftwareFlowState(), c.status == 0 ? 1 : 0);
    port->ClearHardwareFlow();
    port->SetHardwareFlow(c.stop, c.resume, kFlowRxRts | kFlowTxCts);
    EXPECT_EQ(PortStatus, c.status) << c.stop << "/" << c.resume;
    EXPECT_EQ(port->HardwareFlowState(), c.status == 0 ? 1 : 0);
  }
  port->SetHardwareFlow(768, 256, 0);
  EXPECT_EQ(PortStatus, 18904);
}

TEST_F(UartTest, HardwareFlowOptionsPickTheLinesAndTheirLevels) {
  using platform::ModemLine;
  // Reception: the selected line drops to its stop level at the threshold and comes back to
  // its go level when the buffer is purged; the other line is left alone.
  struct {
    std::uint8_t options;
    bool dtr_paces;
    bool go_level;
  } const receive[] = {
      {kFlowRxDtr, true, true},
      {kFlowRxRts, false, true},
      {kFlowRxDtr | kFlowDtrLow, true, false},
      {kFlowRxRts | kFlowRtsLow, false, false},
  };
  for (const auto& c : receive) {
    SCOPED_TRACE(int(c.options));
    auto caller = Attach();
    auto port = OpenStarted(100, 100);
    ASSERT_NE(port, nullptr);
    port->SetHardwareFlow(20, 10, c.options);
    ASSERT_EQ(PortStatus, 0);
    caller->Feed(std::string(25, 'x'));
    ASSERT_TRUE(WaitUntil([&] { return port->InUsed() == 25; }));
    EXPECT_EQ(port->HardwareFlowState(), 3);
    EXPECT_EQ(c.dtr_paces ? caller->Dtr() : caller->Rts(), !c.go_level);
    EXPECT_TRUE(c.dtr_paces ? caller->Rts() : caller->Dtr());
    port->PurgeInput();
    EXPECT_EQ(port->HardwareFlowState(), 1);
    EXPECT_EQ(c.dtr_paces ? caller->Dtr() : caller->Rts(), c.go_level);
    EXPECT_TRUE(c.dtr_paces ? caller->Rts() : caller->Dtr());
    port.reset();
    TheMachine().Reset();
  }

  // Sending: held while any watched line is away from its go level, let go when it returns.
  struct {
    std::uint8_t options;
    bool cts, dsr;        // the lines while held
    bool cts_go, dsr_go;  // the lines that let the byte go
  } const send[] = {
      {kFlowTxCts, false, true, true, true},
      {kFlowTxCts | kFlowCtsLow, true, true, false, true},
      {kFlowTxDsr, true, false, true, true},
      {kFlowTxDsr | kFlowDsrLow, true, true, true, false},
      {kFlowTxCts | kFlowTxDsr, true, false, true, true},
  };
  for (const auto& c : send) {
    SCOPED_TRACE(int(c.options));
    auto caller = Attach();
    caller->SetLine(ModemLine::kCts, c.cts);
    caller->SetLine(ModemLine::kDsr, c.dsr);
    auto port = OpenStarted(100, 100);
    ASSERT_NE(port, nullptr);
    port->SetHardwareFlow(50, 20, c.options);
    ASSERT_EQ(PortStatus, 0);
    EXPECT_EQ(port->HardwareFlowState(), 2);
    port->PutChar('x');
    EXPECT_EQ(port->OutUsed(), 1);
    caller->SetLine(ModemLine::kCts, c.cts_go);
    caller->SetLine(ModemLine::kDsr, c.dsr_go);
    ASSERT_TRUE(WaitUntil([&] { return caller->Sent() == "x"; }));
    EXPECT_EQ(port->HardwareFlowState(), 1);
    port.reset();
    TheMachine().Reset();
  }
}

TEST_F(UartTest, FlowCharactersAreSwallowedOnlyWhileSoftwareFlowIsOn) {
  auto caller = Attach();
  auto port = OpenStarted();
  const std::string with_flow =
      "a\x13"
      "b\x11"
      "c\x93"
      "d\x91";
  caller->Feed(with_flow);
  ASSERT_TRUE(WaitUntil([&] { return port->InUsed() == with_flow.size(); }));
  port->PurgeInput();

  port->SetSoftwareFlow(768, 256);
  caller->Feed(with_flow);
  ASSERT_TRUE(WaitUntil([&] { return caller->Unsent() == 0 && port->InUsed() == 4; }));
  std::string got;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t c = 0;
    port->GetChar(c);
    got += static_cast<char>(c);
  }
  EXPECT_EQ(got, "abcd") << "XON and XOFF, also with bit 7 set, never reach GetChar";
}

TEST_F(UartTest, XoffHoldsSendingUntilXon) {
  auto caller = Attach();
  auto port = OpenStarted();
  port->SetSoftwareFlow(768, 256);
  caller->Feed("\x13");
  ASSERT_TRUE(WaitUntil([&] { return port->SoftwareFlowState() == 2; }));
  port->PutString("held");
  EXPECT_EQ(port->OutUsed(), 4);
  EXPECT_EQ(caller->Sent(), "");
  caller->Feed("\x11");
  ASSERT_TRUE(WaitUntil([&] { return caller->Sent() == "held"; }));
  EXPECT_EQ(port->SoftwareFlowState(), 1);

  // ResumeTransmit forgets an XOFF without waiting for the peer.
  caller->Feed("\x13");
  ASSERT_TRUE(WaitUntil([&] { return port->SoftwareFlowState() == 2; }));
  port->PutString("!");
  port->ResumeTransmit();
  EXPECT_EQ(caller->Sent(), "held!");
}

TEST_F(UartTest, PurgingInputReleasesAHeldPeer) {
  auto caller = Attach();
  auto port = OpenStarted(100, 100);
  port->SetSoftwareFlow(50, 20);
  port->SetHardwareFlow(50, 20, kFlowRxRts);
  caller->Feed(std::string(60, 'x'));
  ASSERT_TRUE(WaitUntil([&] { return port->SoftwareFlowState() == 3; }));
  EXPECT_EQ(port->HardwareFlowState(), 3);
  EXPECT_FALSE(caller->Rts());
  // This caller does not stop: the purge comes after the last of its bytes is in.
  ASSERT_TRUE(WaitUntil([&] { return port->InUsed() == 60; }));
  port->PurgeInput();
  EXPECT_EQ(port->InUsed(), 0);
  EXPECT_EQ(port->SoftwareFlowState(), 1);
  EXPECT_EQ(port->HardwareFlowState(), 1);
  EXPECT_TRUE(caller->Rts());
  EXPECT_EQ(caller->Sent(), "\x13\x11");
}

// A sender that pushes 20 KB as fast as the line takes it, reacting to a stop only after
// another 128 bytes, against the door's 1024-byte buffer and its thresholds.
class FastSender : public UartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FastSender, IsHeldBackWithoutLosingAByte) {
  const bool xon_xoff = GetParam();
  // No modem lines, like a socket: nothing but the line's own events wakes the machine.
  auto caller = Attach();
  caller->SetChunk(16);
  caller->SetLatency(128);
  if (xon_xoff) {
    caller->HonourXonXoff(true);
  } else {
    caller->HonourRts(true);
  }
  auto port = OpenStarted(kDoorBufferSize, kDoorBufferSize);
  if (xon_xoff) {
    port->SetSoftwareFlow(kDoorFlowStopAt, kDoorFlowResumeBelow);
  } else {
    port->SetHardwareFlow(kDoorFlowStopAt, kDoorFlowResumeBelow, kFlowRxRts | kFlowTxCts);
  }
  ASSERT_EQ(PortStatus, 0);

  std::string sent;
  for (int i = 0; i < 20000; ++i)
    sent += static_cast<char>('A' + i % 26);
  caller->Feed(sent);

  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got.size() < sent.size() && std::chrono::steady_clock::now() < until) {
    // A slow reader: let the buffer fill up, then take a part of it.
    if (port->InUsed() < kDoorFlowStopAt + 100 && caller->Unsent() > 0 &&
        caller->TimesStopped() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    for (int i = 0; i < 300 && port->CharReady(); ++i) {
      std::uint8_t c = 0;
      port->GetChar(c);
      ASSERT_EQ(PortStatus, 0) << "after " << got.size() << " bytes";
      got += static_cast<char>(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(got.size(), sent.size())
      << "unsent " << caller->Unsent() << ", state " << int(port->SoftwareFlowState()) << "/"
      << int(port->HardwareFlowState()) << ", buffered " << port->InUsed() << ", stops "
      << caller->TimesStopped();
  EXPECT_TRUE(got == sent) << "bytes lost or out of order";
  EXPECT_EQ(Locked([&] { return port->record()->inOverflow; }), 0);
  EXPECT_GE(caller->TimesStopped(), 1);
  if (xon_xoff) {
    EXPECT_NE(caller->Sent().find('\x13'), std::string::npos);
    EXPECT_EQ(caller->Sent().back(), '\x11') << "the peer is let go at the end";
  } else {
    EXPECT_TRUE(caller->Rts());
  }
}

INSTANTIATE_TEST_SUITE_P(Flow, FastSender, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "XonXoff" : "RtsCts"; });

}  // namespace
}  // namespace polldor::comm::testing
