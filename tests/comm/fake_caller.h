#pragma once
// The caller's end of an emulated UART, in memory. It sends what a test feeds it as fast as
// the door lets it: when told to, it honours XOFF/XON from the door and the door's RTS, and
// like a real peer it sends a few more bytes after being told to stop.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/line_backend.h"

namespace polldor::comm::testing {

class FakeCaller final : public platform::LineBackend {
 public:
  FakeCaller();
  ~FakeCaller() override;

  void Feed(std::string_view bytes);
  // A byte that arrives damaged (`status`: platform::kRxParityError, ...).
  void FeedDamaged(std::uint8_t byte, std::uint8_t status);
  std::string Sent();  // what the door wrote, flushed or not
  void SetLine(platform::ModemLine line, std::optional<bool> level);
  void SetConnected(bool on);
  void SetParams(std::optional<platform::LineControl> p) { params_ = p; }
  // Honour the door's XOFF/XON, and its RTS; `latency` bytes still go after a stop.
  void HonourXonXoff(bool on);
  void HonourRts(bool on);
  void SetLatency(std::size_t bytes);
  // Hands out at most this much per read, like a line that delivers a FIFO-ful at a time.
  void SetChunk(std::size_t bytes);
  bool Dtr();
  bool Rts();
  std::size_t Unsent();  // fed bytes not yet handed to the machine
  int TimesStopped();    // how often the door stopped the sender

  int PollFd() const override { return fd_; }
  long Read(std::uint8_t* buffer, std::size_t size) override;
  std::span<const platform::RxError> ReadErrors() const override { return read_errors_; }
  void Write(const std::uint8_t* data, std::size_t size) override;
  void Flush() override {}
  bool HasPendingOutput() const override { return false; }
  std::optional<bool> Get(platform::ModemLine line) override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  bool SetParams(const platform::LineControl& params) override;
  std::optional<platform::LineControl> GetParams() override { return params_; }
  bool Connected() const override;
  std::string Describe() const override { return "fake caller"; }

 private:
  bool HeldLocked() const;
  void UpdateSignalLocked();

  int fd_;
  bool signalled_ = false;
  mutable std::mutex mu_;
  std::string input_;
  std::size_t input_pos_ = 0;
  std::vector<platform::RxError> damaged_;  // by place in input_
  std::vector<platform::RxError> read_errors_;
  std::string sent_;
  std::optional<bool> lines_[4];
  bool connected_ = true;
  bool dtr_ = true;
  bool rts_ = true;
  bool honour_xon_ = false;
  bool honour_rts_ = false;
  bool xoff_ = false;
  std::size_t latency_ = 0;
  std::size_t grace_ = 0;  // bytes still allowed after the latest stop
  std::size_t chunk_ = 4096;
  int stops_ = 0;
  std::optional<platform::LineControl> params_ = platform::LineControl{2400, 0, 8, 1};
};

}  // namespace polldor::comm::testing
