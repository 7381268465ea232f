#include "platform/pc/pic8259.h"

#include <bit>

namespace polldor::platform::pc {
namespace {

constexpr std::uint8_t kIcw1 = 0x10;  // bit 4 of a write to the command port
constexpr std::uint8_t kIcw1NeedIcw4 = 0x01;
constexpr std::uint8_t kIcw1Single = 0x02;  // no cascade: no ICW3 follows
constexpr std::uint8_t kOcw3 = 0x08;        // bit 3 set, bit 4 clear
constexpr std::uint8_t kOcw3ReadRegister = 0x02;
constexpr std::uint8_t kOcw3SelectIsr = 0x01;
constexpr std::uint8_t kOcw2Eoi = 0x20;
constexpr std::uint8_t kOcw2Specific = 0x40;

int LowestBit(unsigned bits) {
  bits &= 0xFFu;
  return bits == 0 ? -1 : std::countr_zero(bits);
}

}  // namespace

Pic8259::Pic8259(std::uint8_t vector_base, std::uint8_t mask)
    : vector_base_(vector_base), imr_(mask) {}

std::uint8_t Pic8259::Read(int a0) const {
  if (a0) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic8259::WriteRegister(int a0, std::uint8_t value) {
  if (!a0) {
    if (value & kIcw1) {
      // Initialisation clears the mask and the in-service state.
      imr_ = 0;
      isr_ = 0;
      irr_ = 0;
      read_isr_ = false;
      expect_icw3_ = !(value & kIcw1Single);
      expect_icw4_ = (value & kIcw1NeedIcw4) != 0;
      init_ = InitStep::kIcw2;
    } else if (value & kOcw3) {
      if (value & kOcw3ReadRegister) read_isr_ = (value & kOcw3SelectIsr) != 0;
    } else if (value & kOcw2Eoi) {
      // Rotation is not modelled: a rotating EOI ends the interrupt like a plain one.
      if (value & kOcw2Specific) {
        EndOfInterrupt(value & 0x07);
      } else {
        int line = LowestBit(isr_);
        if (line >= 0) EndOfInterrupt(line);
      }
    }
    return;
  }
  switch (init_) {
    case InitStep::kIcw2:
      vector_base_ = value & 0xF8;
      init_ = expect_icw3_ ? InitStep::kIcw3 : expect_icw4_ ? InitStep::kIcw4 : InitStep::kNone;
      return;
    case InitStep::kIcw3:
      init_ = expect_icw4_ ? InitStep::kIcw4 : InitStep::kNone;
      return;
    case InitStep::kIcw4:
      init_ = InitStep::kNone;
      return;
    case InitStep::kNone:
      imr_ = value;
      return;
  }
}

}  // namespace polldor::platform::pc
