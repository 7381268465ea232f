/*
 * Computes the door's CRC-32 one byte at a time from a table built at compile time; the string
 * overload runs through the single-byte one, so a text fed in pieces gives the same value as the
 * whole.
 */
#include "bbs/crc32.h"

#include <array>

namespace polldor::bbs {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, std::uint8_t byte) {
  return kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

std::uint32_t Crc32Update(std::uint32_t crc, std::string_view bytes) {
  for (char c : bytes)
    crc = Crc32Update(crc, static_cast<std::uint8_t>(c));
  return crc;
}

}  // namespace polldor::bbs
