/*
 * Opens and closes serial ports and ties each one to an interrupt entry point. Open checks the
 * request, saves the UART's state, claims a table entry and an entry point, installs the vector
 * and then activates the port; Close deactivates it, puts state back and frees both claims.
 * OpenPortTable and g_entry_point_used are shared by all ports and are changed with interrupts
 * disabled, since the handler finds its record through the table. An exit handler closes whatever
 * is still open.
 */
#include <cstdlib>
#include <new>

#include "comm/port_status.h"
#include "comm/uart_driver.h"
#include "comm/uart_registers.h"
#include "platform/pc/pc.h"

namespace polldor::comm {

using platform::pc::In;
using platform::pc::InterruptsOff;
using platform::pc::Out;
using namespace uart;

namespace {

// Slot 0 is unused, so the index is the entry point number itself.
bool g_entry_point_used[kEntryPoints + 1] = {};
bool g_exit_handler_chained = false;

// Entry point n serves the port in table entry n.
template <int N>
void EntryPoint() {
  // The handler gets no argument, so its number is compiled in and the record is looked up at each
  // interrupt.
  UartRecord* rec = OpenPortTable[N];
  if (rec != nullptr) {
    // Counted when the handler changed what a look reports (a transmit interrupt mostly does
    // not); a look that still finds the old count answers as before the interrupt.
    const std::uint16_t in_count = rec->inCount;
    const std::uint8_t line_status = rec->lineStatus;
    const std::uint8_t modem_status = rec->modemStatus;
    ServiceInterruptLocked(*rec);
    if (rec->inCount != in_count || rec->lineStatus != line_status ||
        rec->modemStatus != modem_status) {
      NoteStatusChangedLocked(*rec);
    }
  } else {
    // Even with no record, the first controller needs its end of interrupt, or it would hold back
    // this IRQ and those of lower priority.
    Out(kPic1Command, kEndOfInterrupt);
  }
}

constexpr platform::pc::InterruptHandler kEntryPointFunctions[kEntryPoints + 1] = {
    nullptr, &EntryPoint<1>, &EntryPoint<2>, &EntryPoint<3>, &EntryPoint<4>};

// Open stores this in the record's close pointer, through which CloseAllPorts closes each port.
void DefaultClose(UartRecord*& rec) {
  Close(rec);
}

// Reading these registers clears what they report: line errors, modem change bits, a waiting byte
// and a pending transmit interrupt.
void ReadAndDiscardStatus(std::uint16_t base) {
  (void)In(base + kLsr);
  (void)In(base + kMsr);
  (void)In(base + kRbr);
  (void)In(base + kIir);
}

void ChainExitHandler() {
  if (g_exit_handler_chained) return;
  // The machine must outlive the handler: exit handlers run before the statics that
  // existed when they were chained in are destroyed.
  (void)platform::pc::Machine::Instance();
  std::atexit(&CloseAllPorts);
  g_exit_handler_chained = true;
}

}  // namespace

// On failure rec stays nullptr and PortStatus holds the reason; on success the caller owns the
// record until Close.
void Open(UartRecord*& rec, std::uint8_t port, std::uint16_t in_size, std::uint16_t out_size) {
  PortStatus = kStatusOk;
  rec = nullptr;
  if (in_size < kMinBufferSize || in_size > kMaxBufferSize || out_size < kMinBufferSize ||
      out_size > kMaxBufferSize) {
    PortStatus = kStatusBadSize;
    return;
  }
  if (port >= kComPorts) {
    PortStatus = kStatusNoUart;
    return;
  }
  UartRecord* r = nullptr;
  // If the record itself cannot be allocated, r is still nullptr and deleting it does nothing; if
  // a ring fails, the record is freed.
  try {
    r = new UartRecord;
    r->in.resize(in_size);
    r->out.resize(out_size);
  } catch (const std::bad_alloc&) {
    delete r;
    PortStatus = kStatusNoMemory;
    return;
  }
  r->port = port;
  // This must precede SavePortState, which finds the vector by looking for this base in PortBase.
  r->base = SettlePortBase(port);
  r->vector = PortVector[port];
  r->irq = PortIrq[port];
  if (!UartPresent(r->base)) {
    delete r;
    PortStatus = kStatusNoUart;
    return;
  }
  // The state has to be saved before SetIntVec below, or the saved vector would be the driver's
  // own entry point.
  SavePortState(r->base, r->saved);

  r->inSize = in_size;
  r->outSize = out_size;
  r->options = DefaultPortOptions;
  r->close = &DefaultClose;
  r->mcr = In(r->base + kMcr);
  r->lcr = In(r->base + kLcr);
  {
    InterruptsOff off;
    // EntryPoint<N> reads table entry N, so both numbers must agree. Taking the lowest free one of
    // each here and freeing both together in Close keeps them equal. With entries 1 and 2 in use,
    // the next port gets entry 3 and entry point 3.
    int entry = 0;
    for (int i = 1; i <= kOpenPortEntries && entry == 0; ++i) {
      if (OpenPortTable[i] == nullptr) entry = i;
    }
    int point = 0;
    for (int i = 1; i <= kEntryPoints && point == 0; ++i) {
      if (!g_entry_point_used[i]) point = i;
    }
    if (entry == 0 || point == 0) {
      delete r;
      PortStatus = kStatusNoPortEntry;
      return;
    }
    g_entry_point_used[point] = true;
    r->tableEntry = static_cast<std::uint8_t>(entry);
    r->entryPoint = static_cast<std::uint8_t>(point);
    // The record is complete before the handler can find it.
    OpenPortTable[entry] = r;
    platform::pc::SetIntVec(r->vector, kEntryPointFunctions[point]);
  }
  ChainExitHandler();

  r->is8250B = UartType(r->base, false) == kUart8250B;
  std::int32_t baud = 0;
  std::uint8_t parity = 0, data_bits = 0, stop_bits = 0;
  // The record adopts the settings found in the chip, so a plain Open changes neither speed nor
  // format.
  GetLine(*r, baud, parity, data_bits, stop_bits, true);
  bool dtr = false, rts = false;
  GetModemControl(*r, dtr, rts);
  // The vector is already installed, so neither call touches it.
  DeactivatePort(*r, false);
  ActivatePort(*r, false);
  PortStatus = kStatusOk;
  rec = r;
}

void OpenFull(UartRecord*& rec, std::uint8_t port, std::int32_t baud, std::uint8_t parity,
              std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t in_size,
              std::uint16_t out_size, std::uint16_t options) {
  Open(rec, port, in_size, out_size);
  if (rec == nullptr) return;
  SetLine(*rec, baud, parity, data_bits, stop_bits);
  if (PortStatus != kStatusOk) {
    // Close sets PortStatus to ok, so the failure is kept aside and put back for the caller.
    const std::uint16_t status = PortStatus;
    Close(rec);
    PortStatus = status;
    return;
  }
  // The second-controller bit belongs to ActivatePort, so the caller's copy is ignored: options
  // 1077h on IRQ 4 become 0077h.
  rec->options =
      static_cast<std::uint16_t>((options & ~kOptSecondPic) | (rec->options & kOptSecondPic));
  const bool raise = (options & kOptRaiseLines) != 0;
  SetModemControl(*rec, raise, raise);
}

// Closing a nullptr does nothing, and the caller's pointer is cleared, so a repeated call through
// it is harmless.
void Close(UartRecord*& rec) {
  PortStatus = kStatusOk;
  if (rec == nullptr) return;
  UartRecord& r = *rec;
  // The port is silenced first, so its interrupts are off while the vector changes hands.
  DeactivatePort(r, false);
  if (r.options & kOptRestoreState) {
    RestorePortState(r.base, r.saved);
  } else {
    platform::pc::SetIntVec(r.vector, r.saved.vector);
    InterruptsOff off;
    r.mcr = static_cast<std::uint8_t>(r.mcr & ~kMcrOut2);
    Out(r.base + kMcr, r.mcr);
  }
  // This comes after the restore, so dropping the lines wins over the saved MCR when both options
  // are set.
  if (r.options & kOptDropOnClose) Out(r.base + kMcr, 0);
  ReadAndDiscardStatus(r.base);
  {
    InterruptsOff off;
    // The entry is emptied before the record is deleted, so the handler cannot find freed memory.
    OpenPortTable[r.tableEntry] = nullptr;
    g_entry_point_used[r.entryPoint] = false;
  }
  delete rec;
  rec = nullptr;
}

// Just the local pointer is cleared by the close; other pointers to these records are left
// dangling.
void CloseAllPorts() {
  for (int i = 1; i <= kOpenPortEntries; ++i) {
    UartRecord* rec = nullptr;
    {
      InterruptsOff off;
      rec = OpenPortTable[i];
    }
    if (rec != nullptr) rec->close(rec);
  }
}

void ActivatePort(UartRecord& rec, bool set_vector) {
  InterruptsOff off;
  // The value is read from the chip, so DTR and RTS keep their present levels while OUT2 is added.
  rec.mcr = static_cast<std::uint8_t>(In(rec.base + kMcr) | kMcrOut2);
  Out(rec.base + kMcr, rec.mcr);
  rec.ier = kIerNormal;
  Out(rec.base + kIer, 0);
  Out(rec.base + kIer, rec.ier);
  rec.lineStatus = In(rec.base + kLsr);
  rec.modemStatus = In(rec.base + kMsr);
  NoteStatusChangedLocked(rec);
  (void)In(rec.base + kRbr);
  (void)In(rec.base + kIir);
  std::uint16_t mask_port = kPic1Mask;
  std::uint8_t bit = 0;
  if (rec.irq < 8) {
    bit = static_cast<std::uint8_t>(1u << rec.irq);
    rec.options = static_cast<std::uint16_t>(rec.options & ~kOptSecondPic);
  } else {
    mask_port = kPic2Mask;
    // IRQ 10 gives bit 04h in the second controller's mask; a cleared mask bit lets the IRQ
    // through.
    bit = static_cast<std::uint8_t>(1u << (rec.irq - 8));
    rec.options = static_cast<std::uint16_t>(rec.options | kOptSecondPic);
  }
  if (set_vector) platform::pc::SetIntVec(rec.vector, kEntryPointFunctions[rec.entryPoint]);
  Out(mask_port, static_cast<std::uint8_t>(In(mask_port) & ~bit));
  // The second controller reports through IRQ 2 of the first, so that line must be open as well.
  if (rec.irq >= 8) Out(kPic1Mask, static_cast<std::uint8_t>(In(kPic1Mask) & ~kCascadeMask));
  // The transmit interrupt is off at this point, so the next queued byte has to start the sending
  // itself.
  rec.txIdle = true;
  rec.txIntEnabled = false;
}

// The cascade line stays open for an IRQ above 7, as other devices on the second controller depend
// on it.
void DeactivatePort(UartRecord& rec, bool restore_vector) {
  InterruptsOff off;
  rec.mcr = static_cast<std::uint8_t>(rec.mcr & ~kMcrOut2);
  Out(rec.base + kMcr, rec.mcr);
  rec.ier = 0;
  Out(rec.base + kIer, 0);
  ReadAndDiscardStatus(rec.base);
  if (rec.irq < 8) {
    Out(kPic1Mask, static_cast<std::uint8_t>(In(kPic1Mask) | (1u << rec.irq)));
  } else {
    Out(kPic2Mask, static_cast<std::uint8_t>(In(kPic2Mask) | (1u << (rec.irq - 8))));
  }
  if (restore_vector) platform::pc::SetIntVec(rec.vector, rec.saved.vector);
}

void SavePortState(std::uint16_t base, SavedUartState& state) {
  state.picMask = In(kPic1Mask);
  state.ier = In(base + kIer);
  state.mcr = In(base + kMcr);
  state.lcr = In(base + kLcr);
  {
    InterruptsOff off;
    Out(base + kLcr, static_cast<std::uint8_t>(state.lcr | kLcrDlab));
    state.dll = In(base + kDll);
    state.dlm = In(base + kDlm);
    Out(base + kLcr, state.lcr);
  }
  // Other UART types store 0, since RestorePortState looks at this field for a 16550A alone.
  state.iir = UartType(base, false) == kUart16550A ? In(base + kIir) : 0;
  for (int p = 0; p < kComPorts; ++p) {
    if (PortBase[p] == base) {
      state.vector = platform::pc::GetIntVec(PortVector[p]);
      break;
    }
  }
}

void RestorePortState(std::uint16_t base, const SavedUartState& state) {
  Out(base + kIer, state.ier);
  Out(base + kMcr, state.mcr);
  {
    InterruptsOff off;
    Out(base + kLcr, static_cast<std::uint8_t>(state.lcr | kLcrDlab));
    Out(base + kDll, state.dll);
    Out(base + kDlm, state.dlm);
    Out(base + kLcr, state.lcr);
  }
  if (UartType(base, false) == kUart16550A) {
    // A saved IIR of C1h has both top bits set, so the FIFO is asked for again; 01h asks for it to
    // be off.
    SetFifo(base, (state.iir & kIirFifoBits) == kIirFifoWorking, 8);
  }
  for (int p = 0; p < kComPorts; ++p) {
    if (PortBase[p] == base) platform::pc::SetIntVec(PortVector[p], state.vector);
  }
  Out(kPic1Mask, state.picMask);
}

}  // namespace polldor::comm
