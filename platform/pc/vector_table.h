#pragma once
// The 256 interrupt vectors; an entry is a handler function or null.

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/pc/pc.h"

namespace polldor::platform::pc {

class VectorTable {
 public:
  VectorTable() { Clear(); }
  void Set(std::uint8_t vector, InterruptHandler h) { table_[vector].store(h); }
  InterruptHandler Get(std::uint8_t vector) const { return table_[vector].load(); }
  void Clear() {
    for (auto& e : table_)
      e.store(nullptr);
  }

 private:
  std::array<std::atomic<InterruptHandler>, 256> table_;
};

}  // namespace polldor::platform::pc
