/*
 * Checks the CRC-32 against known values: the usual final inversion is left out, so empty text
 * yields the preset 0xFFFFFFFF. Feeding text in pieces must equal one pass.
 */
#include "bbs/crc32.h"

#include <gtest/gtest.h>

namespace polldor::bbs {
namespace {

TEST(Crc32Test, IsTheComplementOfTheCommonChecksum) {
  EXPECT_EQ(NameCrc("abc"), 0xCADBBE3Du);
  EXPECT_EQ(NameCrc(""), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32("123456789"), ~0xCBF43926u);
  EXPECT_NE(NameCrc("ABC"), NameCrc("abc"));  // the name exactly as stored
}

TEST(Crc32Test, IncrementalEqualsWhole) {
  std::uint32_t crc = kCrc32Preset;
  crc = Crc32Update(crc, "12345");
  crc = Crc32Update(crc, static_cast<std::uint8_t>('6'));
  crc = Crc32Update(crc, "789");
  EXPECT_EQ(crc, Crc32("123456789"));
}

}  // namespace
}  // namespace polldor::bbs
