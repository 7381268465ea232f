/*
 * Translates between the door's code page 437 and a caller's UTF-8 by wrapping one LineBackend in
 * another. WithCharset is the way in: it asks the line for binary mode, lets ProbeUtf8 question
 * the terminal when the choice is automatic, and adds the wrapper only where there is something
 * for it to do. Input passes through Utf8Decoder, which keeps an unfinished character between
 * reads, into a buffer that Read hands out piecemeal. Output is widened byte by byte and keeps no
 * state. Keys typed during the probe, and a hang-up noticed there, travel into the wrapper so that
 * its reads still deliver them.
 */
#include "platform/line/charset_backend.h"

#include <poll.h>

#include <array>
#include <mutex>
#include <span>
#include <vector>

#include "platform/base/cp437.h"

namespace polldor::platform {
namespace {

constexpr char kEsc = 0x1B;

// Three bytes are the longest form written, so `c` must lie below 10000h. U+00E9 becomes C3 A9,
// and U+2500 becomes E2 94 80.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The translating stage. Write runs on any thread (it keeps no state); Read only on the
// machine thread.
class CharsetBackend final : public LineBackend {
 public:
  // `typed` has already been taken off the line, so it is queued as the first input Read returns.
  // A sequence cut off at its end stays in the decoder and is completed by the first bytes read
  // later.
  CharsetBackend(std::unique_ptr<LineBackend> line, bool utf8, std::string typed, bool gone)
      : backend_(std::move(line)), utf8_(utf8), gone_(gone) {
    if (utf8_) {
      decoder_.Feed(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), received_);
    } else {
      received_ = std::move(typed);
    }
  }

  int PollFd() const override { return backend_->PollFd(); }

  // The line is read only once the decoded buffer is used up. A result of 0 can also mean that the
  // bytes read so far end no character yet.
  long Read(std::uint8_t* buffer, std::size_t size) override {
    errors_.clear();
    if (received_pos_ == received_.size()) {
      received_.clear();
      received_pos_ = 0;
      received_errors_.clear();
      // The queued keys have gone out by now; only then is the hang-up seen by the probe reported.
      if (gone_) return -1;
      std::array<std::uint8_t, 512> raw{};
      // Limited to `size` as well, because the untranslated path copies all `n` bytes straight
      // into `buffer`. Decoding can still yield one byte more than was read: 'A' after an
      // unfinished C3 gives "?A", and what does not fit waits for the next call.
      const long n = backend_->Read(raw.data(), std::min(raw.size(), size));
      if (n <= 0) return n;
      const std::span<const RxError> damaged = backend_->ReadErrors();
      if (!utf8_) {
        std::copy_n(raw.data(), n, buffer);
        errors_.assign(damaged.begin(), damaged.end());
        return n;
      }
      Decode(raw.data(), static_cast<std::size_t>(n), damaged);
    }
    const std::size_t count = std::min(size, received_.size() - received_pos_);
    std::copy_n(received_.data() + received_pos_, count, buffer);
    // Errors are indexed from the start of received_, the caller's from the start of this buffer:
    // with 10 bytes already handed on, an error at 12 is reported at 2. Those beyond this portion
    // stay for a later Read.
    for (const RxError& e : received_errors_) {
      if (e.index >= received_pos_ && e.index < received_pos_ + count) {
        errors_.push_back(RxError{.index = e.index - received_pos_, .status = e.status});
      }
    }
    received_pos_ += count;
    return static_cast<long>(count);
  }
  std::span<const RxError> ReadErrors() const override { return errors_; }

  void Write(const std::uint8_t* data, std::size_t size) override {
    if (!utf8_) return backend_->Write(data, size);
    // In pieces, without the heap: a display file goes out at memory speed.
    constexpr std::size_t kPiece = 256;
    // Room for the worst case, three bytes for each of the 256. Every piece ends on a whole
    // character, so none is split between two writes to the line.
    std::array<std::uint8_t, 3 * kPiece> out{};
    while (size > 0) {
      const std::size_t piece = std::min(size, kPiece);
      std::size_t n = 0;
      for (std::size_t i = 0; i < piece; ++i) {
        const std::uint8_t b = data[i];
        if (b < 0x80) {
          out[n++] = b;
          continue;
        }
        const char32_t c = Cp437ToUnicode(b);
        if (c < 0x800) {
          out[n++] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        } else {
          out[n++] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
          out[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        }
        out[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      }
      backend_->Write(out.data(), n);
      data += piece;
      size -= piece;
    }
  }

  void Flush() override { backend_->Flush(); }
  bool HasPendingOutput() const override { return backend_->HasPendingOutput(); }
  int OutputWaitFd() const override { return backend_->OutputWaitFd(); }
  bool OutputBacklogged() const override { return backend_->OutputBacklogged(); }
  std::optional<bool> Get(ModemLine line) override { return backend_->Get(line); }
  void SetDtr(bool on) override { backend_->SetDtr(on); }
  void SetRts(bool on) override { backend_->SetRts(on); }
  bool InputHeld() const override { return backend_->InputHeld(); }
  void SetBreak(bool on) override { backend_->SetBreak(on); }
  bool SetParams(const LineControl& params) override { return backend_->SetParams(params); }
  std::optional<LineControl> GetParams() override { return backend_->GetParams(); }
  bool Connected() const override { return backend_->Connected(); }
  bool CarrierFollowsReads() const override { return backend_->CarrierFollowsReads(); }
  bool Paced() const override { return backend_->Paced(); }
  void RequestBinary() override { backend_->RequestBinary(); }
  std::string Describe() const override { return backend_->Describe() + (utf8_ ? ", UTF-8" : ""); }

 private:
  // Decodes what the line read into received_; a damaged byte's error goes with the
  // character it is part of (or, when it ends none yet, the next one).
  void Decode(const std::uint8_t* raw, std::size_t size, std::span<const RxError> damaged) {
    // Decodes one run and pins a waiting error to the first character that run produces.
    auto feed = [&](std::size_t from, std::size_t to) {
      const std::size_t at = received_.size();
      decoder_.Feed(raw + from, to - from, received_);
      if (carried_ != 0 && received_.size() > at) {
        received_errors_.push_back(RxError{.index = at, .status = carried_});
        carried_ = 0;
      }
    };
    std::size_t from = 0;
    // The indexes must ascend, or the length `e.index - from` would wrap. Each damaged byte is fed
    // alone, so the clean run before it cannot pick up its error. With C3 damaged in C3 A9, the C3
    // yields nothing, carried_ holds the status, and the run with A9 delivers it.
    for (const RxError& e : damaged) {
      feed(from, e.index);
      carried_ |= e.status;
      feed(e.index, e.index + 1);
      from = e.index + 1;
    }
    feed(from, size);
  }

  std::unique_ptr<LineBackend> backend_;
  const bool utf8_;
  bool gone_;
  Utf8Decoder decoder_;
  std::string received_;  // decoded bytes not handed on yet
  std::size_t received_pos_ = 0;
  std::vector<RxError> received_errors_;  // the damaged ones among them
  std::vector<RxError> errors_;           // those the last Read handed on
  std::uint8_t carried_ = 0;              // a damaged byte's error, its character still due
};

}  // namespace

// "ESC[24;2R" gives column 2 and length 7. An incomplete report and a different sequence both
// return 0, and `column` is set only on success.
std::size_t ParseCursorReport(std::string_view s, int& column) {
  if (s.size() < 2 || s[0] != kEsc || s[1] != '[') return 0;
  std::size_t i = 2;
  int row = 0, col = 0;
  int digits = 0;  // of the number being read: no terminal writes more than five
  bool semicolon = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      int& n = semicolon ? col : row;
      // The limit also keeps the int from overflowing on hostile or garbled input.
      if (++digits > 5) return 0;
      n = n * 10 + (c - '0');
    } else if (c == ';' && !semicolon) {
      semicolon = true;
      digits = 0;
    } else if (c == 'R' && semicolon) {
      column = col;
      return i + 1;
    } else {
      return 0;
    }
  }
  return 0;
}

void AppendCp437AsUtf8(const std::uint8_t* data, std::size_t size, std::string& out) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] < 0x80) {
      out += static_cast<char>(data[i]);
    } else {
      AppendUtf8(Cp437ToUnicode(data[i]), out);
    }
  }
}

void Utf8Decoder::Finish(std::string& out) {
  // Overlong forms and surrogates are malformed; a glyph of a control code must not turn
  // into that control key.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  std::optional<std::uint8_t> mapped;
  if (code_ >= kLeast[length_] && !(code_ >= 0xD800 && code_ <= 0xDFFF)) {
    mapped = UnicodeToCp437(code_);
  }
  out += mapped && *mapped >= 0x80 ? static_cast<char>(*mapped) : '?';
}

// C3 leaves code_ 3 and need_ 1; A9 makes it 3 << 6 | 29h = E9h, and Finish looks that up.
void Utf8Decoder::Feed(const std::uint8_t* data, std::size_t size, std::string& out) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (need_ > 0) {
      if ((b & 0xC0) == 0x80) {
        code_ = (code_ << 6) | (b & 0x3F);
        if (--need_ == 0) Finish(out);
        continue;
      }
      need_ = 0;  // cut short: the byte starts afresh
      out += '?';
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
      code_ = b & 0x1F, need_ = 1, length_ = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      code_ = b & 0x0F, need_ = 2, length_ = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      code_ = b & 0x07, need_ = 3, length_ = 4;
    } else {
      // A stray continuation byte, C0 or C1 (which could only start overlong forms), or F5 and
      // above: one '?' each, with no sequence begun.
      out += '?';
    }
  }
}

bool ProbeUtf8(LineBackend& line, std::chrono::milliseconds wait, std::string& typed, bool& gone) {
  gone = false;
  const int fd = line.PollFd();
  if (fd < 0 || !line.Connected()) return false;
  // From the first column: an e with an acute accent in UTF-8, then "where is the cursor?".
  static constexpr std::uint8_t kProbe[] = {'\r', 0xC3, 0xA9, kEsc, '[', '6', 'n'};
  // The carriage return makes the arithmetic work: from column 1, one character leaves the cursor
  // in column 2, two separate glyphs in column 3.
  line.Write(kProbe, sizeof kProbe);
  line.Flush();

  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string got;
  int column = 0;
  bool answered = false;
  while (!answered) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, so signals do not lengthen
    // the wait.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::array<std::uint8_t, 256> buf{};
    const long n = line.Read(buf.data(), buf.size());
    if (n < 0) {
      gone = true;
      break;
    }
    got.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
    // Searches everything gathered so far, since a report may arrive split over several reads.
    // Other escape sequences, such as an arrow key's, are stepped over and stay in `got`.
    for (std::size_t at = got.find(kEsc); at != std::string::npos; at = got.find(kEsc, at + 1)) {
      if (const std::size_t len = ParseCursorReport(std::string_view(got).substr(at), column)) {
        // Cut out so the door does not receive the report as keystrokes.
        got.erase(at, len);
        answered = true;
        break;
      }
    }
  }
  typed += got;
  // What the probe left on the caller's screen goes again.
  static constexpr std::uint8_t kAnsiClean[] = {'\r', kEsc, '[', 'K'};
  // A terminal that ignores ANSI may have printed the six bytes after the carriage return; seven
  // blanks cover them.
  static constexpr std::uint8_t kPlainClean[] = {'\r', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\r'};
  if (answered) {
    line.Write(kAnsiClean, sizeof kAnsiClean);
  } else {
    line.Write(kPlainClean, sizeof kPlainClean);
  }
  line.Flush();
  return answered && column == 2;
}

std::unique_ptr<LineBackend> WithCharset(std::unique_ptr<LineBackend> line, LineCharset charset,
                                         LineCharset* chosen, std::chrono::milliseconds wait) {
  if (chosen) *chosen = LineCharset::kCp437;
  if (!line || charset == LineCharset::kCp437) return line;
  // Must come before the probe, whose two-byte character needs all eight bits to arrive.
  line->RequestBinary();
  std::string typed;
  bool gone = false;
  bool utf8 = charset == LineCharset::kUtf8;
  if (charset == LineCharset::kAuto) utf8 = ProbeUtf8(*line, wait, typed, gone);
  if (chosen) *chosen = utf8 ? LineCharset::kUtf8 : LineCharset::kCp437;
  // Even for code page 437 the wrapper is needed when the probe consumed keys or saw the line
  // close; the bare line could not give those back.
  if (!utf8 && typed.empty() && !gone) return line;
  return std::make_unique<CharsetBackend>(std::move(line), utf8, std::move(typed), gone);
}

}  // namespace polldor::platform
