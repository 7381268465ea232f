#include "terminal/fossil_remote_line.h"

#include "comm/com_port.h"
#include "comm/fossil.h"

namespace polldor::terminal {

FossilRemoteLine::FossilRemoteLine(std::uint8_t port, std::unique_ptr<WiredPort> wired)
    : WiredRemoteLine(std::move(wired)), port_(port) {}

FossilRemoteLine::~FossilRemoteLine() {
  if (open_) Close(false);
}

std::uint16_t FossilRemoteLine::PutChar(std::uint8_t c) {
  (void)comm::FossilTransmitTimed(port_, c, comm::kTenSeconds);
  return 0;
}

std::uint16_t FossilRemoteLine::PutText(std::string_view text) {
  for (char c : text) {
    // A caller who took nothing for the whole wait loses the rest of the text.
    if (!comm::FossilTransmitTimed(port_, static_cast<std::uint8_t>(c), comm::kTenSeconds)) break;
  }
  return 0;
}

std::uint16_t FossilRemoteLine::GetChar(std::uint8_t& c, bool& received) {
  received = comm::FossilPeek(port_) != comm::kFossilNothing;
  c = received ? comm::FossilReceive(port_) : 0xFF;
  return 0;
}

void FossilRemoteLine::PurgeOutput() {
  comm::FossilPurgeOutput(port_);
}

bool FossilRemoteLine::CarrierDetect() {
  return (comm::FossilStatus(port_) & comm::kFossilCarrier) != 0;
}

bool FossilRemoteLine::InputWaiting() {
  return comm::FossilPeek(port_) != comm::kFossilNothing;
}

void FossilRemoteLine::PurgeInput() {
  comm::FossilPurgeInput(port_);
}

void FossilRemoteLine::DropLine(bool, const std::function<void(double)>&) {
  Flush();
  comm::FossilSetDtr(port_, false);
}

void FossilRemoteLine::RaiseLine() {
  comm::FossilPurgeInput(port_);
  comm::FossilSetDtr(port_, true);
}

void FossilRemoteLine::Close(bool carrier_present) {
  if (!open_) return;
  if (carrier_present) {
    // What the door wrote last is on its way before the driver's buffer is discarded; a
    // slow caller holds the buffer back, ten seconds at most.
    (void)comm::FossilWaitOutputSent(port_, comm::kTenSeconds);
    Flush();
    comm::FossilSetFlow(port_, 0);
    comm::FossilPurgeOutput(port_);
  }
  comm::FossilDeinit(port_);
  open_ = false;
  Released();
}

}  // namespace polldor::terminal
