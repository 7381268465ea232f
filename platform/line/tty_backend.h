#pragma once
// A serial line on a Linux terminal device: speed and format through termios, the modem
// lines through the modem-control ioctls, break through TIOCSBRK/TIOCCBRK. The terminal is
// in raw mode while the door holds it and is put back as found afterwards. Parity and
// framing errors and breaks, which the driver marks, go on as damaged bytes.

#include <termios.h>

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/line/marked_input.h"
#include "platform/line/stream_backend.h"

namespace polldor::platform {

class TtyBackend final : public StreamBackend {
 public:
  // Opens a device by path, without waiting for carrier and without becoming its
  // controlling process. The modem lines are watched by the door, so the kernel is told to
  // ignore carrier (CLOCAL) and to leave RTS/CTS to the door's driver.
  static std::unique_ptr<TtyBackend> Open(const std::string& path, bool telnet, std::string* error);
  // A terminal descriptor handed over by the BBS. The descriptor itself is left as it is
  // (its file flags are shared with the BBS); the line works on its own descriptor of the
  // same terminal.
  static std::unique_ptr<TtyBackend> Adopt(int fd, bool telnet, std::string* error);
  ~TtyBackend() override;

  // Without telnet the driver marks parity and framing errors and breaks; they come out of
  // ReadErrors, the damaged bytes in place.
  long Read(std::uint8_t* buffer, std::size_t size) override;
  std::span<const RxError> ReadErrors() const override { return errors_; }

  // CTS, DSR, DCD, RI from TIOCMGET. A terminal without modem lines (a pseudo-terminal)
  // has none of them, and its carrier is the line being up.
  std::optional<bool> Get(ModemLine line) override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  void SetBreak(bool on) override;
  bool SetParams(const LineControl& params) override;
  std::optional<LineControl> GetParams() override;
  std::string Describe() const override { return name_; }

 private:
  TtyBackend(Descriptors fds, bool telnet, std::string name, const termios& saved,
             const termios& set);
  void SetModemBit(int bit, bool on);

  std::string name_;
  termios saved_;
  bool marks_;  // the driver marks damaged bytes
  // The line checks parity: set from the foreground, read by the machine thread.
  std::atomic<bool> parity_;
  MarkedInputDecoder decoder_;
  std::vector<RxError> errors_;
};

}  // namespace polldor::platform
