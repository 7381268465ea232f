#pragma once
// Text files as DOS programs write them: reading never blocks other nodes, appending finds
// the true end of a text that may end in Ctrl-Z, and several nodes can append to the same
// file at once without losing or splitting each other's lines.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/dos_file.h"

namespace polldor::bbs {

// How long a node waits for another node's lock on a shared file before it reports the file
// as busy (the DOS lock violation, through platform::FatalIoError).
inline constexpr std::chrono::seconds kLockWait{5};

// Where text appended to a file goes.
struct TextEnd {
  std::int64_t offset = 0;    // the first Ctrl-Z of the last 128-byte block, else the size
  bool ctrlZ = false;         // a Ctrl-Z is there; the file is cut to `offset`
  bool needsLineEnd = false;  // the text before `offset` ends in the middle of a line
};
// The end of the text in an open file (read with positioned reads). A file that a full disk
// cut in the middle of a line needs a line end before anything is added.
TextEnd FindTextEnd(platform::DosFile& file);

// Adds `bytes` to a file opened for appending, under its lock (waited for at most kLockWait,
// less when `give_up` says the call has ended; still busy: platform::FatalIoError). With
// `first`, a Ctrl-Z that ends the text is cut off and a torn last line ended first.
void AppendUnderLock(platform::DosFile& file, std::string_view bytes, bool first,
                     const std::function<bool()>& give_up = {});

// The run-time library's "invalid numeric format".
inline constexpr int kInvalidNumber = 106;

class SharedTextFile {
 public:
  // Written text gathers up to this many bytes before whole lines of it go out.
  static constexpr std::size_t kBufferSize = 128;

  SharedTextFile() = default;
  ~SharedTextFile();
  SharedTextFile(const SharedTextFile&) = delete;
  SharedTextFile& operator=(const SharedTextFile&) = delete;

  // Closes an open file first.
  void Assign(std::string_view name);
  const std::string& name() const { return name_; }

  // Opens, each returning 0 or the DOS error number. Reset on an open file starts it over.
  [[nodiscard]] int Reset();    // read; never keeps others from reading or writing
  [[nodiscard]] int Rewrite();  // create or truncate
  // At the end of the text, on a new line; a missing file is created. The end is found
  // under the file's lock, waited for at most kLockWait (less when `give_up` says the call
  // has ended); a file still busy then throws platform::FatalIoError.
  [[nodiscard]] int Append(const std::function<bool()>& give_up = {});
  bool IsOpen() const { return file_.IsOpen(); }

  // Where a line read ends. kLineFeed: at every LF, a CR before it dropped. kAsFirstLine: as
  // the file's first line end says: after a first CR LF only CR LF ends a line and a lone LF
  // stays in it; after a first lone LF every LF ends one. Kept when the file starts over.
  enum class LineEnds : std::uint8_t { kLineFeed, kAsFirstLine };
  void SetLineEnds(LineEnds ends) { line_ends_ = ends; }

  // Reading; a failing read throws platform::FatalIoError.
  // End of the text: no more bytes, or a Ctrl-Z.
  bool Eof();
  // The next line, cut to `max` characters; the rest of a longer line is skipped.
  std::string ReadLine(std::size_t max = 255);
  // The same into `line`, whose storage is reused from line to line.
  void ReadLine(std::string& line, std::size_t max);
  // The length of the line ReadLine gave last, before it was cut.
  std::size_t lastLineLength() const { return last_line_length_; }
  // A decimal number as the run-time library reads one: characters 0..32 (line ends too)
  // are skipped, then the run of characters above 32 (at most 32 of them) is the number.
  // Returns 0, or 106 when the run is not a valid 32-bit integer. At the end: 0, value 0.
  [[nodiscard]] int ReadInteger(std::int32_t& value);
  // Skips the rest of the current line.
  void SkipLine();
  // How many lines ReadLine has read since the file was opened or started over: the line
  // number of the line it gave last.
  std::uint32_t lineNumber() const { return line_number_; }

  // Writing; whole lines reach the file in one write. A failing write throws FatalIoError.
  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // text, CR, LF
  void Flush();

  void Close();

 private:
  void Opened();
  void MoveToEndOfText(const std::function<bool()>& give_up);
  // Makes a byte available at pos_; false at the end of the bytes.
  bool Fill();
  // Writes the buffer: everything, or only up to its last line end.
  void WriteOut(bool whole_lines_only);
  void WriteAll(std::string_view bytes);
  [[noreturn]] void NotOpenForWriting() const;

  std::string name_;
  platform::DosFile file_;
  bool output_ = false;
  bool appending_ = false;   // writes go out under the file's lock
  bool first_write_ = true;  // and the first one looks for a torn last line
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t last_line_length_ = 0;
  std::uint32_t line_number_ = 0;
  LineEnds line_ends_ = LineEnds::kLineFeed;
  bool line_ends_known_ = false;  // the first line end has been read
  bool crlf_only_ = false;        // and it was CR LF
};

}  // namespace polldor::bbs
