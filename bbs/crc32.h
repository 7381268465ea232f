#pragma once
// The CRC-32 of the door: reflected polynomial EDB88320h, register preset to all ones, no
// final inversion (so it is the complement of the common CRC-32 checksum).

#include <cstdint>
#include <string_view>

namespace polldor::bbs {

inline constexpr std::uint32_t kCrc32Preset = 0xFFFFFFFFu;

// Feeds more bytes into a running CRC; start with kCrc32Preset.
std::uint32_t Crc32Update(std::uint32_t crc, std::string_view bytes);
std::uint32_t Crc32Update(std::uint32_t crc, std::uint8_t byte);

inline std::uint32_t Crc32(std::string_view bytes) {
  return Crc32Update(kCrc32Preset, bytes);
}

// The key of a caller in a CRC list: the CRC of the characters of the name (not its
// length), exactly as stored.
inline std::uint32_t NameCrc(std::string_view text) {
  return Crc32(text);
}

}  // namespace polldor::bbs
