#include "platform/pc/fossil_port.h"

#include <cstring>

#include "platform/pc/far_memory.h"

namespace polldor::platform::pc {
namespace {

// Function 00h rate codes, AL bits 7-5.
constexpr std::int32_t kRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

void PutWord(std::uint8_t* p, std::uint16_t w) {
  p[0] = static_cast<std::uint8_t>(w & 0xFF);
  p[1] = static_cast<std::uint8_t>(w >> 8);
}

std::uint16_t Clamp16(std::size_t n) {
  return static_cast<std::uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}

}  // namespace

FossilPort::FossilPort(std::shared_ptr<LineBackend> line, std::function<void()> output_waiting)
    : backend_(std::move(line)), output_waiting_(std::move(output_waiting)) {}

void FossilPort::Call(Registers& regs) {
  switch (regs.ah()) {
    case 0x00:  // set rate and format
      SetRate(regs.al());
      regs.ax = Status();
      return;
    case 0x02:  // receive a character, waiting
      if (in_.empty()) {
        regs.ax = 0xFFFF;  // the line is gone: nothing will come
      } else {
        regs.ax = in_.Pop();
      }
      return;
    case 0x03:  // request status
      regs.ax = Status();
      return;
    case 0x04:  // activate the driver for the port
      active_ = true;
      if (backend_) backend_->SetDtr(true);
      regs.ax = kFossilSignature;
      regs.bx = static_cast<std::uint16_t>((kFossilRevision << 8) | kFossilMaxFunction);
      return;
    case 0x05:  // deactivate; DTR stays as it is
      active_ = false;
      return;
    case 0x06:  // raise or lower DTR
      if (backend_) backend_->SetDtr(regs.al() != 0);
      return;
    case 0x09:  // purge output: discard, do not send
      out_.Clear();
      return;
    case 0x0A:  // purge input
      in_.Clear();
      overrun_ = false;
      return;
    case 0x0B: {  // transmit without waiting
      std::uint8_t c = regs.al();
      if (out_.full()) {
        // Rather than refuse, make room by handing the buffer on now: a door that does not
        // look at the answer would lose the character.
        if (HeldByFlow()) {
          regs.ax = 0;
          return;
        }
        DrainOutput();
      }
      bool was_empty = out_.empty();
      out_.Push(c);
      if (was_empty && output_waiting_) output_waiting_();
      regs.ax = 1;
      return;
    }
    case 0x0C:  // look ahead without removing
      regs.ax = in_.empty() ? 0xFFFF : in_.Front();
      return;
    case 0x0F:  // flow control
      flow_ = regs.al() & 0x0F;
      if (!(flow_ & kFossilFlowXonXoffOut)) xoff_received_ = false;
      return;
    case 0x1B:  // driver information
      FillInfo(regs);
      return;
    default:
      return;  // not a function of this driver: registers stay as they are
  }
}

std::size_t FossilPort::RxRoom() const {
  return in_.room();
}

void FossilPort::Receive(std::uint8_t byte) {
  if (flow_ & kFossilFlowXonXoffOut) {
    if ((byte & 0x7F) == kXoff) {
      xoff_received_ = true;
      return;
    }
    if ((byte & 0x7F) == kXon) {
      xoff_received_ = false;
      if (!out_.empty() && output_waiting_) output_waiting_();
      return;
    }
  }
  if (!in_.Push(byte)) overrun_ = true;
}

void FossilPort::LineGone() {
  gone_ = true;
}

bool FossilPort::HeldByFlow() {
  if ((flow_ & kFossilFlowXonXoffOut) && xoff_received_) return true;
  // A slow peer holds the buffer as XOFF would, so what it has not taken is not dropped.
  if (backend_ && backend_->OutputBacklogged()) return true;
  if ((flow_ & kFossilFlowCts) && backend_) {
    std::optional<bool> cts = backend_->Get(ModemLine::kCts);
    if (cts && !*cts) return true;
  }
  return false;
}

bool FossilPort::OutputReady() {
  return !out_.empty() && !HeldByFlow();
}

void FossilPort::DrainOutput() {
  std::uint8_t chunk[512];
  while (!out_.empty()) {
    std::size_t n = out_.PopInto(chunk, sizeof chunk);
    // After a hang-up the bytes have nowhere to go.
    if (backend_ && !gone_) backend_->Write(chunk, n);
  }
}

bool FossilPort::Carrier() const {
  if (!backend_ || gone_) return false;
  std::optional<bool> dcd = backend_->Get(ModemLine::kDcd);
  return dcd ? *dcd : backend_->Connected();
}

std::uint16_t FossilPort::Status() const {
  std::uint16_t s = kFossilAlwaysSet;
  if (!in_.empty()) s |= kFossilInputReady;
  if (overrun_) s |= kFossilOverrun;
  if (!out_.full()) s |= kFossilOutputRoom;
  if (out_.empty() && !(backend_ && backend_->HasPendingOutput())) s |= kFossilOutputEmpty;
  if (Carrier()) s |= kFossilCarrier;
  return s;
}

void FossilPort::SetRate(std::uint8_t al) {
  if (!backend_) return;
  LineControl p;
  p.baud = kRates[al >> 5];
  switch ((al >> 3) & 0x03) {
    case 1:
      p.parity = 1;  // odd
      break;
    case 3:
      p.parity = 2;  // even
      break;
    default:
      p.parity = 0;
      break;
  }
  p.stopBits = (al & 0x04) ? 2 : 1;
  p.dataBits = static_cast<std::uint8_t>((al & 0x03) + 5);
  (void)backend_->SetParams(p);
}

std::uint8_t FossilPort::RateByte() const {
  std::optional<LineControl> p = backend_ ? backend_->GetParams() : std::nullopt;
  if (!p) return 0;
  std::uint8_t code = 1;  // 38400 and above: the fastest code there is
  for (std::uint8_t i = 0; i < 8; ++i) {
    if (kRates[i] == p->baud) code = i;
  }
  std::uint8_t parity = p->parity == 1 ? 1 : p->parity == 2 ? 3 : 0;
  std::uint8_t stop = p->stopBits == 2 ? 1 : 0;
  std::uint8_t length = p->dataBits >= 5 && p->dataBits <= 8 ? p->dataBits - 5 : 3;
  return static_cast<std::uint8_t>((code << 5) | (parity << 3) | (stop << 2) | length);
}

void FossilPort::FillInfo(Registers& regs) const {
  std::uint8_t block[kFossilInfoSize] = {};
  PutWord(block + 0, kFossilInfoSize);
  block[2] = kFossilRevision;
  block[3] = kFossilDriverRevision;
  PutWord(block + 4, kFossilIdentOffset);  // far pointer: offset, then segment
  PutWord(block + 6, kFossilIdentSegment);
  PutWord(block + 8, Clamp16(in_.capacity()));
  PutWord(block + 10, Clamp16(in_.room()));
  PutWord(block + 12, Clamp16(out_.capacity()));
  PutWord(block + 14, Clamp16(out_.room()));
  block[16] = 80;  // screen width and height of the local console
  block[17] = 25;
  block[18] = RateByte();
  std::size_t n = regs.cx < kFossilInfoSize ? regs.cx : kFossilInfoSize;
  if (!regs.esdi) n = 0;
  if (n) std::memcpy(regs.esdi, block, n);
  regs.ax = static_cast<std::uint16_t>(n);
}

}  // namespace polldor::platform::pc
