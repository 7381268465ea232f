/*
 * Drives one serial port through a record it shares with the interrupt-side driver: the init
 * functions open it, reads take bytes from its input ring, writes queue bytes in its output ring,
 * and the destructor closes it if it is still open. Counts, ring positions and flow flags are
 * touched here with interrupts off, because the driver changes them too. Results travel through
 * the global PortStatus, so it must be read before another port call replaces it. The timed
 * variants wait for room or data in short sleeps, then hand over to the untimed call.
 */
#include "comm/com_port.h"

#include <algorithm>

#include "comm/uart_driver.h"
#include "comm/uart_registers.h"
#include "platform/base/clock.h"
#include "platform/base/hot.h"
#include "platform/pc/pc.h"

namespace polldor::comm {

using platform::pc::InterruptsOff;

namespace {

// A wait never blocks longer than one tick: some changes (the transmitter emptying) do not
// wake the foreground.
constexpr int kPollPeriodMs = 55;
// Longest text one string call moves. A longer write is cut to it, and a read without a length
// limit stops there with kStatusTooLong.
constexpr std::size_t kMaxString = 255;

// Marks a plain status as one to pass to ReportError. After a call that may have reported, the
// code compares BaseStatus() with the plain constants rather than PortStatus itself.
std::uint16_t Reported(std::uint16_t code) {
  return static_cast<std::uint16_t>(code + kReported);
}

}  // namespace

// --- Constructors ------------------------------------------------------------------------------

ComPort::ComPort(UartRecord* rec, std::uint8_t port) : rec_(rec), port_(port) {}

// Returns null on failure, with the reason left in PortStatus.
std::unique_ptr<ComPort> ComPort::InitAsIs(std::uint8_t port, std::uint16_t in_size,
                                           std::uint16_t out_size) {
  UartRecord* rec = nullptr;
  Open(rec, port, in_size, out_size);
  if (rec == nullptr) return nullptr;
  // A record can come back together with a bad status. It is closed here, and the status is saved
  // around Close so that the caller sees why the opening failed.
  if (PortStatus != kStatusOk) {
    const std::uint16_t status = PortStatus;
    Close(rec);
    PortStatus = status;
    return nullptr;
  }
  return std::unique_ptr<ComPort>(new ComPort(rec, port));
}

// Fixes the rest of the setup: 8 data bits, 1 stop bit, a 2048-byte input and a 2078-byte output
// buffer.
std::unique_ptr<ComPort> ComPort::InitAtBaud(std::uint8_t port, std::int32_t baud) {
  return InitFull(port, baud, 0, 8, 1, 2048, 2078, 0x0077);
}

std::unique_ptr<ComPort> ComPort::InitFull(std::uint8_t port, std::int32_t baud,
                                           std::uint8_t parity, std::uint8_t data_bits,
                                           std::uint8_t stop_bits, std::uint16_t in_size,
                                           std::uint16_t out_size, std::uint16_t options) {
  auto com = InitAsIs(port, in_size, out_size);
  if (!com) return nullptr;
  com->SetLine(baud, parity, data_bits, stop_bits);
  // The port is already open here, so a refused line setting has to close it again; the status is
  // carried across the reset for the caller.
  if (PortStatus != kStatusOk) {
    const std::uint16_t status = PortStatus;
    com.reset();
    PortStatus = status;
    return nullptr;
  }
  // The kOptSecondPic bit stays as the opening left it in the record, whatever the caller passed;
  // the other bits are replaced by the caller's.
  com->rec_->options =
      static_cast<std::uint16_t>((options & ~kOptSecondPic) | (com->rec_->options & kOptSecondPic));
  // One option governs both lines: DTR and RTS go up together, or down together when it is absent.
  const bool raise = (options & kOptRaiseLines) != 0;
  com->SetModemControl(raise, raise);
  return com;
}

ComPort::~ComPort() {
  // The exit handler may have closed the port already; the record is then gone.
  bool open = false;
  {
    // Only the pointer is compared with the table, which is indexed from 1; the record is not
    // read, since it may no longer exist.
    InterruptsOff off;
    for (int i = 1; i <= kOpenPortEntries && !open; ++i)
      open = OpenPortTable[i] == rec_;
  }
  if (open && rec_ != nullptr) Close(rec_);
  rec_ = nullptr;
}

// --- Driver slots ------------------------------------------------------------------------------

void ComPort::SetLine(std::int32_t baud, std::uint8_t parity, std::uint8_t data_bits,
                      std::uint8_t stop_bits) {
  comm::SetLine(*rec_, baud, parity, data_bits, stop_bits);
}

void ComPort::GetLine(std::int32_t& baud, std::uint8_t& parity, std::uint8_t& data_bits,
                      std::uint8_t& stop_bits, bool from_hardware) {
  comm::GetLine(*rec_, baud, parity, data_bits, stop_bits, from_hardware);
}

void ComPort::SetModemControl(bool dtr, bool rts) {
  comm::SetModemControl(*rec_, dtr, rts);
}
void ComPort::GetModemControl(bool& dtr, bool& rts) {
  comm::GetModemControl(*rec_, dtr, rts);
}
POLLDOR_HOT void ComPort::GetChar(std::uint8_t& c) {
  comm::GetChar(*rec_, c);
}
void ComPort::PeekChar(std::uint8_t& c, std::uint16_t index) {
  comm::PeekChar(*rec_, c, index);
}
void ComPort::PutChar(std::uint8_t c) {
  comm::PutChar(*rec_, c);
}
void ComPort::StartTransmitter() {
  comm::StartTransmitter(*rec_);
}
bool ComPort::CharReady() {
  return comm::CharReady(*rec_);
}
bool ComPort::TransmitReady() {
  return comm::TransmitReady(*rec_);
}
void ComPort::SendBreak() {
  comm::SendBreak(*rec_);
}
void ComPort::ActivatePort(bool set_vector) {
  comm::ActivatePort(*rec_, set_vector);
}
void ComPort::DeactivatePort(bool restore_vector) {
  comm::DeactivatePort(*rec_, restore_vector);
}
void ComPort::SavePortState(SavedUartState& state) {
  comm::SavePortState(rec_->base, state);
}

void ComPort::RestorePortState(const SavedUartState& state) {
  comm::RestorePortState(rec_->base, state);
  InterruptsOff off;
  // Reloads the record's copies from the chip, since those held before describe the state just
  // replaced. The note of the change keeps LineStatus and ModemStatus from answering out of an old
  // look. The two reads after it discard a waiting byte and a pending interrupt cause.
  rec_->lineStatus = platform::pc::In(rec_->base + uart::kLsr);
  rec_->modemStatus = platform::pc::In(rec_->base + uart::kMsr);
  NoteStatusChangedLocked(*rec_);
  (void)platform::pc::In(rec_->base + uart::kRbr);
  (void)platform::pc::In(rec_->base + uart::kIir);
}

void ComPort::ReportError(std::uint16_t code) {
  comm::ReportError(*rec_, code);
}

// --- Delimited reading -------------------------------------------------------------------------

CharSet ComPort::EffectiveTerms(const CharSet& terms) const {
  // With kOptEitherCase, a letter in the set brings in its other case, 32 codes away: a set
  // holding only 'q' (113) also ends on 'Q' (81). Other characters are unaffected.
  if ((rec_->options & kOptEitherCase) == 0) return terms;
  CharSet wide = terms;
  for (int c = 'A'; c <= 'Z'; ++c) {
    if (terms[c] || terms[c + 32]) {
      wide.set(c);
      wide.set(c + 32);
    }
  }
  return wide;
}

// Tells whether a read could finish now: enough bytes for max_len, or a terminator somewhere in
// the queue. It takes nothing out. With max_len 0 only a terminator counts, and with an empty set
// only the length. The set must already be widened by EffectiveTerms.
bool ComPort::ItemComplete(std::size_t max_len, const CharSet& terms) {
  InterruptsOff off;
  if (max_len != 0 && rec_->inCount >= max_len) return true;
  if (terms.none()) return false;
  // Walks from the oldest byte and wraps at the end of the ring, so an item that straddles the end
  // is still found.
  std::size_t pos = rec_->inTail;
  for (std::uint16_t i = 0; i < rec_->inCount; ++i) {
    if (terms[rec_->in[pos]]) return true;
    if (++pos == rec_->in.size()) pos = 0;
  }
  return false;
}

// Common reader behind GetString, GetBlock and GetBlockDirect. `count` is what was stored in buf,
// and it is valid after a failure too, when part of an item may have been taken.
void ComPort::ReadDelimited(ReadKind kind, std::uint8_t* buf, std::size_t max_len,
                            std::size_t& count, const CharSet& given_terms) {
  PortStatus = kStatusOk;
  count = 0;
  const bool is_string = kind == ReadKind::kString;
  // A block reader needs its length: without one a terminator that never comes would run
  // past the caller's buffer.
  if ((max_len == 0 && given_terms.none()) || (!is_string && max_len == 0)) {
    ReportError(Reported(kStatusBadRequest));
    return;
  }
  const CharSet terms = EffectiveTerms(given_terms);
  const std::uint16_t options = rec_->options;
  // Without kOptTakeWhatIsThere an incomplete item fails before a byte is removed, so the caller
  // can try again later and find it whole.
  if ((options & kOptTakeWhatIsThere) == 0 && !ItemComplete(max_len, terms)) {
    ReportError(Reported(kStatusBufferEmpty));
    return;
  }
  const std::uint16_t dry = is_string ? kStatusRanDry : kStatusTooFew;
  const bool keep_terminator = (options & kOptKeepTerminator) != 0;
  // `taken` counts bytes removed from the queue, `count` bytes stored. They differ when the
  // terminator is dropped: "AB" and a carriage return as terminator give taken 3 and count 2. The
  // length limit applies to `taken`, so the terminator uses up one place of max_len.
  std::size_t taken = 0;
  std::uint16_t status = kStatusOk;
  if (kind == ReadKind::kBlockDirect) {
    // The block is taken in one section, so no input arrives between its bytes, and flow control
    // is released once at the end instead of per byte.
    InterruptsOff off;
    for (;;) {
      if (taken == max_len) break;
      if (rec_->inCount == 0) {
        status = dry;
        break;
      }
      const std::uint8_t c = TakeInputLocked(*rec_);
      ++taken;
      if (terms[c]) {
        if (keep_terminator) buf[count++] = c;
        break;
      }
      buf[count++] = c;
    }
    ReleaseReceiveFlowLocked(*rec_);
  } else {
    for (;;) {
      if (max_len != 0 && taken == max_len) break;
      // Reached when max_len is 0, as a limit of up to 255 ends the loop first. It keeps the
      // 256-byte buffer of GetString from overflowing when no terminator comes.
      if (is_string && count == kMaxString) {
        status = kStatusTooLong;
        break;
      }
      std::uint8_t c = 0;
      GetChar(c);
      // Running out of input becomes the caller's kind of shortfall, so the plain empty status is
      // cleared and `dry` is reported once after the loop.
      if (PortStatus == kStatusBufferEmpty) {
        PortStatus = kStatusOk;
        status = dry;
        break;
      }
      ++taken;
      const bool ends = terms[c];
      // The byte is stored before the status is tested, so one that arrived with a line error
      // still counts and the caller gets it as the last byte.
      if (!ends || keep_terminator) buf[count++] = c;
      if (PortStatus != kStatusOk) return;  // a line error or dropped input, already reported
      if (ends) break;
    }
  }
  if (status != kStatusOk) ReportError(Reported(status));
}

void ComPort::GetString(std::string& s, std::uint8_t max_len, const CharSet& terms) {
  std::uint8_t buf[kMaxString + 1];
  std::size_t count = 0;
  ReadDelimited(ReadKind::kString, buf, max_len, count, terms);
  // The string is replaced even on failure: empty if nothing was taken, otherwise the part that
  // was read.
  s.assign(reinterpret_cast<const char*>(buf), std::min(count, kMaxString));
}

void ComPort::GetBlock(std::uint8_t* buf, std::uint16_t max_len, std::uint16_t& count,
                       const CharSet& terms) {
  std::size_t n = 0;
  ReadDelimited(ReadKind::kBlock, buf, max_len, n, terms);
  count = static_cast<std::uint16_t>(n);
}

void ComPort::GetBlockDirect(std::uint8_t* buf, std::uint16_t max_len, std::uint16_t& count,
                             const CharSet& terms) {
  std::size_t n = 0;
  ReadDelimited(ReadKind::kBlockDirect, buf, max_len, n, terms);
  count = static_cast<std::uint16_t>(n);
}

// --- Writing -----------------------------------------------------------------------------------

void ComPort::PutBytes(const std::uint8_t* buf, std::size_t len, std::size_t& written) {
  written = 0;
  // All or nothing unless kOptPartialWrite is set. With 10 bytes free and 25 to write, nothing is
  // queued; with the option, 10 are queued and the call still ends in kStatusBufferFull.
  if ((rec_->options & kOptPartialWrite) == 0 && OutFree() < len) {
    ReportError(Reported(kStatusBufferFull));
    return;
  }
  written = QueueOutput(*rec_, buf, len);
  // What did not fit fails as PutChar fails on a full buffer.
  if (written < len) ReportError(Reported(kStatusBufferFull));
}

void ComPort::PutString(std::string_view s) {
  PortStatus = kStatusOk;
  s = s.substr(0, kMaxString);
  std::size_t written = 0;
  PutBytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), written);
}

void ComPort::PutBlock(const std::uint8_t* buf, std::uint16_t len, std::uint16_t& written) {
  PortStatus = kStatusOk;
  written = 0;
  if (len == 0) {
    ReportError(Reported(kStatusBadRequest));
    return;
  }
  std::size_t n = 0;
  PutBytes(buf, len, n);
  written = static_cast<std::uint16_t>(n);
}

void ComPort::PutBlockDirect(const std::uint8_t* buf, std::uint16_t len, std::uint16_t& written) {
  PortStatus = kStatusOk;
  written = 0;
  if (len == 0) {
    ReportError(Reported(kStatusBadRequest));
    return;
  }
  const bool partial = (rec_->options & kOptPartialWrite) != 0;
  std::uint16_t n = 0;
  {
    // Room is measured and filled in the same section, so the count cannot change between the two.
    // Capacity is outSize, while the write position wraps at the size of `out`.
    InterruptsOff off;
    const std::uint16_t free = static_cast<std::uint16_t>(rec_->outSize - rec_->outCount);
    if (free >= len || partial) {
      n = std::min(free, len);
      for (std::uint16_t i = 0; i < n; ++i) {
        rec_->out[rec_->outHead] = buf[i];
        if (++rec_->outHead == rec_->out.size()) rec_->outHead = 0;
      }
      rec_->outCount = static_cast<std::uint16_t>(rec_->outCount + n);
    }
  }
  written = n;
  // Bytes copied straight into the ring do not start sending by themselves; an idle transmitter
  // has to be set going.
  StartTransmitter();
  if (n < len) ReportError(Reported(kStatusBufferFull));
}

// --- Counts and purges -------------------------------------------------------------------------

std::uint16_t ComPort::InUsed() {
  InterruptsOff off;
  return rec_->inCount;
}

std::uint16_t ComPort::InFree() {
  InterruptsOff off;
  return static_cast<std::uint16_t>(rec_->inSize - rec_->inCount);
}

std::uint16_t ComPort::OutUsed() {
  InterruptsOff off;
  return rec_->outCount;
}

std::uint16_t ComPort::OutFree() {
  InterruptsOff off;
  return static_cast<std::uint16_t>(rec_->outSize - rec_->outCount);
}

void ComPort::PurgeInput() {
  bool restart_lines = false;
  bool send_xon = false;
  std::uint8_t control = 0, asserted = 0;
  {
    InterruptsOff off;
    rec_->inTail = rec_->inHead;
    rec_->inCount = 0;
    // Emptying the queue removes the reason for holding the peer. What must be released is only
    // noted here, and the flags are cleared, because the line changes and the XON are made after
    // the section ends.
    if (rec_->rxControlBits != 0 && rec_->rxStopped) {
      rec_->rxStopped = false;
      restart_lines = true;
      control = rec_->rxControlBits;
      asserted = rec_->rxAssertedBits;
    }
    if (rec_->xoffSent) {
      rec_->xoffSent = false;
      send_xon = true;
    }
  }
  if (restart_lines) {
    // Each line used for flow control returns to its own "go" level, which is low for a line
    // configured as active low. Lines not used for flow control are left alone.
    if (control & uart::kMcrDtr) SetDTR((asserted & uart::kMcrDtr) != 0);
    if (control & uart::kMcrRts) SetRTS((asserted & uart::kMcrRts) != 0);
  }
  if (send_xon) PutChar(rec_->xonChar);
}

void ComPort::PurgeOutput() {
  InterruptsOff off;
  rec_->outTail = rec_->outHead;
  rec_->outCount = 0;
}

void ComPort::DrainOutput(std::uint16_t ticks) {
  PortStatus = kStatusOk;
  TickTimer timer;
  NewTimer(timer, ticks);
  // Waits for the queue only: the last bytes may still be inside the chip when this returns, which
  // TransmitterEmpty can tell. On a timeout the unsent bytes stay queued.
  while (OutUsed() > 0) {
    if (TimedOut(timer)) {
      ReportError(Reported(PortStatus));
      return;
    }
    WaitForLineEvent(timer);
  }
}

// --- Flow control ------------------------------------------------------------------------------

void ComPort::SetSoftwareFlow(std::uint16_t stop_at, std::uint16_t resume_below) {
  PortStatus = kStatusOk;
  // Both marks must be at least 10, with resume_below <= stop_at <= inSize. For a 2048-byte buffer
  // 1500 and 500 pass, while 500 and 1500 are refused and the former settings stay.
  if (stop_at < 10 || stop_at > rec_->inSize || resume_below < 10 || resume_below > stop_at) {
    ReportError(Reported(kStatusBadSize));
    return;
  }
  InterruptsOff off;
  rec_->swStopAt = stop_at;
  rec_->swResumeBelow = resume_below;
  rec_->xoffReceived = false;
  rec_->xoffSent = false;
  rec_->swFlow = true;
}

void ComPort::ClearSoftwareFlow() {
  InterruptsOff off;
  rec_->swFlow = false;
  rec_->xoffReceived = false;
  // A peer held by our XOFF would otherwise wait for an XON that never comes.
  if (rec_->xoffSent) {
    rec_->xoffSent = false;
    WriteThrLocked(*rec_, rec_->xonChar);
  }
  // Lifts only a hold made by software flow; one made by the modem lines stays. An idle
  // transmitter needs a push here, or queued output would wait for the next write.
  if (rec_->holdReason == kHoldSoftware) {
    rec_->holdReason = kHoldNone;
    if (rec_->txIdle) TransmitNextLocked(*rec_);
  }
}

// 0: flow control off; 1: both directions free; 2: the peer stopped us; 3: we stopped the peer; 4:
// both are stopped.
std::uint8_t ComPort::SoftwareFlowState() {
  InterruptsOff off;
  if (!rec_->swFlow) return 0;
  if (rec_->xoffReceived && rec_->xoffSent) return 4;
  if (rec_->xoffSent) return 3;
  if (rec_->xoffReceived) return 2;
  return 1;
}

// Sends on as if the peer's XON had come, for when it was lost. Does nothing if no XOFF is in
// force.
void ComPort::ResumeTransmit() {
  InterruptsOff off;
  if (!rec_->xoffReceived) return;
  rec_->xoffReceived = false;
  if (rec_->txIdle && rec_->outCount > 0) TransmitNextLocked(*rec_);
}

// Does not release a peer already stopped; a later release sends whatever XON character is set at
// that time.
void ComPort::SetFlowChars(std::uint8_t xon, std::uint8_t xoff) {
  InterruptsOff off;
  rec_->xonChar = xon;
  rec_->xoffChar = xoff;
}

void ComPort::SetHardwareFlow(std::uint16_t stop_at, std::uint16_t resume_below,
                              std::uint8_t options) {
  PortStatus = kStatusOk;
  if (options == 0) {
    ReportError(Reported(kStatusBadRequest));
    return;
  }
  if (stop_at < 10 || stop_at > rec_->inSize || resume_below < 10 || resume_below > stop_at) {
    ReportError(Reported(kStatusBadSize));
    return;
  }
  // `watch` holds the inputs that can stop sending and `level` their value when sending is
  // allowed. For CTS alone both hold the CTS bit, so a low CTS stops output; with kFlowCtsLow
  // `level` is 0 and a high CTS does. `control` and `asserted` pair up likewise for the outputs
  // that stop the peer.
  std::uint8_t watch = 0, level = 0, control = 0, asserted = 0;
  if (options & kFlowTxCts) {
    watch |= uart::kMsrCts;
    if ((options & kFlowCtsLow) == 0) level |= uart::kMsrCts;
  }
  if (options & kFlowTxDsr) {
    watch |= uart::kMsrDsr;
    if ((options & kFlowDsrLow) == 0) level |= uart::kMsrDsr;
  }
  if (options & kFlowRxDtr) {
    control |= uart::kMcrDtr;
    if ((options & kFlowDtrLow) == 0) asserted |= uart::kMcrDtr;
  }
  if (options & kFlowRxRts) {
    control |= uart::kMcrRts;
    if ((options & kFlowRtsLow) == 0) asserted |= uart::kMcrRts;
  }
  InterruptsOff off;
  rec_->hwStopAt = stop_at;
  rec_->hwResumeBelow = resume_below;
  rec_->txWatchMask = watch;
  rec_->txLevelMask = level;
  rec_->rxControlBits = control;
  rec_->rxAssertedBits = asserted;
  rec_->rxStopped = false;
}

void ComPort::ClearHardwareFlow() {
  InterruptsOff off;
  // Lines lowered to stop reception go back up, or the peer stays held.
  if (rec_->rxStopped) {
    // Puts the controlled bits at their "go" level and keeps the rest of the register. This must
    // come before the masks are zeroed below, since it is computed from them.
    rec_->mcr = static_cast<std::uint8_t>((rec_->mcr & ~rec_->rxControlBits) |
                                          (rec_->rxAssertedBits & rec_->rxControlBits));
    platform::pc::Out(rec_->base + uart::kMcr, rec_->mcr);
    rec_->rxStopped = false;
  }
  rec_->rxControlBits = 0;
  rec_->rxAssertedBits = 0;
  rec_->txWatchMask = 0;
  rec_->txLevelMask = 0;
  if (rec_->holdReason == kHoldHardware) {
    rec_->holdReason = kHoldNone;
    if (rec_->txIdle) TransmitNextLocked(*rec_);
  }
}

std::uint8_t ComPort::HardwareFlowState() {
  InterruptsOff off;
  if (rec_->rxControlBits == 0 && rec_->txWatchMask == 0) return 0;
  // XOR marks inputs that differ from their "go" level, and the mask drops those not watched: any
  // bit left means the peer is holding our output.
  const bool held = ((rec_->modemStatus ^ rec_->txLevelMask) & rec_->txWatchMask) != 0;
  if (held && rec_->rxStopped) return 4;
  if (rec_->rxStopped) return 3;
  if (held) return 2;
  return 1;
}

// --- Status bytes ------------------------------------------------------------------------------

std::uint8_t ComPort::ModemControlBits() {
  InterruptsOff off;
  return rec_->mcr;
}

// Despite its name, clear_mask holds the bits to keep: 0xFF clears nothing and 0 clears the whole
// stored byte. The value returned is the one before clearing. Only the 0xFF case can be answered
// from the last look, as it changes nothing.
POLLDOR_HOT std::uint8_t ComPort::ModemStatus(std::uint8_t clear_mask) {
  if (clear_mask == 0xFF && LookCurrent(*rec_)) return rec_->look.modemStatus;
  InterruptsOff off;
  const std::uint8_t status = rec_->modemStatus;
  rec_->modemStatus &= clear_mask;
  NoteLookLocked(*rec_);
  return status;
}

std::uint8_t ComPort::LineControlBits() {
  InterruptsOff off;
  return rec_->lcr;
}

POLLDOR_HOT std::uint8_t ComPort::LineStatus() {
  // Without bits to clear the byte is as the last look found it.
  if (LookCurrent(*rec_) && (rec_->look.lineStatus & uart::kLsrErrorsAndBreak) == 0) {
    return rec_->look.lineStatus;
  }
  InterruptsOff off;
  // Error and break bits are handed out once: the caller gets them, and the stored copy loses
  // them.
  const std::uint8_t status = rec_->lineStatus;
  rec_->lineStatus &= static_cast<std::uint8_t>(~uart::kLsrErrorsAndBreak);
  NoteLookLocked(*rec_);
  return status;
}

bool ComPort::AbortRequested() {
  return rec_->abort != nullptr && rec_->abort(*rec_);
}
bool ComPort::AbortRequestedWhileWaiting() {
  return AbortRequested();
}

// --- Timed operations --------------------------------------------------------------------------

bool ComPort::TimedOut(const TickTimer& timer) {
  // An expired timer wins over an abort request made at the same moment. PortStatus gets the plain
  // code, which the waiting method then passes to ReportError.
  if (TimerExpired(timer)) {
    PortStatus = kStatusTimeout;
    return true;
  }
  if (AbortRequestedWhileWaiting()) {
    PortStatus = kStatusAborted;
    return true;
  }
  return false;
}

void ComPort::KeepLinesOnClose() {
  platform::pc::InterruptsOff off;
  // Changes no line now; it takes effect when the port is closed.
  rec_->options = static_cast<std::uint16_t>(rec_->options & ~kOptDropOnClose);
}

void WaitForLineEvent(const TickTimer& timer) {
  const std::int32_t ticks = RemainingTicks(timer);
  // Sleeps for the time left, within 1 to 55 ms: with 18 ticks left (about a second) it sleeps at
  // most 55 ms, and with none left still 1 ms. The caller must therefore test its condition again
  // in a loop.
  const int ms =
      static_cast<int>(std::clamp<std::int64_t>(TicksToMilliseconds(ticks), 1, kPollPeriodMs));
  platform::pc::Machine::Instance().WaitForInterrupt(ms);
}

void ComPort::PutCharTimed(std::uint8_t c, std::uint16_t ticks) {
  PortStatus = kStatusOk;
  if (TransmitReady()) {
    PutChar(c);
    return;
  }
  TickTimer timer;
  NewTimer(timer, ticks);
  while (!TransmitReady()) {
    if (TimedOut(timer)) break;
    WaitForLineEvent(timer);
  }
  if (PortStatus == kStatusOk) {
    PutChar(c);
  } else {
    ReportError(Reported(PortStatus));
  }
}

void ComPort::PutStringTimed(std::string_view s, std::uint16_t ticks) {
  PortStatus = kStatusOk;
  s = s.substr(0, kMaxString);
  // The timer starts only when there is something to wait for: most texts fit at once, and
  // are queued in the section that finds the room.
  if (QueueWhole(*rec_, reinterpret_cast<const std::uint8_t*>(s.data()), s.size())) return;
  TickTimer timer;
  NewTimer(timer, ticks);
  // A text longer than the whole output buffer never fits, so it waits out the full time before
  // failing or being written in part.
  while (OutFree() < s.size()) {
    if (TimedOut(timer)) break;
    WaitForLineEvent(timer);
  }
  const std::uint16_t wait = PortStatus;
  if (wait != kStatusOk && (rec_->options & kOptPartialWrite) == 0) {
    ReportError(Reported(wait));
    return;
  }
  PutString(s);
  // After a timeout with partial writing, the reason for the short write is the timeout or abort,
  // so it replaces success or "buffer full". Another error from PutString is left standing.
  if (wait != kStatusOk && (PortStatus == kStatusOk || BaseStatus() == kStatusBufferFull)) {
    ReportError(Reported(wait));
  }
}

void ComPort::GetCharTimed(std::uint8_t& c, std::uint16_t ticks) {
  PortStatus = kStatusOk;
  TickTimer timer;
  NewTimer(timer, ticks);
  while (!CharReady()) {
    if (TimedOut(timer)) {
      ReportError(Reported(PortStatus));
      return;
    }
    WaitForLineEvent(timer);
  }
  GetChar(c);
}

void ComPort::PeekCharTimed(std::uint8_t& c, std::uint16_t index, std::uint16_t ticks) {
  PortStatus = kStatusOk;
  // `index` counts from 1. One beyond the buffer's capacity could never be reached by waiting, so
  // it fails at once.
  if (index == 0 || index > rec_->inSize) {
    PeekChar(c, index);  // reports the bad index
    return;
  }
  TickTimer timer;
  NewTimer(timer, ticks);
  while (InUsed() < index) {
    if (TimedOut(timer)) {
      ReportError(Reported(PortStatus));
      return;
    }
    WaitForLineEvent(timer);
  }
  PeekChar(c, index);
}

void ComPort::GetStringTimed(std::string& s, std::uint8_t max_len, const CharSet& terms,
                             std::uint16_t ticks) {
  PortStatus = kStatusOk;
  s.clear();
  if (max_len == 0 && terms.none()) {
    GetString(s, max_len, terms);  // reports the empty request
    return;
  }
  // Widened only for the waiting test; GetString gets the original set, because the reader widens
  // it itself.
  const CharSet wide = EffectiveTerms(terms);
  TickTimer timer;
  NewTimer(timer, ticks);
  while (!ItemComplete(max_len, wide)) {
    if (TimedOut(timer)) break;
    WaitForLineEvent(timer);
  }
  const std::uint16_t wait = PortStatus;
  // By default a timeout leaves the partial item in the queue and `s` empty. With
  // kOptTakeWhatIsThere the part is read, and the wait's reason then replaces success or "ran
  // dry".
  if (wait != kStatusOk && (rec_->options & kOptTakeWhatIsThere) == 0) {
    ReportError(Reported(wait));
    return;
  }
  GetString(s, max_len, terms);
  if (wait != kStatusOk && (PortStatus == kStatusOk || BaseStatus() == kStatusRanDry)) {
    ReportError(Reported(wait));
  }
}

// --- Checks and lines --------------------------------------------------------------------------

POLLDOR_HOT std::uint16_t ComPort::CheckLineError() {
  // This read uses up the error bits, and only the first in the order overrun, parity, framing is
  // reported. With overrun and framing both set the result is kStatusOverrun, and the framing
  // error is not seen by the next call. A break alone counts as no error.
  const std::uint8_t status = LineStatus();
  if (status & uart::kLsrOverrun) {
    PortStatus = kStatusOverrun;
  } else if (status & uart::kLsrParity) {
    PortStatus = kStatusParity;
  } else if (status & uart::kLsrFraming) {
    PortStatus = kStatusFraming;
  } else {
    PortStatus = kStatusOk;
  }
  if (PortStatus != kStatusOk) ReportError(Reported(PortStatus));
  return PortStatus;
}

POLLDOR_HOT bool ComPort::CarrierDetect() {
  return (ModemStatus(0xFF) & uart::kMsrDcd) != 0;
}
bool ComPort::TransmitterEmpty() {
  // Goes through LineStatus, so it also uses up waiting error bits; where those matter, call
  // CheckLineError first.
  return (LineStatus() & uart::kLsrTemt) != 0;
}
std::uint16_t ComPort::BaseAddress() const {
  return rec_->base;
}

void ComPort::SetDTR(bool on) {
  // SetModemControl sets both lines at once, so the other one is passed back at its present level,
  // taken from the stored register.
  SetModemControl(on, (ModemControlBits() & uart::kMcrRts) != 0);
}

void ComPort::SetRTS(bool on) {
  SetModemControl((ModemControlBits() & uart::kMcrDtr) != 0, on);
}

}  // namespace polldor::comm
