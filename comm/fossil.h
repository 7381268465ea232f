#pragma once
// Wrappers of the FOSSIL driver functions the door uses, each one interrupt-14h call.
// All calls share one register record: a call sets only the registers named for it, the
// others keep what the previous call left.

#include <cstdint>

#include "platform/base/short_string.h"
#include "platform/pc/pc.h"

namespace polldor::comm {

using FossilRegisters = platform::pc::Registers;

// The register record of every FOSSIL call of the program.
extern FossilRegisters FossilRegs;

inline constexpr std::uint16_t kFossilSignature = 0x1954;  // AX after function 04h
inline constexpr std::size_t kFossilInfoBlockSize = 19;

// Function 0Fh bits.
inline constexpr std::uint8_t kFossilXonXoffSend = 0x01;  // XON/XOFF on sending
inline constexpr std::uint8_t kFossilCtsRts = 0x02;       // CTS/RTS
inline constexpr std::uint8_t kFossilXonXoffRecv = 0x08;  // XON/XOFF on receiving

struct FossilInfo {
  // The driver information block of function 1Bh, structure-size word first.
  std::uint8_t block[kFossilInfoBlockSize] = {};
  // The identification text the block points at.
  platform::ShortString<80> ident;
};

// 00h: Code is the 3-bit rate code (2 = 300 ... 7 = 9600, 0 = 19200, 1 = 38400); 8N1.
void FossilSetBaud(std::uint8_t port, std::uint8_t code);
// 04h: returns AX (kFossilSignature when a driver serves the port).
std::uint16_t FossilInit(std::uint8_t port, std::uint16_t value, std::uint8_t& max_function,
                         std::uint8_t& revision);
void FossilDeinit(std::uint8_t port);                        // 05h
void FossilSetDtr(std::uint8_t port, bool raise);            // 06h
void FossilPurgeOutput(std::uint8_t port);                   // 09h: discard, do not send
void FossilPurgeInput(std::uint8_t port);                    // 0Ah
void FossilSetFlow(std::uint8_t port, std::uint8_t bits);    // 0Fh
void FossilDriverInfo(std::uint8_t port, FossilInfo& info);  // 1Bh

// The functions the door terminal issues itself.
std::uint8_t FossilReceive(std::uint8_t port);                    // 02h: AL
std::uint16_t FossilStatus(std::uint8_t port);                    // 03h: AX; AL bit 7 is DCD
std::uint16_t FossilTransmit(std::uint8_t port, std::uint8_t c);  // 0Bh: 1 accepted
std::uint16_t FossilPeek(std::uint8_t port);                      // 0Ch: 0FFFFh when nothing waits
// 0Bh until the driver takes `c`: while its buffer is full (a slow caller, or one who sent
// XOFF, holds it) the door waits for room, `ticks` at most and not past the carrier. False
// when the character was not taken.
bool FossilTransmitTimed(std::uint8_t port, std::uint8_t c, std::uint16_t ticks);
// Waits until the driver's output buffer is empty and handed on, `ticks` at most and not
// past the carrier (a slow caller holds it back); true when it emptied.
bool FossilWaitOutputSent(std::uint8_t port, std::uint16_t ticks);

inline constexpr std::uint16_t kFossilCarrier = 0x0080;      // status: data carrier detect
inline constexpr std::uint16_t kFossilOutputRoom = 0x2000;   // status: the output buffer has room
inline constexpr std::uint16_t kFossilOutputEmpty = 0x4000;  // status: nothing waits in it
inline constexpr std::uint16_t kFossilNothing = 0xFFFF;      // look-ahead: nothing received

}  // namespace polldor::comm
