/*
 * Answers the line interface with constants and keeps no state: a read reports nothing yet rather
 * than a line gone, and a write leaves nothing pending.
 */
#pragma once
// Nothing attached: output goes nowhere, nothing arrives, there is no carrier.

#include <optional>
#include <string>

#include "platform/line/line_backend.h"

namespace polldor::platform {

class NullBackend final : public LineBackend {
 public:
  int PollFd() const override { return -1; }
  long Read(std::uint8_t*, std::size_t) override { return 0; }
  void Write(const std::uint8_t*, std::size_t) override {}
  void Flush() override {}
  bool HasPendingOutput() const override { return false; }
  std::optional<bool> Get(ModemLine line) override {
    // The carrier is a definite false, since a line with nobody on it is down; the others get
    // nullopt, meaning there is no such line to ask about.
    if (line == ModemLine::kDcd) return false;
    return std::nullopt;
  }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  bool SetParams(const LineControl&) override { return false; }
  std::optional<LineControl> GetParams() override { return std::nullopt; }
  bool Connected() const override { return false; }
  std::string Describe() const override { return "none"; }
};

}  // namespace polldor::platform
