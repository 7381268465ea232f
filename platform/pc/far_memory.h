#pragma once
// The few blocks of real-mode memory the emulated machine publishes, by far address.

#include <cstdint>

namespace polldor::platform::pc {

// The FOSSIL stand-in's identification text, zero-terminated, in an option-ROM area.
constexpr std::uint16_t kFossilIdentSegment = 0xC800;
constexpr std::uint16_t kFossilIdentOffset = 0x0010;

}  // namespace polldor::platform::pc
