#pragma once
// The AT's two 8259s: the master at 20h/21h serves IRQ 0..7, the slave at A0h/A1h serves
// IRQ 8..15 and signals the master on its line 2.

#include <cstdint>
#include <optional>

#include "platform/pc/pic8259.h"
#include "platform/pc/port_device.h"

namespace polldor::platform::pc {

struct AcknowledgedInterrupt {
  int irq = 0;
  std::uint8_t vector = 0;
};

class InterruptControllers {
 public:
  static constexpr int kCascadeLine = 2;
  // The BIOS leaves the serial lines, IRQ 5 and IRQ 7 masked, and the slave wholly masked.
  static constexpr std::uint8_t kMasterMaskAtBoot = 0xB8;
  static constexpr std::uint8_t kSlaveMaskAtBoot = 0xFF;

  InterruptControllers();

  // The request line of IRQ 0..15.
  void SetIrq(int irq, bool level) {
    if (irq < 8) {
      master_.SetLine(irq, level);
    } else {
      slave_.SetLine(irq - 8, level);
      UpdateCascade();
    }
  }
  // Something would interrupt a CPU whose flag allows it.
  bool HasDeliverable() const {
    const int line = master_.PendingLine();
    if (line < 0) return false;
    return line != kCascadeLine || slave_.PendingLine() >= 0;
  }
  // INTA: takes the highest-priority deliverable interrupt into service. Inline: it runs for
  // every interrupt, and a call would return the result through memory.
  std::optional<AcknowledgedInterrupt> Acknowledge() {
    const int line = master_.PendingLine();
    if (line < 0) return std::nullopt;
    if (line != kCascadeLine) {
      master_.Acknowledge(line);
      return AcknowledgedInterrupt{line, static_cast<std::uint8_t>(master_.vector_base() + line)};
    }
    return AcknowledgeSlave();
  }
  // What a handler's EOI would do (for vectors nobody installed).
  void EndOfInterrupt(int irq);

  // A write to a chip's port (a0 as Pic8259::Write takes it), as the bus makes it.
  void Write(bool slave, int a0, std::uint8_t value) {
    (slave ? slave_ : master_).Write(a0, value);
    UpdateCascade();
  }

  Pic8259& master() { return master_; }
  Pic8259& slave() { return slave_; }

  // The two chips as bus devices (base 20h and A0h, two ports each).
  PortDevice& master_ports() { return master_ports_; }
  PortDevice& slave_ports() { return slave_ports_; }

 private:
  class ChipPorts final : public PortDevice {
   public:
    ChipPorts(InterruptControllers& owner, Pic8259& chip) : owner_(owner), chip_(chip) {}
    std::uint8_t Read(std::uint16_t offset) override { return chip_.Read(offset & 1); }
    void Write(std::uint16_t offset, std::uint8_t value) override {
      chip_.Write(offset & 1, value);
      owner_.UpdateCascade();
    }

   private:
    InterruptControllers& owner_;
    Pic8259& chip_;
  };

  void UpdateCascade() { master_.SetLine(kCascadeLine, slave_.PendingLine() >= 0); }
  std::optional<AcknowledgedInterrupt> AcknowledgeSlave();

  Pic8259 master_;
  Pic8259 slave_;
  ChipPorts master_ports_;
  ChipPorts slave_ports_;
};

}  // namespace polldor::platform::pc
