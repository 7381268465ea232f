#pragma once
// The one status word of the communications code. A code that passes through ReportError
// carries kReported more than its base code; callers compare PortStatus mod 10000.

#include <cstdint>

namespace polldor::comm {

extern std::uint16_t PortStatus;

inline constexpr std::uint16_t kReported = 10000;

// Base codes.
inline constexpr std::uint16_t kStatusOk = 0;
inline constexpr std::uint16_t kStatusNoMemory = 8;        // record or buffer allocation
inline constexpr std::uint16_t kStatusNoPortEntry = 2900;  // at most four ports open
inline constexpr std::uint16_t kStatusOverrun = 2901;      // receiver overrun
inline constexpr std::uint16_t kStatusParity = 2902;       // parity error
inline constexpr std::uint16_t kStatusFraming = 2903;      // framing error
inline constexpr std::uint16_t kStatusTooFew = 2920;       // block read short of its length
inline constexpr std::uint16_t kStatusBufferFull = 2921;   // no room, or input dropped
inline constexpr std::uint16_t kStatusBufferEmpty = 2922;  // nothing (complete) buffered
inline constexpr std::uint16_t kStatusTimeout = 2923;      // time limit passed
inline constexpr std::uint16_t kStatusRanDry = 2924;       // input ended before a terminator
inline constexpr std::uint16_t kStatusTooLong = 2925;      // 255 characters, no terminator
inline constexpr std::uint16_t kStatusAborted = 2926;      // the abort function said stop
inline constexpr std::uint16_t kStatusUnsupported = 2931;  // modem operation not supported
inline constexpr std::uint16_t kStatusBadSize = 8901;      // buffer size or flow threshold
inline constexpr std::uint16_t kStatusBadBaud = 8903;      // baud outside 110..115200
inline constexpr std::uint16_t kStatusBadRequest = 8904;   // zero length, options or index
inline constexpr std::uint16_t kStatusNoUart = 8906;       // nothing answers at the address

// PortStatus with the reporting offset taken off.
inline std::uint16_t BaseStatus() {
  return static_cast<std::uint16_t>(PortStatus % kReported);
}

}  // namespace polldor::comm
