#pragma once
// Key words as text, so a test's failure shows which keys came.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace polldor::test {

// "001B 4800 " for Escape and Up.
inline std::string HexKeys(const std::vector<std::uint16_t>& keys) {
  std::string out;
  for (std::uint16_t k : keys) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X ", k);
    out += buf;
  }
  return out;
}

}  // namespace polldor::test
