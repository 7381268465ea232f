#include "bbs/capture_journal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>

#include "bbs/capture_format.h"
#include "bbs/shared_text_file.h"
#include "platform/base/clock.h"
#include "platform/dos/dos.h"

namespace polldor::bbs {
namespace {

constexpr std::string_view kJournalPrefix = "POLLDOR-";
constexpr std::string_view kJournalSuffix = ".JNL";
constexpr std::string_view kMagic = "POLLDOR CAPTURE JOURNAL\r\n";
// Blanks while the call goes on, kClosed once its block ended, then the offset in the
// shared file where it starts, so that a door killed right after the append does not append
// it twice.
constexpr std::size_t kMarkWidth = 20;
constexpr std::string_view kClosed = "closed";

std::string MarkField(std::string_view text) {
  return std::string(kMarkWidth - text.size(), ' ') + std::string(text);
}

std::string HeadText(const std::string& target) {
  return std::string(kMagic) + target + "\r\n" + std::string(kMarkWidth, ' ') + "\r\n";
}

std::size_t MarkOffset(const std::string& target) {
  return kMagic.size() + target.size() + 2;
}

}  // namespace

std::optional<JournalHead> ParseJournalHead(std::string_view bytes) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  const std::size_t path_end = bytes.find("\r\n", kMagic.size());
  if (path_end == std::string_view::npos) return std::nullopt;
  JournalHead head;
  head.target = std::string(bytes.substr(kMagic.size(), path_end - kMagic.size()));
  const std::size_t mark_at = path_end + 2;
  if (head.target.empty() || bytes.size() < mark_at + kMarkWidth + 2 ||
      bytes.substr(mark_at + kMarkWidth, 2) != "\r\n") {
    return std::nullopt;
  }
  std::string_view mark = bytes.substr(mark_at, kMarkWidth);
  mark.remove_prefix(std::min(mark.find_first_not_of(' '), mark.size()));
  if (mark == kClosed) {
    head.closed = true;
  } else if (!mark.empty()) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(mark.data(), mark.data() + mark.size(), value);
    if (ec == std::errc() && end == mark.data() + mark.size() && value >= 0) {
      head.mark = value;
      head.closed = true;
    }
  }
  head.size = mark_at + kMarkWidth + 2;
  return head;
}

namespace {

[[noreturn]] void Busy(int rc, const std::string& path) {
  throw platform::FatalIoError(rc, rc == platform::kDosLockViolation
                                       ? path + " is busy: another program holds its lock"
                                       : "cannot lock " + path);
}

// Puts `block` at the end of the locked shared file in one write: on a new line, over a
// Ctrl-Z that ends the text, with the journal's mark set first.
void AppendBlock(platform::DosFile& capture, platform::DosFile& journal, std::size_t mark_offset,
                 const std::string& block) {
  const TextEnd end = FindTextEnd(capture);
  if (end.ctrlZ) capture.Truncate(end.offset);
  const std::string_view line_end = end.needsLineEnd ? "\r\n" : "";
  journal.Seek(static_cast<std::int64_t>(mark_offset));
  journal.Write(MarkField(std::to_string(end.offset + static_cast<std::int64_t>(line_end.size()))));
  capture.WriteAt(end.offset, std::string(line_end) + block);
}

// Whether the shared file holds `block` from `mark` on; with the part a write cut short.
enum class Found { kWhole, kPart, kNot };
Found BlockAt(platform::DosFile& capture, std::int64_t mark, const std::string& block,
              std::size_t& have) {
  const std::int64_t size = capture.Size();
  if (mark > size) return Found::kNot;
  have = static_cast<std::size_t>(std::min<std::int64_t>(size - mark, block.size()));
  std::string there(have, '\0');
  if (capture.ReadAt(mark, there.data(), have) != have) return Found::kNot;
  if (there != std::string_view(block).substr(0, have)) return Found::kNot;
  if (have == block.size()) return Found::kWhole;
  return mark + static_cast<std::int64_t>(have) == size ? Found::kPart : Found::kNot;
}

// A new journal may still be empty for a moment: its door writes the head right after it
// made the file and took its lock.
constexpr std::int64_t kEmptyJournalAge = 60;

// One pass over the journals: the shared files found busy, and when waiting ends.
struct Pass {
  std::set<std::string> busy;
  std::int64_t deadline_ms = 0;
};

// The block of a call the door was killed in ends with the line a call that ended early
// gets, numbered after its last line: the board kills a door at a hang-up. Nothing is added
// to a block that has the line already or whose last line is torn.
std::string EndedByTheKill(const std::string& block) {
  if (block.size() < 3 || !block.ends_with("\r\n")) return "";
  const std::size_t start = block.rfind("\r\n", block.size() - 3);
  const std::string_view last =
      std::string_view(block).substr(start == std::string::npos ? 0 : start + 2);
  const std::optional<CaptureLine> line = ParseCaptureLine(last.substr(0, last.size() - 2));
  if (!line || ParseEndedEarly(line->text)) return "";
  return FormatCaptureLine(static_cast<std::uint8_t>(line->number + 1),
                           EndedEarlyText(EarlyEnd::kCarrierLost)) +
         "\r\n";
}

std::string Removed(const std::string& name, const char* why) {
  return "\xFE Removed " + name + ": " + why;
}

// One journal a killed door left. Gives the line for the sysop, empty when there is none
// to give (the journal's door still runs, or its block was in the shared file already).
// Throws platform::FatalIoError when the journal must wait for a later pass.
std::string Recover(const std::string& path, Pass& pass) {
  platform::DosFile journal;
  if (journal.Open(path, platform::DosFile::Access::kReadWrite) != 0) return "";
  if (journal.TryLock() != 0) return "";  // its door is still running
  const std::int64_t size = journal.Size();
  if (size == 0) {
    if (journal.SecondsSinceWritten() < kEmptyJournalAge) return "";
    platform::RemoveFile(path);
    return Removed(path, "empty");
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  bytes.resize(journal.ReadAt(0, bytes.data(), bytes.size()));
  const std::optional<JournalHead> head = ParseJournalHead(bytes);
  if (!head) {
    platform::RemoveFile(path);
    return Removed(path, "no journal head in it");
  }
  std::string block = bytes.substr(head->size);
  if (block.empty()) {
    platform::RemoveFile(path);
    return Removed(path, "no answers in it");
  }
  if (!head->closed) block += EndedByTheKill(block);
  if (pass.busy.contains(head->target)) Busy(platform::kDosLockViolation, head->target);
  platform::DosFile capture;
  const int rc = capture.OpenAppend(head->target);
  if (rc != 0) throw platform::FatalIoError(rc, "cannot open " + head->target);
  const std::int64_t left = pass.deadline_ms - platform::TheClock().MonotonicMs();
  const int locked = capture.LockWithin(std::chrono::milliseconds(std::max<std::int64_t>(left, 0)));
  if (locked != 0) {
    pass.busy.insert(head->target);
    Busy(locked, head->target);
  }
  std::size_t have = 0;
  const Found found = head->mark ? BlockAt(capture, *head->mark, block, have) : Found::kNot;
  if (found == Found::kPart) {
    capture.WriteAt(capture.Size(), std::string_view(block).substr(have));
  } else if (found == Found::kNot) {
    AppendBlock(capture, journal, MarkOffset(head->target), block);
  }
  capture.Unlock();
  platform::RemoveFile(path);
  if (found == Found::kWhole) return "";
  return "\xFE Answers of an interrupted call from " + path + " added to " + head->target;
}

}  // namespace

CaptureJournal::~CaptureJournal() {
  Abandon();
}

void CaptureJournal::Abandon() {
  journal_.Close();
  capture_.Close();
  block_.clear();
}

int CaptureJournal::Open(std::string_view name) {
  Abandon();
  const int rc = capture_.OpenAppend(name);
  if (rc != 0) return rc;
  const std::string target = platform::FullPath(capture_.path());
  mark_offset_ = MarkOffset(target);
  if (journal_.CreateUnique(platform::CurrentDirectory(), kJournalPrefix, kJournalSuffix) == 0) {
    // Another door's start may look at the new journal before the lock is taken; it lets
    // go at once, seeing no head yet.
    const int locked = journal_.LockWithin(kLockWait);
    if (locked != 0) Busy(locked, journal_.path());
    journal_.Write(HeadText(target));
    return 0;
  }
  // No journal: the lines go straight into the shared file.
  first_direct_ = true;
  return 0;
}

void CaptureJournal::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  if (!journal_.IsOpen()) {
    AppendUnderLock(capture_, line, first_direct_);
    first_direct_ = false;
    return;
  }
  journal_.Write(line);
  block_ += line;
}

void CaptureJournal::Close(const std::function<bool()>& give_up) {
  if (!capture_.IsOpen()) return;
  if (!journal_.IsOpen()) {
    Abandon();
    return;
  }
  // From here on the block is whole: a later start appends it as it is.
  journal_.Seek(static_cast<std::int64_t>(mark_offset_));
  journal_.Write(MarkField(kClosed));
  const int locked = capture_.LockWithin(kLockWait, give_up);
  if (locked != 0) {
    const std::string path = capture_.path();
    Abandon();
    Busy(locked, path);
  }
  try {
    AppendBlock(capture_, journal_, mark_offset_, block_);
  } catch (...) {
    Abandon();
    throw;
  }
  capture_.Unlock();
  platform::RemoveFile(journal_.path());
  Abandon();
}

std::vector<std::string> RecoverCaptureJournals(std::chrono::milliseconds lock_wait) {
  std::vector<std::string> lines;
  Pass pass;
  pass.deadline_ms = platform::TheClock().MonotonicMs() + lock_wait.count();
  for (const std::string& name : platform::FilesMatching(".", kJournalPrefix, kJournalSuffix)) {
    try {
      std::string line = Recover(name, pass);
      if (!line.empty()) lines.push_back(std::move(line));
    } catch (const platform::FatalIoError& e) {
      lines.push_back("\xFE " + name + " kept for a later start: " + e.what());
    }
  }
  return lines;
}

}  // namespace polldor::bbs
