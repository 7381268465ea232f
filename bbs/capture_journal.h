#pragma once
// One caller's block of a capture file that several nodes share. The lines of the block go
// to a journal of this node as they come, so nothing answered is lost if the door is
// killed; when the block ends it is appended to the shared file in one write under the
// file's lock, so the blocks of different callers never interleave. A journal a killed door
// left behind is appended at the next start.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_file.h"

namespace polldor::bbs {

class CaptureJournal {
 public:
  CaptureJournal() = default;
  // A block not closed stays in its journal, for the next start to append.
  ~CaptureJournal();
  CaptureJournal(const CaptureJournal&) = delete;
  CaptureJournal& operator=(const CaptureJournal&) = delete;

  // Opens the shared file `name` (a DOS name) for adding, creating it when it is missing,
  // and starts the block's journal in the current directory. 0 or the DOS error of the
  // shared file's open. Where no journal can be made (a directory the door may not write)
  // the lines go straight to the shared file, as whole lines, as they come.
  [[nodiscard]] int Open(std::string_view name);
  bool IsOpen() const { return capture_.IsOpen(); }
  // The line and CR LF, in the journal at once. An I/O error throws platform::FatalIoError.
  void WriteLine(std::string_view text);
  // Appends the block to the shared file and removes the journal. The lock is waited for at
  // most kLockWait, less when `give_up` says the call has ended; a file still busy then, and
  // every I/O error, throw platform::FatalIoError, and the journal stays for the next start.
  void Close(const std::function<bool()>& give_up = {});

 private:
  void Abandon();

  platform::DosFile capture_;
  platform::DosFile journal_;  // closed: the lines go straight to capture_
  std::string block_;
  std::size_t mark_offset_ = 0;  // where in the journal the block's offset goes
  bool first_direct_ = false;    // no journal, and nothing written yet
};

// The head of a journal: the magic line, the shared file's full path, and the mark: blanks
// while the call goes on, "closed" once its block ended, then the offset where the block was
// appended.
struct JournalHead {
  std::string target;
  std::optional<std::int64_t> mark;
  bool closed = false;   // the block ended; a journal left open is a killed door's call
  std::size_t size = 0;  // bytes before the block
};
// The head at the start of a journal's bytes; nothing when they do not begin with a whole
// one.
std::optional<JournalHead> ParseJournalHead(std::string_view bytes);

// How long a pass over the journals of earlier calls may wait for shared files' locks, all
// of them together. A call's start waits for none, so its first prompt never waits for a
// program that keeps a capture file locked; after the call a short wait is spent.
inline constexpr std::chrono::milliseconds kStartRecoveryWait{0};
inline constexpr std::chrono::milliseconds kLateRecoveryWait{1000};

// Appends the blocks that killed doors left in journals in the current directory, each
// once, and removes the journals. A journal whose door still runs is left alone; one whose
// shared file is busy or cannot be written now is kept for a later pass. Each shared file's
// lock is tried once per pass, within `lock_wait` for the whole pass. Debris is removed: an
// empty journal older than a minute (a door that has just made its journal writes its head
// at once), one without a readable head, one without answers. Returns a line for the sysop
// about each journal it found.
std::vector<std::string> RecoverCaptureJournals(
    std::chrono::milliseconds lock_wait = kStartRecoveryWait);

}  // namespace polldor::bbs
