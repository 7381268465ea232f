#pragma once
// The record the UART driver keeps for each open port: its rings, its flow-control state,
// the status bytes its interrupt handler gathers, and the UART state saved at open.
// Every field that the handler and the foreground share is touched by the foreground only
// with interrupts disabled.

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/pc/pc.h"

namespace polldor::comm {

// PortOptions bits.
inline constexpr std::uint16_t kOptTakeWhatIsThere = 0x0001;  // readers do not demand an item
inline constexpr std::uint16_t kOptKeepTerminator = 0x0002;   // readers keep the terminator
inline constexpr std::uint16_t kOptPartialWrite = 0x0004;     // writers queue what fits
inline constexpr std::uint16_t kOptEitherCase = 0x0008;       // terminators match both cases
inline constexpr std::uint16_t kOptRestoreState = 0x0010;     // close restores saved registers
inline constexpr std::uint16_t kOptDropOnClose = 0x0020;      // close writes MCR 0
inline constexpr std::uint16_t kOptRaiseLines = 0x0040;       // InitFull raises DTR and RTS
inline constexpr std::uint16_t kOptSecondPic = 0x1000;        // IRQ 8..15 (set by the driver)

// Transmit hold reasons.
inline constexpr std::uint8_t kHoldNone = 0;
inline constexpr std::uint8_t kHoldHardware = 1;
inline constexpr std::uint8_t kHoldSoftware = 2;

struct UartRecord;
using ErrorHandler = void (*)(void* ref, std::uint16_t code);
using AbortFunction = bool (*)(UartRecord& rec);
using CloseOperation = void (*)(UartRecord*& rec);

struct SavedUartState {
  std::uint8_t picMask = 0;
  std::uint8_t ier = 0;
  std::uint8_t mcr = 0;
  std::uint8_t lcr = 0;
  std::uint8_t dll = 0;
  std::uint8_t dlm = 0;
  std::uint8_t iir = 0;  // kept only for a 16550A: bits 7..6 tell whether the FIFO was on
  platform::pc::InterruptHandler vector = nullptr;
};

struct UartRecord {
  std::uint16_t base = 0;
  std::uint16_t options = 0;
  std::uint16_t inSize = 0;
  std::uint16_t inCount = 0;
  std::uint16_t outSize = 0;
  std::uint16_t outCount = 0;
  std::uint16_t inOverflow = 0;  // received bytes dropped on a full input ring
  std::uint16_t swStopAt = 0;
  std::uint16_t swResumeBelow = 0;
  std::uint16_t hwStopAt = 0;
  std::uint16_t hwResumeBelow = 0;
  std::int32_t baud = 0;

  // Rings: positions are indices into the buffers; the end is the buffer's size.
  std::vector<std::uint8_t> in;
  std::size_t inHead = 0;  // moved by the handler only
  std::size_t inTail = 0;  // moved by the foreground only
  std::vector<std::uint8_t> out;
  std::size_t outHead = 0;  // moved by the foreground only
  std::size_t outTail = 0;  // moved by TransmitNext and PurgeOutput

  std::uint8_t port = 0;
  std::uint8_t vector = 0;
  std::uint8_t irq = 0;
  std::uint8_t ier = 0;
  std::uint8_t tableEntry = 0;  // 1..32
  std::uint8_t entryPoint = 0;  // 1..4

  std::uint8_t modemStatus = 0;  // last MSR, change bits kept until cleared
  std::uint8_t mcr = 0;          // modem control value in use
  std::uint8_t lineStatus = 0;   // every LSR value the handler read, ORed
  std::uint8_t lcr = 0;          // line control value in use

  bool swFlow = false;
  bool xoffReceived = false;  // sending held by the peer
  bool xoffSent = false;      // the peer is held
  std::uint8_t xonChar = 0x11;
  std::uint8_t xoffChar = 0x13;
  bool breakReceived = false;
  bool txIdle = true;  // THR empty and no transmit interrupt pending: queueing must start it
  bool bufferedOutput = true;
  bool txIntEnabled = false;
  bool bufferedPort = true;
  bool is8250B = false;

  std::uint8_t parity = 0;
  std::uint8_t dataBits = 8;
  std::uint8_t stopBits = 1;
  std::uint8_t lastReceived = 0;
  std::uint8_t holdReason = kHoldNone;

  // Hardware flow, transmit side: a watched MSR line (10h CTS, 20h DSR) allows sending when
  // its bit equals its bit in the level mask.
  std::uint8_t txLevelMask = 0;
  std::uint8_t txWatchMask = 0;
  // Hardware flow, receive side: MCR lines (01h DTR, 02h RTS) and their asserted levels.
  std::uint8_t rxAssertedBits = 0;
  std::uint8_t rxControlBits = 0;
  bool rxStopped = false;

  bool stripClass = false;
  CloseOperation close = nullptr;
  ErrorHandler errorHandler = nullptr;  // nullptr: the default, which does nothing
  void* errorRef = nullptr;
  AbortFunction abort = nullptr;  // nullptr: the default, which answers false
  void* abortRef = nullptr;       // for the abort function's own use
  SavedUartState saved;

  // The looks between two display lines (a key waiting, the line status, the carrier) would
  // each disable interrupts, two atomic operations. Only the handler changes what they report
  // behind the foreground's back, and the foreground's own rewrites of the status bytes are
  // few: both count here, with interrupts disabled or as the handler returns. A look that
  // finds the count as its last full look left it answers from that look (LookCurrent).
  std::atomic<std::uint32_t> statusChanges{0};
  // That last full look, the foreground's alone: the input ring empty, the status bytes.
  struct Look {
    bool valid = false;
    std::uint32_t changes = 0;
    bool inputEmpty = false;
    std::uint8_t lineStatus = 0;
    std::uint8_t modemStatus = 0;
  } look;
};

// With interrupts disabled: the foreground itself rewrote a status byte.
inline void NoteStatusChangedLocked(UartRecord& rec) {
  rec.statusChanges.store(rec.statusChanges.load(std::memory_order_relaxed) + 1,
                          std::memory_order_release);
}
// With interrupts disabled: what a look found, for the looks after it.
inline void NoteLookLocked(UartRecord& rec) {
  rec.look = UartRecord::Look{.valid = true,
                              .changes = rec.statusChanges.load(std::memory_order_relaxed),
                              .inputEmpty = rec.inCount == 0,
                              .lineStatus = rec.lineStatus,
                              .modemStatus = rec.modemStatus};
}
// Nothing changed what the last full look found (the foreground only takes input and clears
// status bits, which leaves an empty ring empty and a byte without them as it was).
inline bool LookCurrent(const UartRecord& rec) {
  return rec.look.valid && rec.statusChanges.load(std::memory_order_acquire) == rec.look.changes;
}

}  // namespace polldor::comm
