#pragma once
// Reads a capture file block by block, as fast as the disk gives it and in memory bounded
// by one block: the separator, the header, then answer lines whose numbers stay or rise by
// one. A block that is not so (torn by a crash, edited by hand, cut by a Ctrl-Z, mixed with
// another node's lines) is reported with its line numbers and skipped.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_file.h"

namespace polldor::bbs {

// One caller's block. The texts stay valid until the block is read into again.
class CaptureBlock {
 public:
  struct Answer {
    std::uint32_t number;  // as counted, not as written: the line after 255 is 256
    std::uint32_t offset;  // into the block's text
    std::uint32_t size;
  };

  std::int64_t line = 0;  // the separator's line in the file
  std::string name;       // the caller, as in the header
  int year = 0;           // four digits: 80..99 are 1980..1999, 00..79 are 2000..2079
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Why the call ended before the questionnaire did, from the block's last line; empty
  // for a complete call. That line is no answer and not among them.
  std::string_view endedEarly;

  const std::vector<Answer>& answers() const { return answers_; }
  std::string_view text(const Answer& a) const {
    return std::string_view(text_).substr(a.offset, a.size);
  }

  void Clear();
  void AddAnswer(std::uint32_t number, std::string_view text);
  void RemoveLastAnswer();

 private:
  std::vector<Answer> answers_;  // in file order, the header not among them
  std::string text_;
};

// The four-digit year of a header's two digits.
int CaptureYear(int two_digits);

// The door closes the block of a call that ended early with one more numbered line,
// "*** Ended early: REASON ***". The reason of such a text ("carrier lost", "time up",
// "inactivity", "sysop hang-up"); empty for any other text.
std::string_view EndedEarlyReason(std::string_view text);

class CaptureReader {
 public:
  // Told about each stretch of the file that is skipped: the line it starts at and why.
  using ProblemSink = std::function<void(std::int64_t line, std::string_view what)>;

  explicit CaptureReader(ProblemSink problems);

  // 0, or the DOS error number of the open.
  [[nodiscard]] int Open(std::string_view name);
  // The next sound block; false at the end of the file.
  bool Next(CaptureBlock& block);

  std::int64_t linesRead() const { return line_no_; }
  std::int64_t blocksSkipped() const { return skipped_; }

 private:
  // The next line without its line end; false at the end of the file.
  bool NextLine(std::string_view& line);
  // Handles one line; true when it ended a sound block, now in `out`.
  bool Consume(std::string_view line, bool torn, CaptureBlock& out);
  void ReportOutside(std::int64_t last);
  void StartBlock();
  // Ends the block being read; true when it is sound and now in `out`.
  bool EndBlock(CaptureBlock& out);
  void AddLine(std::string_view line);
  void MarkOdd(std::int64_t line, std::string what);

  ProblemSink problems_;
  platform::DosFile file_;
  std::unique_ptr<char[]> buffer_;  // kBufferSize bytes, not cleared: only read bytes count
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  std::int64_t line_no_ = 0;
  bool last_line_ended_ = true;   // the line read last had its line end
  std::int64_t ctrl_z_line_ = 0;  // a Ctrl-Z seen, not yet known to be the end of the text
  std::string glued_;             // what followed a Ctrl-Z or a torn line on the same line

  bool building_ = false;
  bool odd_ = false;
  std::string odd_reason_;
  std::int64_t odd_line_ = 0;
  bool have_header_ = false;
  std::uint32_t last_number_ = 1;
  CaptureBlock current_;
  std::int64_t outside_from_ = 0;  // first line of a stretch outside any block
  std::int64_t skipped_ = 0;
};

}  // namespace polldor::bbs
