#pragma once
// The CAPT command, the CRC list of callers who answered, and the REPE test that looks a
// caller up in a capture file or a CRC list.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "terminal/door_terminal.h"

namespace polldor::engine {

struct ScriptState;

// The lines of one answer that all go under its one number (the choices of a MULT, the
// lines of a multi-line response, the "Please specify" line). The next answer gets the
// next number only when a line was written: an answer the end of the call cut off before
// its first line leaves its number to the "Ended early" line.
class AnswerLines {
 public:
  explicit AnswerLines(terminal::DoorTerminal& t) : t_(t), number_(t.AnswerNumber) {}
  // After each LogAnswer of the answer.
  void Written() {
    if (t_.AnswerNumber == number_) return;
    any_ = true;
    t_.AnswerNumber = number_;
  }
  void Done() { t_.AnswerNumber = any_ ? static_cast<std::uint8_t>(number_ + 1) : number_; }

 private:
  terminal::DoorTerminal& t_;
  std::uint8_t number_;
  bool any_ = false;
};

// The header of a CRC list: "POLLDOR CRC FILE", CR, LF and two Ctrl-Z.
inline constexpr std::string_view kCrcListHeader = "POLLDOR CRC FILE\r\n\x1a\x1a";
static_assert(kCrcListHeader.size() == 20);

// How long a node waits for another node's lock on a shared file before it reports the
// file as busy.
inline constexpr std::chrono::seconds kLockWait{5};

// !CAPT [file | ON | OFF] [crc list]: ends the capture for a false switch without a ".",
// else (re)opens the capture on the file named (one with a ".") or POLLDOR.CAP, and with
// UseCrcList appends the caller to the CRC list named by the third word: once the block is
// in the file complete, or at once where the board allows no retakes.
void CaptureCommand(ScriptState& state, std::string_view argument, std::string_view crc_list);

// Appends one record to a CRC list, creating it with its header when it is new, empty or
// shorter than the header.
// The file stays locked from finding its end to the write, so two nodes finishing at once
// both keep their record. The lock is waited for at most kLockWait, less when `give_up`
// says the call has ended; a list still busy then, and every I/O error, throw
// platform::FatalIoError.
void AppendCrcRecord(std::string_view list_name, std::uint32_t crc,
                     const std::function<bool()>& give_up = {});

// Whether `user_name` has answered before: with `use_crc_list` the file is a CRC list
// searched for NameCrc(user_name), else a capture file searched for a block header with
// exactly that name, in a block that did not end early unless `every_block`. A file that
// cannot be opened writes "File does not exist!" on the local console and counts as not
// answered.
bool AlreadyAnswered(std::string_view file_name, bool use_crc_list, std::string_view user_name,
                     bool every_block = false);

}  // namespace polldor::engine
