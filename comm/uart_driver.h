#pragma once
// The UART driver: 8250, 16450 and 16550-family UARTs driven through port I/O, their
// interrupts through the 8259 controllers, received bytes gathered and queued bytes sent by
// its own interrupt handler. ComPort wraps one open port of it.
//
// Functions whose name ends in Locked expect interrupts to be disabled already; the
// interrupt handler calls only those, never anything that disables interrupts itself.

#include <cstdint>
#include <string>

#include "comm/uart_record.h"
#include "comm/uart_transmit.h"

namespace polldor::comm {

inline constexpr int kComPorts = 8;
inline constexpr int kOpenPortEntries = 32;
inline constexpr int kEntryPoints = 4;
inline constexpr std::uint16_t kMinBufferSize = 10;
inline constexpr std::uint16_t kMaxBufferSize = 65521;

// Port tables, indexed by port number (0 = COM1). The base of COM3 and COM4 is settled by
// Com34AddressMode when such a port is opened and written back here.
extern std::uint16_t PortBase[kComPorts];
extern std::uint8_t PortIrq[kComPorts];
extern std::uint8_t PortVector[kComPorts];
// 0: always 3220h/3228h; 1: always 3E8h/2E8h; 2: the first on a PS/2-class machine; 3: as is.
extern std::uint8_t Com34AddressMode;
// The option word a port opened as it is takes.
extern std::uint16_t DefaultPortOptions;
// Entries 1..32; entry 0 is never used.
extern UartRecord* OpenPortTable[kOpenPortEntries + 1];

// The tables and settings above (the open-port table aside) back at their start-up values.
void ResetPortTables();

// UART type codes.
inline constexpr std::uint8_t kUartNone = 0;
inline constexpr std::uint8_t kUart8250B = 1;
inline constexpr std::uint8_t kUart16450 = 2;
inline constexpr std::uint8_t kUart16550 = 3;
inline constexpr std::uint8_t kUart16550A = 4;

// Line settings.
inline constexpr std::int32_t kMinBaud = 110;
inline constexpr std::int32_t kMaxBaud = 115200;

// The base address the port uses, COM3 and COM4 settled by the address mode.
std::uint16_t SettlePortBase(std::uint8_t port);

// --- Opening and closing ---------------------------------------------------------------------
void Open(UartRecord*& rec, std::uint8_t port, std::uint16_t in_size, std::uint16_t out_size);
void OpenFull(UartRecord*& rec, std::uint8_t port, std::int32_t baud, std::uint8_t parity,
              std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t in_size,
              std::uint16_t out_size, std::uint16_t options);
void Close(UartRecord*& rec);
// The exit handler: closes every port still open, entries 1 to 32 in order.
void CloseAllPorts();

void ActivatePort(UartRecord& rec, bool set_vector);
void DeactivatePort(UartRecord& rec, bool restore_vector);
void SavePortState(std::uint16_t base, SavedUartState& state);
void RestorePortState(std::uint16_t base, const SavedUartState& state);

// --- Line and modem control --------------------------------------------------------------------
void SetLine(UartRecord& rec, std::int32_t baud, std::uint8_t parity, std::uint8_t data_bits,
             std::uint8_t stop_bits);
void GetLine(UartRecord& rec, std::int32_t& baud, std::uint8_t& parity, std::uint8_t& data_bits,
             std::uint8_t& stop_bits, bool from_hardware);
void SetModemControl(UartRecord& rec, bool dtr, bool rts);
void GetModemControl(UartRecord& rec, bool& dtr, bool& rts);
void SendBreak(UartRecord& rec);

// --- Data ----------------------------------------------------------------------------------
void GetChar(UartRecord& rec, std::uint8_t& c);
void PeekChar(UartRecord& rec, std::uint8_t& c, std::uint16_t index);
void PutChar(UartRecord& rec, std::uint8_t c);
// Queues as much of `data` as the output ring has room for, in one section with interrupts
// disabled, and starts the transmitter once if it is idle; returns the count queued.
std::size_t QueueOutput(UartRecord& rec, const std::uint8_t* data, std::size_t len);
// The same for all of `data` or nothing: false, and nothing queued, without room for it all.
[[nodiscard]] bool QueueWhole(UartRecord& rec, const std::uint8_t* data, std::size_t len);
void StartTransmitter(UartRecord& rec);
[[nodiscard]] bool CharReady(UartRecord& rec);
[[nodiscard]] bool TransmitReady(UartRecord& rec);
void ReportError(UartRecord& rec, std::uint16_t code);

// After bytes were taken: gives the lines back (hardware) or sends XON (software) once the
// input count is below the resume thresholds.
void ReleaseReceiveFlowLocked(UartRecord& rec);
// Takes the byte at the input tail; the count must be above 0.
std::uint8_t TakeInputLocked(UartRecord& rec);
// The common part of the four interrupt entry points.
void ServiceInterruptLocked(UartRecord& rec);

// --- Detection and FIFO --------------------------------------------------------------------
[[nodiscard]] bool UartPresent(std::uint16_t base);
[[nodiscard]] std::uint8_t UartType(std::uint16_t base, bool full_test);
[[nodiscard]] bool FifoEnabled(std::uint16_t base);
void SetFifo(std::uint16_t base, bool enable, std::uint8_t level);
[[nodiscard]] bool IsPs2Machine();

std::string ComName(std::uint8_t port);
const char* UartTypeName(std::uint8_t type);
// "None", "Odd", "Even", "Mark", "Space".
const char* ParityName(std::uint8_t parity);

}  // namespace polldor::comm
