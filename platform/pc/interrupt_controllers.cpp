/*
 * Sets up the two chips and carries acknowledge and end of interrupt through the cascade between
 * them.
 */
#include "platform/pc/interrupt_controllers.h"

namespace polldor::platform::pc {

InterruptControllers::InterruptControllers()
    : master_(0x08, kMasterMaskAtBoot),
      slave_(0x70, kSlaveMaskAtBoot),
      master_ports_(*this, master_),
      slave_ports_(*this, slave_) {}

std::optional<AcknowledgedInterrupt> InterruptControllers::AcknowledgeSlave() {
  int slave_line = slave_.PendingLine();
  if (slave_line < 0) {
    // The slave's request went away before the acknowledge: nothing to serve.
    master_.ClearRequest(kCascadeLine);
    return std::nullopt;
  }
  master_.Acknowledge(kCascadeLine);
  slave_.Acknowledge(slave_line);
  UpdateCascade();
  return AcknowledgedInterrupt{8 + slave_line,
                               static_cast<std::uint8_t>(slave_.vector_base() + slave_line)};
}

void InterruptControllers::EndOfInterrupt(int irq) {
  if (irq >= 8) {
    // Both chips were acknowledged, so both are ended; the cascade is then recomputed for slave
    // requests still waiting.
    slave_.EndOfInterrupt(irq - 8);
    master_.EndOfInterrupt(kCascadeLine);
    UpdateCascade();
  } else {
    master_.EndOfInterrupt(irq);
  }
}

}  // namespace polldor::platform::pc
