#pragma once
// How the door opens its own port: buffer sizes and the flow-control thresholds that put
// the door file's choice (XON/XOFF or RTS/CTS) in force within them.

#include <cstdint>

namespace polldor::comm {

inline constexpr std::uint16_t kDoorBufferSize = 1024;
// The peer is stopped with a quarter of the buffer still free for what it sends before it
// reacts, and let go again once three quarters are free.
inline constexpr std::uint16_t kDoorFlowStopAt = kDoorBufferSize * 3 / 4;
inline constexpr std::uint16_t kDoorFlowResumeBelow = kDoorBufferSize / 4;

}  // namespace polldor::comm
