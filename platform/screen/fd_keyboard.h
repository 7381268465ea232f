#pragma once
// Keys read from a descriptor and decoded as terminal input: the sysop's terminal, or the
// file or FIFO of local keys of the headless console.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen/key_decoder.h"
#include "platform/screen/keyboard.h"

namespace polldor::platform {

class FdKeyboard final : public Keyboard {
 public:
  enum class Source {
    kTerminal,  // a tty; at end when it hangs up
    kFifo,      // a FIFO or pipe; at end once a writer has come and gone
    kFile,      // a regular file: read through to its end
  };

  // `owns_fd`: the descriptor is closed with the keyboard.
  FdKeyboard(int fd, Source source, bool owns_fd);
  ~FdKeyboard() override;
  FdKeyboard(const FdKeyboard&) = delete;
  FdKeyboard& operator=(const FdKeyboard&) = delete;

  // Opens a key file or FIFO; nullptr and `error` set when it cannot be opened.
  static std::unique_ptr<FdKeyboard> Open(const std::string& path, std::string* error);

  std::optional<std::uint16_t> ReadKeyWord() override;
  int WaitFd() const override;
  int PendingTimeoutMs() const override;
  bool AtEnd() const override;

  // Forgets half-read sequences and waiting keys (the terminal was handed to a child).
  void Reset() { decoder_.Reset(); }

 private:
  void Fill();
  void EndOfInput();
  std::int64_t MsSinceLastByte() const;

  int fd_;
  Source source_;
  bool owns_fd_;
  bool at_end_ = false;
  KeyDecoder decoder_;
  std::int64_t last_byte_ms_ = 0;  // time of day in milliseconds
};

}  // namespace polldor::platform
