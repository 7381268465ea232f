/*
 * Checks that a port bus routes reads and writes of 16-bit ports to the register mapped there, and
 * that an unmapped port reads FFh and swallows writes. Each test maps registers of a small
 * recording device, then drives the bus and compares the replies and the device's log. Mapping
 * comes first, since a refused mapping shows only in its result.
 */
#include "platform/pc/port_bus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace polldor::platform::pc {
namespace {

// A device that answers with its own tag and the offset asked, and keeps what was written.
struct Device {
  explicit Device(std::uint8_t t = 0) : tag(t) {}

  std::uint8_t tag;
  std::vector<std::uint16_t> written;

  static std::uint8_t Read(void* self, std::uint16_t offset) {
    return static_cast<std::uint8_t>(static_cast<Device*>(self)->tag + offset);
  }
  static void Write(void* self, std::uint16_t offset, std::uint8_t value) {
    // Packs offset and value into one word, offset in the high byte: 5Ah written at offset 4 is
    // logged as 045Ah.
    static_cast<Device*>(self)->written.push_back(static_cast<std::uint16_t>(offset << 8 | value));
  }
  // The register holds a bare pointer to this device, so the device must stay in place while the
  // bus can reach it.
  PortRegister At(std::uint16_t offset) { return PortRegister{this, Read, Write, offset}; }
};

TEST(PortBusTest, EachPortReachesItsOwnRegisterAcrossThePortSpace) {
  auto bus = std::make_unique<PortBus>();
  Device a(0x10);
  Device b(0x40);
  // Ports at the edges of the space and of its pages, and two on one page.
  const struct {
    std::uint16_t port;
    Device* device;
    std::uint16_t offset;
  } mapped[] = {{0x0000, &a, 0}, {0x00FF, &a, 1}, {0x0100, &b, 2}, {0x03F8, &b, 3},
                {0x03FD, &a, 4}, {0x8000, &b, 5}, {0xFFFF, &a, 6}};
  for (const auto& m : mapped)
    ASSERT_TRUE(bus->Map(m.port, m.device->At(m.offset))) << m.port;
  for (const auto& m : mapped) {
    EXPECT_TRUE(bus->Mapped(m.port));
    // Tag plus offset names both device and register: port 03F8h must answer 40h + 3 = 43h.
    EXPECT_EQ(bus->In(m.port), m.device->tag + m.offset) << m.port;
    bus->Out(m.port, 0x5A);
  }
  EXPECT_EQ(a.written, (std::vector<std::uint16_t>{0x005A, 0x015A, 0x045A, 0x065A}));
  EXPECT_EQ(b.written, (std::vector<std::uint16_t>{0x025A, 0x035A, 0x055A}));
  // Their neighbours float.
  for (std::uint16_t port : {0x0001, 0x00FE, 0x0101, 0x03F9, 0x7FFF, 0xFFFE}) {
    EXPECT_FALSE(bus->Mapped(port));
    EXPECT_EQ(bus->In(port), 0xFF) << port;
    bus->Out(port, 0);
  }
  // Still the seven writes from the mapped ports, so none to a neighbour reached a device.
  EXPECT_EQ(a.written.size() + b.written.size(), 7u);
}

TEST(PortBusTest, TheFirstDeviceKeepsAPortAndClearingFreesEveryPort) {
  auto bus = std::make_unique<PortBus>();
  Device a(0x10);
  Device b(0x40);
  ASSERT_TRUE(bus->Map(0x3F8, a.At(0)));
  EXPECT_FALSE(bus->Map(0x3F8, b.At(0)));
  EXPECT_EQ(bus->In(0x3F8), 0x10);

  bus->Clear();
  EXPECT_FALSE(bus->Mapped(0x3F8));
  EXPECT_EQ(bus->In(0x3F8), 0xFF);
  ASSERT_TRUE(bus->Map(0x3F8, b.At(0)));
  EXPECT_EQ(bus->In(0x3F8), 0x40);
}

TEST(PortBusTest, AFullTableRefusesMoreRegisters) {
  auto bus = std::make_unique<PortBus>();
  Device a;
  // Entry 0 is the floating bus; one register a port, spread over every page.
  std::size_t taken = 0;
  // The same register is mapped each time, yet every port is expected to use up an entry.
  for (std::size_t port = 0;
       port < PortBus::kPortSpace && bus->Map(static_cast<std::uint16_t>(port), a.At(0));
       port += 61)
    ++taken;
  EXPECT_EQ(taken, PortBus::kMaxRegisters - 1);
  EXPECT_TRUE(bus->Mapped(0));
  // 61 * taken is the port whose mapping was refused; it must stay unmapped.
  EXPECT_FALSE(bus->Mapped(static_cast<std::uint16_t>(61 * taken)));
}

}  // namespace
}  // namespace polldor::platform::pc
