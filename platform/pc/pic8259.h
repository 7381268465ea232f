#pragma once
// One 8259A programmable interrupt controller: edge-triggered requests, fixed priority
// (line 0 highest), mask, in-service register, specific and non-specific end of interrupt,
// the initialisation sequence and the register read select of OCW3.

#include <bit>
#include <cstdint>

namespace polldor::platform::pc {

class Pic8259 {
 public:
  Pic8259(std::uint8_t vector_base, std::uint8_t mask);

  // The level of request line `line` (0..7); a rising edge sets the request.
  void SetLine(int line, bool level) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    if (level) {
      if (!(levels_ & bit)) irr_ |= bit;
      levels_ |= bit;
    } else {
      // An edge request stays latched after the line falls, as on the chip.
      levels_ &= static_cast<std::uint8_t>(~bit);
    }
  }
  // The line the chip would signal to the CPU now, or -1.
  int PendingLine() const {
    const unsigned requests = irr_ & static_cast<std::uint8_t>(~imr_);
    if (requests == 0) return -1;
    const int request = std::countr_zero(requests);
    // An interrupt of the same or higher priority in service holds it back.
    if (isr_ != 0 && std::countr_zero(unsigned{isr_}) <= request) return -1;
    return request;
  }
  // Interrupt acknowledge: the line moves from requested to in service.
  void Acknowledge(int line) {
    irr_ &= static_cast<std::uint8_t>(~(1u << line));
    isr_ |= static_cast<std::uint8_t>(1u << line);
  }
  void EndOfInterrupt(int line) { isr_ &= static_cast<std::uint8_t>(~(1u << line)); }
  void ClearRequest(int line) { irr_ &= static_cast<std::uint8_t>(~(1u << line)); }

  std::uint8_t vector_base() const { return vector_base_; }
  std::uint8_t mask() const { return imr_; }
  std::uint8_t in_service() const { return isr_; }
  std::uint8_t requests() const { return irr_; }

  // a0 is the address bit: 0 for 20h/A0h, 1 for 21h/A1h.
  std::uint8_t Read(int a0) const;
  void Write(int a0, std::uint8_t value) {
    // Every interrupt handler ends with a non-specific EOI: it needs no call.
    if (a0 == 0 && value == kNonSpecificEoi) {
      if (isr_ != 0) EndOfInterrupt(std::countr_zero(unsigned{isr_}));
      return;
    }
    WriteRegister(a0, value);
  }

 private:
  static constexpr std::uint8_t kNonSpecificEoi = 0x20;

  void WriteRegister(int a0, std::uint8_t value);

  enum class InitStep { kNone, kIcw2, kIcw3, kIcw4 };

  std::uint8_t vector_base_;
  std::uint8_t imr_;
  std::uint8_t irr_ = 0;
  std::uint8_t isr_ = 0;
  std::uint8_t levels_ = 0;  // the request lines as last seen, for edge detection
  bool read_isr_ = false;
  InitStep init_ = InitStep::kNone;
  bool expect_icw3_ = false;
  bool expect_icw4_ = false;
};

}  // namespace polldor::platform::pc
