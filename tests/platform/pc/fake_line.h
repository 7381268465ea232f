#pragma once
// A line back end in memory for the machine's tests: the test feeds what the caller sends
// and reads what the machine flushed. Its PollFd is an eventfd that is readable while input
// waits (or after a hang-up).

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/line_backend.h"

namespace polldor::platform::pc::testing {

class FakeLine final : public LineBackend {
 public:
  FakeLine();
  ~FakeLine() override;

  // The far side.
  void Feed(std::string_view bytes);
  // A byte that arrives damaged (`status`: kRxParityError, kRxFramingError, kRxBreak).
  void FeedDamaged(std::uint8_t byte, std::uint8_t status);
  void HangUp();
  std::string Sent();     // flushed so far
  std::string Pending();  // written but not flushed
  int FlushCount();
  // How often the machine asked whether output waits: once per turn of its loop.
  int PendingChecks();
  void SetLine(ModemLine line, std::optional<bool> level);
  void SetConnected(bool on);
  void SetParamsAnswer(std::optional<LineControl> p);
  void SetDropOnDtr(bool on);   // a socket: dropping DTR ends the call
  void SetHoldOnRts(bool on);   // no RTS wire: RTS down holds the caller back
  void SetBacklogged(bool on);  // the peer has not taken what it was sent
  bool Dtr();
  bool Rts();
  std::vector<LineControl> ParamsSet();
  std::vector<bool> BreaksSet();
  int ReadCalls();
  // Hands out at most this much per read, like a line that delivers a FIFO-ful at a time.
  void SetChunk(std::size_t bytes);

  // LineBackend
  int PollFd() const override { return fd_; }
  long Read(std::uint8_t* buffer, std::size_t size) override;
  std::span<const RxError> ReadErrors() const override { return read_errors_; }
  void Write(const std::uint8_t* data, std::size_t size) override;
  void Flush() override;
  bool HasPendingOutput() const override;
  std::optional<bool> Get(ModemLine line) override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  void SetBreak(bool on) override;
  bool SetParams(const LineControl& params) override;
  std::optional<LineControl> GetParams() override;
  bool Connected() const override;
  bool InputHeld() const override;
  bool OutputBacklogged() const override;
  std::string Describe() const override { return "fake"; }

 private:
  void Signal();
  void Unsignal();

  int fd_;
  mutable std::mutex mu_;
  std::string input_;
  std::size_t input_pos_ = 0;
  std::vector<RxError> damaged_;  // by place in input_
  std::vector<RxError> read_errors_;
  bool hung_up_ = false;
  std::string pending_;
  std::string sent_;
  int flushes_ = 0;
  mutable int pending_checks_ = 0;
  int reads_ = 0;
  std::size_t chunk_ = 1 << 20;
  std::optional<bool> lines_[4];
  bool connected_ = true;
  bool drop_on_dtr_ = false;
  bool hold_on_rts_ = false;
  bool backlogged_ = false;
  bool dtr_ = true;
  bool rts_ = true;
  std::optional<LineControl> params_;
  std::vector<LineControl> params_set_;
  std::vector<bool> breaks_;
};

}  // namespace polldor::platform::pc::testing
