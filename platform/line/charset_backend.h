#pragma once
// The caller's character set, as a stage on the caller's line between the back end and the
// UART model. The door speaks code page 437; a caller whose terminal speaks UTF-8 gets every
// byte from 80h up as the character the PC shows for it, and what the caller types in UTF-8
// comes back as code page 437. Bytes below 80h (control codes, ANSI sequences) pass as they
// are, and telnet stays below the stage: the back end has removed and added it already.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/line/line_backend.h"

namespace polldor::platform {

enum class LineCharset : std::uint8_t {
  kCp437,  // the bytes as they are
  kUtf8,
  kAuto,  // asks the caller's terminal when the line opens
};

// Code-page-437 bytes as the caller's UTF-8, appended to `out`.
void AppendCp437AsUtf8(const std::uint8_t* data, std::size_t size, std::string& out);

// UTF-8 from the caller as code page 437, a character at a time; a sequence split across
// reads is completed by the next one. A character the code page lacks, or one it has only
// as the glyph of a control code, becomes '?', as does a malformed sequence.
class Utf8Decoder {
 public:
  void Feed(const std::uint8_t* data, std::size_t size, std::string& out);

 private:
  void Finish(std::string& out);

  char32_t code_ = 0;
  int need_ = 0;  // continuation bytes still to come
  int length_ = 0;
};

// A cursor-position report, ESC [ row ; column R, at the start of `s`: its length and the
// column, or 0 when `s` does not start with a whole one.
std::size_t ParseCursorReport(std::string_view s, int& column);

// How long the automatic choice waits for the caller's terminal to answer.
inline constexpr std::chrono::milliseconds kCharsetProbeWait{1500};

// Asks the terminal on `line` whether it speaks UTF-8: one two-byte character and a
// cursor-position request; a UTF-8 terminal moves one column, others two. Anything else the
// caller sends meanwhile is appended to `typed`. False (code page 437) when nothing answers
// within `wait`. `gone` is set when the line closed meanwhile.
bool ProbeUtf8(LineBackend& line, std::chrono::milliseconds wait, std::string& typed, bool& gone);

// The line with the stage in front of it: for code page 437 the line itself; for UTF-8 (and
// for an automatic choice that found it) a translating line. The door owns telnet on
// `line`: it is asked for binary mode, so every bit of the characters arrives. `chosen`
// receives the character set in force.
std::unique_ptr<LineBackend> WithCharset(std::unique_ptr<LineBackend> line, LineCharset charset,
                                         LineCharset* chosen = nullptr,
                                         std::chrono::milliseconds wait = kCharsetProbeWait);

}  // namespace polldor::platform
