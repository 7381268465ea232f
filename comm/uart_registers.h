#pragma once
// 8250/16450/16550 register offsets and bits, and the 8259 controller ports.

#include <cstdint>

namespace polldor::comm::uart {

// Register offsets from the base address.
inline constexpr std::uint16_t kRbr = 0;  // receive buffer (read)
inline constexpr std::uint16_t kThr = 0;  // transmit holding register (write)
inline constexpr std::uint16_t kDll = 0;  // divisor latch low (DLAB set)
inline constexpr std::uint16_t kIer = 1;  // interrupt enable
inline constexpr std::uint16_t kDlm = 1;  // divisor latch high (DLAB set)
inline constexpr std::uint16_t kIir = 2;  // interrupt identification (read)
inline constexpr std::uint16_t kFcr = 2;  // FIFO control (write)
inline constexpr std::uint16_t kLcr = 3;  // line control
inline constexpr std::uint16_t kMcr = 4;  // modem control
inline constexpr std::uint16_t kLsr = 5;  // line status
inline constexpr std::uint16_t kMsr = 6;  // modem status
inline constexpr std::uint16_t kScr = 7;  // scratch

// IER.
inline constexpr std::uint8_t kIerNormal = 0x0D;  // received data, line status, modem status
inline constexpr std::uint8_t kIerWithTx = 0x0F;  // the same plus transmit holding empty

// IIR.
inline constexpr std::uint8_t kIirNonePending = 0x01;  // no interrupt pending
inline constexpr std::uint8_t kIirCauseMask = 0x06;    // bits 2..1: the cause
inline constexpr std::uint8_t kIirModemStatus = 0x00;  // modem status changed
inline constexpr std::uint8_t kIirThre = 0x02;         // transmit holding register empty
inline constexpr std::uint8_t kIirRxData = 0x04;       // received data (or FIFO time-out)
inline constexpr std::uint8_t kIirLineStatus = 0x06;   // line status error or break
inline constexpr std::uint8_t kIirFifoBits = 0xC0;     // bits 7..6: FIFO state
inline constexpr std::uint8_t kIirFifoWorking = 0xC0;  // 11: FIFO on and working (16550A)
inline constexpr std::uint8_t kIirFifoBroken = 0x80;   // 10: FIFO on but unusable (16550)

// FCR.
inline constexpr std::uint8_t kFcrEnable = 0x01;     // FIFO on
inline constexpr std::uint8_t kFcrTrigger1 = 0x01;   // on, receive trigger at 1 byte
inline constexpr std::uint8_t kFcrTrigger4 = 0x41;   // on, trigger at 4 bytes
inline constexpr std::uint8_t kFcrTrigger8 = 0x81;   // on, trigger at 8 bytes
inline constexpr std::uint8_t kFcrTrigger14 = 0xC1;  // on, trigger at 14 bytes

// LCR.
inline constexpr std::uint8_t kLcrDlab = 0x80;        // divisor latch access
inline constexpr std::uint8_t kLcrBreak = 0x40;       // force a break on the line
inline constexpr std::uint8_t kLcrTwoStops = 0x04;    // two stop bits
inline constexpr std::uint8_t kLcrParityOn = 0x08;    // parity enabled
inline constexpr std::uint8_t kLcrParityBits = 0x38;  // parity enable, even, stick
inline constexpr std::uint8_t kLcrWordBits = 0x03;    // data bits - 5

// MCR.
inline constexpr std::uint8_t kMcrDtr = 0x01;   // data terminal ready
inline constexpr std::uint8_t kMcrRts = 0x02;   // request to send
inline constexpr std::uint8_t kMcrOut2 = 0x08;  // gates the interrupt line onto the bus

// LSR.
inline constexpr std::uint8_t kLsrDataReady = 0x01;  // a received byte is waiting
inline constexpr std::uint8_t kLsrOverrun = 0x02;    // a byte was lost in the receiver
inline constexpr std::uint8_t kLsrParity = 0x04;     // parity error
inline constexpr std::uint8_t kLsrFraming = 0x08;    // framing error
inline constexpr std::uint8_t kLsrBreak = 0x10;      // break received
inline constexpr std::uint8_t kLsrThre = 0x20;       // transmit holding register empty
inline constexpr std::uint8_t kLsrTemt = 0x40;       // transmitter entirely empty
inline constexpr std::uint8_t kLsrErrors = 0x0E;     // overrun, parity, framing
inline constexpr std::uint8_t kLsrErrorsAndBreak = 0x1E;

// MSR.
inline constexpr std::uint8_t kMsrDeltaCts = 0x01;  // CTS changed
inline constexpr std::uint8_t kMsrDeltaDsr = 0x02;  // DSR changed
inline constexpr std::uint8_t kMsrDeltaDcd = 0x08;  // DCD changed
inline constexpr std::uint8_t kMsrDeltas = 0x0B;    // the change bits kept until cleared
inline constexpr std::uint8_t kMsrCts = 0x10;       // clear to send
inline constexpr std::uint8_t kMsrDsr = 0x20;       // data set ready
inline constexpr std::uint8_t kMsrDcd = 0x80;       // data carrier detect

// 8259 interrupt controllers.
inline constexpr std::uint16_t kPic1Command = 0x20;
inline constexpr std::uint16_t kPic1Mask = 0x21;
inline constexpr std::uint16_t kPic2Command = 0xA0;
inline constexpr std::uint16_t kPic2Mask = 0xA1;
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;  // non-specific EOI
inline constexpr std::uint8_t kCascadeMask = 0x04;     // IRQ 2 carries the second controller

}  // namespace polldor::comm::uart
