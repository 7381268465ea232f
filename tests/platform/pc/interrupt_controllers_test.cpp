#include "platform/pc/interrupt_controllers.h"

#include <gtest/gtest.h>

namespace polldor::platform::pc {
namespace {

class ControllersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pics.master_ports().Write(1, 0x00);  // everything unmasked
    pics.slave_ports().Write(1, 0x00);
  }
  void Pulse(int irq) {
    pics.SetIrq(irq, true);
    pics.SetIrq(irq, false);
  }
  int Take() {
    auto a = pics.Acknowledge();
    return a ? a->irq : -1;
  }
  void NonSpecificEoi(bool slave) {
    if (slave) pics.slave_ports().Write(0, 0x20);
    pics.master_ports().Write(0, 0x20);
  }

  InterruptControllers pics;
};

TEST_F(ControllersTest, VectorsOfBothChips) {
  Pulse(4);
  auto a = pics.Acknowledge();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->vector, 0x0C);
  NonSpecificEoi(false);
  Pulse(11);
  a = pics.Acknowledge();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->irq, 11);
  EXPECT_EQ(a->vector, 0x73);
  // The slave's interrupt holds the cascade line of the master in service too.
  EXPECT_EQ(pics.master().in_service(), 0x04);
  EXPECT_EQ(pics.slave().in_service(), 0x08);
}

TEST_F(ControllersTest, MaskHoldsARequestUntilUnmasked) {
  pics.master_ports().Write(1, 0x10);
  Pulse(4);
  EXPECT_FALSE(pics.HasDeliverable());
  pics.master_ports().Write(1, 0x00);
  EXPECT_EQ(Take(), 4);
}

TEST_F(ControllersTest, PriorityAndInService) {
  Pulse(4);
  Pulse(3);
  EXPECT_EQ(Take(), 3);  // lower number first
  // IRQ 4 waits while IRQ 3 is in service; IRQ 1 does not.
  EXPECT_EQ(Take(), -1);
  Pulse(1);
  EXPECT_EQ(Take(), 1);
  EXPECT_EQ(pics.master().in_service(), 0x0A);
  NonSpecificEoi(false);  // ends the highest in service: IRQ 1
  EXPECT_EQ(pics.master().in_service(), 0x08);
  EXPECT_EQ(Take(), -1);
  pics.master_ports().Write(0, 0x63);  // specific EOI for IRQ 3
  EXPECT_EQ(pics.master().in_service(), 0x00);
  EXPECT_EQ(Take(), 4);
}

TEST_F(ControllersTest, SameLineWaitsForItsEoi) {
  Pulse(4);
  EXPECT_EQ(Take(), 4);
  Pulse(4);
  EXPECT_EQ(Take(), -1);
  NonSpecificEoi(false);
  EXPECT_EQ(Take(), 4);
}

TEST_F(ControllersTest, EdgeTriggered) {
  pics.SetIrq(3, true);
  EXPECT_EQ(Take(), 3);
  NonSpecificEoi(false);
  // The line is still high: no new edge, no new request.
  pics.SetIrq(3, true);
  EXPECT_EQ(Take(), -1);
  pics.SetIrq(3, false);
  pics.SetIrq(3, true);
  EXPECT_EQ(Take(), 3);
}

TEST_F(ControllersTest, CascadeNeedsTheMastersLineTwo) {
  pics.master_ports().Write(1, 0x04);
  Pulse(10);
  EXPECT_FALSE(pics.HasDeliverable());
  pics.master_ports().Write(1, 0x00);
  EXPECT_EQ(Take(), 10);
  // A second slave request waits for both EOIs.
  Pulse(9);
  EXPECT_EQ(Take(), -1);
  NonSpecificEoi(true);
  EXPECT_EQ(Take(), 9);
}

TEST_F(ControllersTest, RegisterReadsAndInitialisation) {
  pics.master_ports().Write(1, 0x5A);
  EXPECT_EQ(pics.master_ports().Read(1), 0x5A);
  Pulse(5);
  EXPECT_EQ(pics.master_ports().Read(0), 0x20);  // IRR by default
  EXPECT_EQ(Take(), 5);
  pics.master_ports().Write(0, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(pics.master_ports().Read(0), 0x20);
  // ICW1..ICW4 move the vectors and clear the mask.
  pics.master_ports().Write(0, 0x11);
  pics.master_ports().Write(1, 0x50);
  pics.master_ports().Write(1, 0x04);
  pics.master_ports().Write(1, 0x01);
  EXPECT_EQ(pics.master_ports().Read(1), 0x00);
  Pulse(6);
  auto a = pics.Acknowledge();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->vector, 0x56);
}

TEST(ControllersBoot, SerialLinesStartMasked) {
  InterruptControllers pics;
  pics.SetIrq(4, true);
  pics.SetIrq(3, true);
  EXPECT_FALSE(pics.HasDeliverable());
  EXPECT_EQ(pics.master_ports().Read(1), 0xB8);
}

}  // namespace
}  // namespace polldor::platform::pc
