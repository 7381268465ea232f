/*
 * Finds a real-mode far address in the table of published blocks and returns the bytes from there
 * on.
 */
#include "platform/pc/far_memory.h"

#include <cstring>

#include "platform/pc/pc.h"

namespace polldor::platform::pc {
namespace {

constexpr char kFossilIdent[] = "polldor FOSSIL stand-in, revision 5";

struct FarBlock {
  std::uint32_t linear;
  const std::uint8_t* data;
  std::size_t size;
};

std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
  return (static_cast<std::uint32_t>(segment) << 4) + offset;
}

}  // namespace

// Addresses are compared in linear form, so C800:0010 and C801:0000 both reach C8010h. The span
// runs to the block's end, the text's terminating zero included; an address outside gives an empty
// span.
std::span<const std::uint8_t> ReadFarMemory(std::uint16_t segment, std::uint16_t offset) {
  static const FarBlock kBlocks[] = {
      {Linear(kFossilIdentSegment, kFossilIdentOffset),
       reinterpret_cast<const std::uint8_t*>(kFossilIdent), sizeof kFossilIdent},
  };
  std::uint32_t at = Linear(segment, offset);
  for (const FarBlock& b : kBlocks) {
    if (at >= b.linear && at < b.linear + b.size) {
      return {b.data + (at - b.linear), b.size - (at - b.linear)};
    }
  }
  return {};
}

}  // namespace polldor::platform::pc
