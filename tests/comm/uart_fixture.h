#pragma once
// A clean emulated PC for each test: no devices, the driver's tables and globals at their
// start-up values, and the program's clock back to the system's.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "comm/com_port.h"
#include "comm/port_status.h"
#include "comm/uart_driver.h"
#include "platform/base/clock.h"
#include "platform/pc/pc.h"
#include "tests/comm/fake_caller.h"
#include "tests/support/wait_until.h"

namespace polldor::comm::testing {

inline platform::pc::Machine& TheMachine() {
  return platform::pc::Machine::Instance();
}

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheMachine().Reset();
    ResetPortTables();
    PortStatus = 0;
  }
  void TearDown() override {
    CloseAllPorts();
    TheMachine().Reset();
    platform::SetClock(nullptr);
  }

  // A UART of `model` at the port's address with a fake caller behind it.
  std::shared_ptr<FakeCaller> Attach(
      std::uint8_t port = 0, platform::pc::UartModel model = platform::pc::UartModel::k16550A) {
    auto caller = std::make_shared<FakeCaller>();
    TheMachine().AttachUart(PortBase[port], PortIrq[port], model, caller);
    return caller;
  }

  // COM1 opened as the door opens it, the machine thread running.
  std::unique_ptr<ComPort> OpenStarted(std::uint16_t in_size = 1024,
                                       std::uint16_t out_size = 1024) {
    auto port = ComPort::InitAsIs(0, in_size, out_size);
    TheMachine().Start();
    return port;
  }

  platform::pc::UartTestHooks& Hooks(std::uint8_t port = 0) {
    return *TheMachine().UartHooks(PortBase[port]);
  }
};

// Reads or changes what the interrupt handler shares, as the foreground must: with
// interrupts disabled.
template <typename F>
auto Locked(F f) {
  platform::pc::InterruptsOff off;
  return f();
}

using polldor::test::WaitUntil;

}  // namespace polldor::comm::testing
