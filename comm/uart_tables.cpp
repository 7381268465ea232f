/*
 * Holds the port address, IRQ and vector tables, the default options and the table of open ports,
 * and settles where COM3 and COM4 live. The tables are writable, and their start values are kept
 * apart as constants so that ResetPortTables can bring them back. Ports count from 0 throughout,
 * so index 2 is COM3.
 */
#include <algorithm>
#include <iterator>
#include <string>

#include "comm/uart_driver.h"
#include "platform/pc/pc.h"

namespace polldor::comm {

namespace {

constexpr std::uint16_t kStartPortBase[kComPorts] = {0x3F8,  0x2F8,  0x3E8,  0x2E8,
                                                     0x4220, 0x4228, 0x5220, 0x5228};
constexpr std::uint8_t kStartPortIrq[kComPorts] = {4, 3, 4, 3, 3, 3, 3, 3};
// Each vector is the IRQ plus 8: IRQ 4 uses 0Ch and IRQ 3 uses 0Bh. A change to one table needs
// the matching change in the other.
constexpr std::uint8_t kStartPortVector[kComPorts] = {0x0C, 0x0B, 0x0C, 0x0B,
                                                      0x0B, 0x0B, 0x0B, 0x0B};
constexpr std::uint8_t kStartCom34AddressMode = 2;
// This sets each option from 0001h to 0040h except kOptEitherCase, so by default a close restores
// the registers and then writes 0 to MCR.
constexpr std::uint16_t kStartPortOptions = 0x0077;

constexpr std::uint16_t kPs2Com3 = 0x3220;
constexpr std::uint16_t kPs2Com4 = 0x3228;
constexpr std::uint16_t kAtCom3 = 0x3E8;
constexpr std::uint16_t kAtCom4 = 0x2E8;
constexpr std::uint8_t kPs2ModelByte = 0xFC;

}  // namespace

std::uint16_t PortBase[kComPorts] = {kStartPortBase[0], kStartPortBase[1], kStartPortBase[2],
                                     kStartPortBase[3], kStartPortBase[4], kStartPortBase[5],
                                     kStartPortBase[6], kStartPortBase[7]};
std::uint8_t PortIrq[kComPorts] = {kStartPortIrq[0], kStartPortIrq[1], kStartPortIrq[2],
                                   kStartPortIrq[3], kStartPortIrq[4], kStartPortIrq[5],
                                   kStartPortIrq[6], kStartPortIrq[7]};
std::uint8_t PortVector[kComPorts] = {kStartPortVector[0], kStartPortVector[1], kStartPortVector[2],
                                      kStartPortVector[3], kStartPortVector[4], kStartPortVector[5],
                                      kStartPortVector[6], kStartPortVector[7]};
std::uint8_t Com34AddressMode = kStartCom34AddressMode;
std::uint16_t DefaultPortOptions = kStartPortOptions;
UartRecord* OpenPortTable[kOpenPortEntries + 1] = {};

// OpenPortTable is left alone, so open ports stay reachable and keep the addresses copied into
// their records.
void ResetPortTables() {
  std::copy(std::begin(kStartPortBase), std::end(kStartPortBase), PortBase);
  std::copy(std::begin(kStartPortIrq), std::end(kStartPortIrq), PortIrq);
  std::copy(std::begin(kStartPortVector), std::end(kStartPortVector), PortVector);
  Com34AddressMode = kStartCom34AddressMode;
  DefaultPortOptions = kStartPortOptions;
}

// Modes 0 to 2 overwrite the table entry of COM3 or COM4 at each call, so a custom address there
// survives just with a higher mode. The port is not checked here and must be below kComPorts.
std::uint16_t SettlePortBase(std::uint8_t port) {
  if (port == 2 || port == 3) {
    const bool com3 = port == 2;
    bool ps2 = false;
    switch (Com34AddressMode) {
      case 0:
        ps2 = true;
        break;
      case 1:
        ps2 = false;
        break;
      case 2:
        ps2 = IsPs2Machine();
        break;
      default:
        return PortBase[port];
    }
    PortBase[port] = ps2 ? (com3 ? kPs2Com3 : kPs2Com4) : (com3 ? kAtCom3 : kAtCom4);
  }
  return PortBase[port];
}

// FCh is also the AT's model byte, so the submodel decides: 2 fails and 3 passes. Without a BIOS
// configuration the answer is false, which selects the AT addresses in mode 2.
bool IsPs2Machine() {
  if (platform::pc::BiosModelByte() != kPs2ModelByte) return false;
  const auto config = platform::pc::BiosSystemConfiguration();
  return config && config->model == kPs2ModelByte && config->submodel >= 3;
}

// The sum is an int, so port 255 gives COM256 instead of wrapping to COM0.
std::string ComName(std::uint8_t port) {
  return "COM" + std::to_string(port + 1);
}

const char* UartTypeName(std::uint8_t type) {
  static const char* const kNames[] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};
  return type < 5 ? kNames[type] : kNames[0];
}

// The order is that of the parity codes SetLine takes, and an unknown code reads as None, just as
// SetLine programs it.
const char* ParityName(std::uint8_t parity) {
  static const char* const kNames[] = {"None", "Odd", "Even", "Mark", "Space"};
  return parity < 5 ? kNames[parity] : kNames[0];
}

}  // namespace polldor::comm
