/*
 * Turns the lines of a capture file into caller blocks, one for each successful call of Next.
 * NextLine cuts lines out of a fixed buffer, Next splits them further at a Ctrl-Z or a glued
 * separator, and Consume sorts the pieces into blocks. A block ends only at the following
 * separator or at the end of the file, so a half-built one stays in the reader between calls. The
 * first fault in a block is remembered and reported when the block ends, and reading goes on from
 * there. Open makes the buffer, so it comes before Next.
 */
#include "bbs/capture_reader.h"

#include <cstring>
#include <utility>

#include "bbs/capture_format.h"

namespace polldor::bbs {

namespace {

// Also the longest line that can be handed out whole.
constexpr std::size_t kBufferSize = 1 << 20;
constexpr char kCtrlZ = 0x1A;

}  // namespace

void CaptureBlock::Clear() {
  line = 0;
  name.clear();
  year = month = day = hour = minute = second = 0;
  endedEarly = {};
  answers_.clear();
  text_.clear();
}

// Texts lie end to end in one string and are found by offset, so its growth invalidates no answer:
// "Y" then "Bob" give offsets 0 and 1 in "YBob".
void CaptureBlock::AddAnswer(std::uint32_t number, std::string_view text) {
  answers_.push_back(
      {number, static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(text.size())});
  text_.append(text);
}

// Needs at least one answer. The last text is the tail of the string, so cutting at its offset
// leaves the others as they are.
void CaptureBlock::RemoveLastAnswer() {
  text_.resize(answers_.back().offset);
  answers_.pop_back();
}

std::string_view EndedEarlyReason(std::string_view text) {
  if (text.empty() || text[0] != '*') return {};  // most answers leave at once
  const std::optional<EarlyEnd> why = ParseEndedEarly(text);
  return why ? EarlyEndWords(*why) : std::string_view();
}

int CaptureYear(int two_digits) {
  return two_digits >= 80 ? 1900 + two_digits : 2000 + two_digits;
}

CaptureReader::CaptureReader(ProblemSink problems) : problems_(std::move(problems)) {}

int CaptureReader::Open(std::string_view name) {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  begin_ = end_ = 0;
  eof_ = false;
  line_no_ = 0;
  return file_.Open(name, platform::DosFile::Access::kRead);
}

// The view handed out points into the buffer and holds only until the next call, which may move or
// overwrite those bytes.
bool CaptureReader::NextLine(std::string_view& line) {
  for (;;) {
    const char* start = buffer_.get() + begin_;
    const std::size_t left = end_ - begin_;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', left));
    if (lf != nullptr || (eof_ && left > 0) || left == kBufferSize) {
      // A line longer than the buffer is no line of the door's: it is handed out cut.
      const std::size_t size = lf != nullptr ? static_cast<std::size_t>(lf - start) : left;
      line = std::string_view(start, size);
      begin_ += size + (lf != nullptr ? 1 : 0);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      last_line_ended_ = lf != nullptr;
      ++line_no_;
      return true;
    }
    if (eof_) return false;
    // The unfinished line moves to the front to make room behind it: with begin_ at 1,000,000 and
    // end_ at 1,048,576, 48,576 bytes move and 1,000,000 can be read.
    if (begin_ > 0) {
      std::memmove(buffer_.get(), start, left);
      begin_ = 0;
      end_ = left;
    }
    const std::size_t want = kBufferSize - end_;
    const std::size_t got = file_.Read(buffer_.get() + end_, want);
    end_ += got;
    // A short read counts as the end. When the file ends just as the buffer is full, the next read
    // gets 0 bytes and sets this.
    if (got < want) eof_ = true;
  }
}

void CaptureReader::MarkOdd(std::int64_t line, std::string what) {
  // The first fault wins, as later ones in the same block are often only its consequences.
  if (odd_) return;
  odd_ = true;
  odd_line_ = line;
  odd_reason_ = std::move(what);
}

void CaptureReader::ReportOutside(std::int64_t last) {
  if (outside_from_ == 0) return;
  problems_(outside_from_, last == outside_from_
                               ? "line " + std::to_string(last) + " is outside any block; skipped"
                               : "lines " + std::to_string(outside_from_) + " to " +
                                     std::to_string(last) + " are outside any block; skipped");
  outside_from_ = 0;
}

void CaptureReader::StartBlock() {
  ReportOutside(line_no_ - 1);
  building_ = true;
  odd_ = false;
  have_header_ = false;
  // The header carries number 1, so the first answer may be numbered 1 or 2.
  last_number_ = 1;
  current_.Clear();
  current_.line = line_no_;
}

bool CaptureReader::EndBlock(CaptureBlock& out) {
  building_ = false;
  if (!have_header_) MarkOdd(current_.line, "no header after the separator");
  if (odd_) {
    ++skipped_;
    problems_(odd_line_,
              "block of line " + std::to_string(current_.line) + " skipped: " + odd_reason_);
    return false;
  }
  // Recognised only where the door writes it: a caller's answer may read the same.
  if (!current_.answers().empty()) {
    current_.endedEarly = EndedEarlyReason(current_.text(current_.answers().back()));
    if (!current_.endedEarly.empty()) current_.RemoveLastAnswer();
  }
  // Swapping hands the block over without copying its texts; what `out` held before is cleared by
  // the next StartBlock.
  std::swap(out, current_);
  return true;
}

void CaptureReader::AddLine(std::string_view line) {
  const auto parsed = ParseCaptureLine(line);
  if (!have_header_) {
    const auto header = parsed && parsed->number == 1 ? ParseCaptureHeader(parsed->text)
                                                      : std::optional<CaptureHeader>();
    if (!header) {
      MarkOdd(line_no_, "no header after the separator");
      return;
    }
    current_.name = header->name;
    current_.year = CaptureYear(header->year);
    current_.month = header->month;
    current_.day = header->day;
    current_.hour = header->hour;
    current_.minute = header->minute;
    current_.second = header->second;
    have_header_ = true;
    return;
  }
  if (!parsed) {
    MarkOdd(line_no_, "line " + std::to_string(line_no_) + " is no answer line");
    return;
  }
  // The door's number is 8 bits wide: after 255 it writes 0, 1, ...
  const unsigned n = parsed->number;
  // Compared modulo 256, stored as counted: after 255 a written 0 matches 256 % 256, and the
  // answer is stored as 256. A repeated number adds another answer under the same number.
  if (n == last_number_ % 256 || n == (last_number_ + 1) % 256) {
    if (n != last_number_ % 256) ++last_number_;
    current_.AddAnswer(last_number_, parsed->text);
  } else {
    MarkOdd(line_no_, "answer " + std::to_string(n) + " follows answer " +
                          std::to_string(last_number_ % 256) + " (lines of two calls mixed?)");
  }
}

bool CaptureReader::Consume(std::string_view line, bool torn, CaptureBlock& out) {
  // Handled before the separator test, so that a separator after a Ctrl-Z still marks the block
  // before it. Empty lines leave the Ctrl-Z pending, so one at the very end of the file spoils
  // nothing.
  if (ctrl_z_line_ != 0) {
    // Text after a Ctrl-Z: the door's readers stop at it.
    if (line.empty()) return false;
    if (building_) {
      MarkOdd(ctrl_z_line_, "a Ctrl-Z at line " + std::to_string(ctrl_z_line_) +
                                " ends the text there for the door");
    }
    ctrl_z_line_ = 0;
  }
  if (line == kCaptureSeparator) {
    // EndBlock has to come first, because StartBlock clears the block and its fault. The new block
    // starts even when the old one was skipped.
    const bool done = building_ && EndBlock(out);
    StartBlock();
    return done;
  }
  if (!building_) {
    if (outside_from_ == 0) outside_from_ = line_no_;
    return false;
  }
  // The rest of a faulty block is passed over unparsed until a separator comes.
  if (odd_) return false;
  AddLine(line);
  if (torn) {
    MarkOdd(line_no_,
            "line " + std::to_string(line_no_) + " is torn, the next separator glued to it");
  }
  return false;
}

bool CaptureReader::Next(CaptureBlock& out) {
  std::string held;
  for (;;) {
    std::string_view line;
    if (!glued_.empty()) {
      // `line` is only a view, so the text moves to `held`, which keeps it alive while glued_ is
      // filled again below.
      held = std::move(glued_);
      glued_.clear();
      line = held;
    } else if (!NextLine(line)) {
      ReportOutside(line_no_);
      if (!building_) return false;
      if (!last_line_ended_) {
        MarkOdd(line_no_, "its last line has no line end (torn, or still being written)");
      }
      // EndBlock clears building_, so the call after the last block returns false.
      return EndBlock(out);
    }
    // What follows a Ctrl-Z or a glued separator on the same line is read as a line of its own.
    const std::size_t z = line.find(kCtrlZ);
    if (z != std::string_view::npos) {
      glued_ = std::string(line.substr(z + 1)) + glued_;
      line = line.substr(0, z);
    }
    bool torn = false;
    if (const std::size_t sep = line.find(kCaptureSeparator);
        sep != std::string_view::npos && sep > 0) {
      glued_ = std::string(line.substr(sep)) + glued_;
      line = line.substr(0, sep);
      torn = true;
    }
    // A Ctrl-Z that starts the line leaves nothing before it to read.
    const bool done = z != 0 && Consume(line, torn, out);
    if (z != std::string_view::npos) {
      // Set only after Consume, which would otherwise take the text before the Ctrl-Z for text
      // after it.
      ctrl_z_line_ = line_no_;
      // A Ctrl-Z closes the text as a line end does, so a last line "Yes" directly followed by one
      // is not taken for torn.
      last_line_ended_ = true;
    }
    if (done) return true;
  }
}

}  // namespace polldor::bbs
