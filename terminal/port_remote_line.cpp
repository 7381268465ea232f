/*
 * Carries the caller's bytes through a port object, with a modem beside it for hanging up. Writers
 * and the reader go to the port first and then fetch the line error as a base code. An abort
 * callback hooked into the port's record can end a writer's wait. Close lets go of modem, port and
 * wired port in that order, so reading and writing must be over by then.
 */
#include "terminal/port_remote_line.h"

#include "comm/port_status.h"
#include "platform/base/hot.h"

namespace polldor::terminal {

namespace {

constexpr int kTransmitterPolls = 65000;

// CheckLineError leaves the reported form (12901); the terminal takes the base code.
std::uint16_t CheckedLineError(comm::ComPort& port) {
  // 12901 becomes 2901, and 0 stays 0.
  return static_cast<std::uint16_t>(port.CheckLineError() % comm::kReported);
}

bool IsLineError(std::uint16_t code) {
  return code == comm::kStatusOverrun || code == comm::kStatusParity ||
         code == comm::kStatusFraming;
}

}  // namespace

PortRemoteLine::PortRemoteLine(std::unique_ptr<comm::ComPort> port,
                               std::unique_ptr<comm::Modem> modem, std::unique_ptr<WiredPort> wired)
    : WiredRemoteLine(std::move(wired)), port_(std::move(port)), modem_(std::move(modem)) {}

// A port still open here is closed without draining; after an earlier Close nothing is left to do.
PortRemoteLine::~PortRemoteLine() {
  if (port_) Close(false);
}

std::uint16_t PortRemoteLine::PutChar(std::uint8_t c) {
  port_->PutCharTimed(c, comm::kTenSeconds);
  return CheckedLineError(*port_);
}

std::uint16_t PortRemoteLine::PutText(std::string_view text) {
  // The port takes a text of at most 255 characters at a time.
  do {
    // 600 characters go as 255, 255 and 90; a piece that leaves an error status ends the loop, and
    // the rest is dropped.
    port_->PutStringTimed(text.substr(0, 255), comm::kTenSeconds);
    text.remove_prefix(std::min<std::size_t>(text.size(), 255));
  } while (!text.empty() && comm::PortStatus == comm::kStatusOk);
  return CheckedLineError(*port_);
}

POLLDOR_HOT std::uint16_t PortRemoteLine::GetChar(std::uint8_t& c, bool& received) {
  port_->GetChar(c);
  // GetChar reports a pending line error itself and clears it, so the check after it would
  // find nothing: the error the byte came with counts as well.
  const std::uint16_t taken = comm::BaseStatus();
  // A byte that came with a line error still counts as received.
  received = taken != comm::kStatusBufferEmpty;
  const std::uint16_t checked = CheckedLineError(*port_);
  return IsLineError(taken) ? taken : checked;
}

POLLDOR_HOT bool PortRemoteLine::CarrierDetect() {
  return port_->CarrierDetect();
}

bool PortRemoteLine::InputWaiting() {
  return port_->CharReady();
}

void PortRemoteLine::PurgeOutput() {
  port_->PurgeOutput();
}

void PortRemoteLine::PurgeInput() {
  port_->PurgeInput();
}

void PortRemoteLine::SetWaitAbort(std::function<bool()> abort) {
  abort_ = std::move(abort);
  comm::UartRecord* rec = port_->record();
  if (rec == nullptr) return;
  rec->abortRef = this;
  rec->abort = [](comm::UartRecord& r) {
    auto* line = static_cast<PortRemoteLine*>(r.abortRef);
    return line->abort_ && line->abort_();
  };
}

void PortRemoteLine::DropLine(bool pause_first, const std::function<void(double seconds)>& pause) {
  port_->PutStringTimed("\x01\x01\x01", comm::kTenSeconds);
  // Gathered output is handed over before the pause, so the three bytes do not sit out that
  // second.
  Flush();
  if (pause) pause(1.0);
  modem_->Hangup(0, pause_first);
  Flush();
}

void PortRemoteLine::RaiseLine() {
  port_->SetDTR(true);
  port_->PurgeInput();
}

void PortRemoteLine::Close(bool carrier_present) {
  if (!port_) return;
  if (carrier_present) {
    port_->DrainOutput(comm::kTenSeconds);
    // The count bounds the loop: a transmitter that never reports empty cannot hold up the close.
    for (int i = 0; i < kTransmitterPolls && !port_->TransmitterEmpty(); ++i) {
    }
  }
  // The modem was set up on this port, so it goes first.
  modem_.reset();
  port_.reset();
  Released();
}

}  // namespace polldor::terminal
