#include "bbs/shared_text_file.h"

#include <algorithm>
#include <cstring>

#include "platform/base/byte_scan.h"
#include "platform/dos/dos.h"

namespace polldor::bbs {
namespace {

constexpr char kCtrlZ = 0x1A;
// Large blocks: a display file of megabytes is read in a few dozen calls.
constexpr std::size_t kReadChunk = 64 * 1024;
// A text without line ends is not held back forever.
constexpr std::size_t kMaxHeld = 64 * 1024;
constexpr std::int64_t kTextBlock = 128;

}  // namespace

TextEnd FindTextEnd(platform::DosFile& file) {
  TextEnd end;
  const std::int64_t size = file.Size();
  end.offset = size;
  if (size == 0) return end;
  const std::int64_t block = (size - 1) & ~(kTextBlock - 1);
  char data[kTextBlock + 1];
  // One byte more in front, for the one before a Ctrl-Z that opens the block.
  const std::int64_t from = block > 0 ? block - 1 : 0;
  const std::size_t got = file.ReadAt(from, data, static_cast<std::size_t>(size - from));
  const std::size_t skip = static_cast<std::size_t>(block - from);
  if (got <= skip) return end;  // cut by another program meanwhile
  const void* z = std::memchr(data + skip, kCtrlZ, got - skip);
  std::size_t last = got;  // the byte after the text, within `data`
  if (z != nullptr) {
    last = static_cast<std::size_t>(static_cast<const char*>(z) - data);
    end.offset = from + static_cast<std::int64_t>(last);
    end.ctrlZ = true;
  } else {
    end.offset = from + static_cast<std::int64_t>(got);
  }
  end.needsLineEnd = last > 0 && data[last - 1] != '\n';
  return end;
}

SharedTextFile::~SharedTextFile() {
  try {
    Close();
  } catch (const platform::FatalIoError&) {
    // Nothing can be reported from here; callers that care close explicitly.
  }
}

void SharedTextFile::Assign(std::string_view name) {
  Close();
  name_ = name;
}

void SharedTextFile::NotOpenForWriting() const {
  throw platform::FatalIoError(platform::kDosInvalidHandle, "write " + name_ + ": not open");
}

void SharedTextFile::Opened() {
  buffer_.clear();
  pos_ = 0;
  line_number_ = 0;
  appending_ = false;
  line_ends_known_ = false;
  crlf_only_ = false;
}

int SharedTextFile::Reset() {
  if (file_.IsOpen() && !output_) {
    file_.Seek(0);
    Opened();
    return 0;
  }
  Close();
  output_ = false;
  const int rc = file_.Open(name_, platform::DosFile::Access::kRead);
  if (rc == 0) Opened();
  return rc;
}

int SharedTextFile::Rewrite() {
  Close();
  output_ = true;
  const int rc = file_.Create(name_);
  if (rc == 0) Opened();
  return rc;
}

int SharedTextFile::Append(const std::function<bool()>& give_up) {
  Close();
  output_ = true;
  const int rc = file_.OpenAppend(name_);
  if (rc != 0) return rc;
  Opened();
  MoveToEndOfText(give_up);
  return 0;
}

namespace {

[[noreturn]] void Busy(int rc, const std::string& name) {
  throw platform::FatalIoError(rc, rc == platform::kDosLockViolation
                                       ? name + " is busy: another program holds its lock"
                                       : "cannot lock " + name);
}

// Holds a file's lock for one scope.
class Locked {
 public:
  Locked(platform::DosFile& file, const std::string& name, const std::function<bool()>& give_up)
      : file_(file) {
    const int rc = file_.LockWithin(kLockWait, give_up);
    if (rc != 0) Busy(rc, name);
  }
  ~Locked() { file_.Unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  platform::DosFile& file_;
};

// Cuts the text at a Ctrl-Z of the last block; where the text ends, and whether inside a
// line.
TextEnd CutAtEndOfText(platform::DosFile& file) {
  const TextEnd end = FindTextEnd(file);
  if (end.ctrlZ) file.Truncate(end.offset);
  return end;
}

}  // namespace

void AppendUnderLock(platform::DosFile& file, std::string_view bytes, bool first,
                     const std::function<bool()>& give_up) {
  Locked lock(file, file.path(), give_up);
  // The end is the one seen under the lock: another node may have added to the file since
  // this one last looked. Whether the text ends inside a line is known only now too.
  if (first) {
    const TextEnd end = CutAtEndOfText(file);
    if (end.needsLineEnd) {
      file.WriteAt(end.offset, "\r\n" + std::string(bytes));
      return;
    }
    file.WriteAt(end.offset, bytes);
    return;
  }
  file.WriteAt(file.Size(), bytes);
}

// A Ctrl-Z in the last 128-byte block ends the text: the file is cut there, so what is
// appended follows the text. Under the lock, so two nodes opening at once cut only once.
void SharedTextFile::MoveToEndOfText(const std::function<bool()>& give_up) {
  try {
    Locked lock(file_, name_, give_up);
    CutAtEndOfText(file_);
  } catch (...) {
    file_.Close();
    throw;
  }
  appending_ = true;
  first_write_ = true;
}

bool SharedTextFile::Fill() {
  if (pos_ < buffer_.size()) return true;
  if (!file_.IsOpen() || output_) return false;
  buffer_.resize(kReadChunk);
  pos_ = 0;
  std::size_t n = 0;
  try {
    n = file_.Read(buffer_.data(), kReadChunk);
  } catch (const platform::FatalIoError&) {
    buffer_.clear();
    throw;
  }
  buffer_.resize(n);
  return n > 0;
}

bool SharedTextFile::Eof() {
  if (!Fill()) return true;
  return buffer_[pos_] == kCtrlZ;
}

std::string SharedTextFile::ReadLine(std::size_t max) {
  std::string line;
  ReadLine(line, max);
  return line;
}

void SharedTextFile::ReadLine(std::string& line, std::size_t max) {
  ++line_number_;
  line.clear();
  std::size_t length = 0;
  bool cr = false;  // a CR that may be the first half of the line end
  const auto put = [&](const char* bytes, std::size_t n) {
    if (line.size() < max) line.append(bytes, std::min(n, max - line.size()));
    length += n;
  };
  while (Fill()) {
    const char* start = buffer_.data() + pos_;
    const std::size_t left = buffer_.size() - pos_;
    // One pass finds the line's end, an LF or the Ctrl-Z that ends the text.
    const char* const hit = platform::FindEitherByte(start, start + left, '\n', kCtrlZ);
    const char* const lf = hit != start + left && *hit == '\n' ? hit : nullptr;
    const char* const z = hit != start + left && *hit == kCtrlZ ? hit : nullptr;
    const auto n = static_cast<std::size_t>(hit - start);
    if (n > 0) {
      if (cr) put("\r", 1);
      cr = start[n - 1] == '\r';
      put(start, cr ? n - 1 : n);
    }
    pos_ += n;
    if (z != nullptr) break;  // stays unread: Eof holds from here on
    if (lf != nullptr) {
      ++pos_;
      if (line_ends_ == LineEnds::kAsFirstLine && !line_ends_known_) {
        line_ends_known_ = true;
        crlf_only_ = cr;
      }
      if (!crlf_only_ || cr) break;
      put("\n", 1);  // a lone LF in a CR LF file is a character of the line
    }
  }
  last_line_length_ = length;
}

void SharedTextFile::SkipLine() {
  while (Fill()) {
    const char* start = buffer_.data() + pos_;
    const std::size_t left = buffer_.size() - pos_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', left));
    const char* z = static_cast<const char*>(std::memchr(start, kCtrlZ, left));
    if (z != nullptr && (lf == nullptr || z < lf)) {
      pos_ += static_cast<std::size_t>(z - start);
      return;
    }
    if (lf != nullptr) {
      pos_ += static_cast<std::size_t>(lf - start) + 1;
      return;
    }
    pos_ = buffer_.size();
  }
}

int SharedTextFile::ReadInteger(std::int32_t& value) {
  value = 0;
  while (Fill()) {
    const auto c = static_cast<unsigned char>(buffer_[pos_]);
    if (c == kCtrlZ || c > 32) break;
    ++pos_;
  }
  std::string run;
  while (Fill()) {
    const auto c = static_cast<unsigned char>(buffer_[pos_]);
    if (c <= 32) break;  // Ctrl-Z too
    if (run.size() < 32) run += static_cast<char>(c);
    ++pos_;
  }
  if (run.empty()) return 0;
  std::string_view digits = run;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return kInvalidNumber;
  std::int64_t magnitude = 0;
  for (char d : digits) {
    if (d < '0' || d > '9') return kInvalidNumber;
    magnitude = magnitude * 10 + (d - '0');
    if (magnitude > 2147483648LL) return kInvalidNumber;
  }
  const std::int64_t v = negative ? -magnitude : magnitude;
  if (v > 2147483647LL) return kInvalidNumber;
  value = static_cast<std::int32_t>(v);
  return 0;
}

void SharedTextFile::Write(std::string_view text) {
  if (!file_.IsOpen() || !output_) NotOpenForWriting();
  buffer_.append(text);
  if (buffer_.size() >= kBufferSize) WriteOut(true);
}

void SharedTextFile::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

void SharedTextFile::Flush() {
  if (file_.IsOpen() && output_) WriteOut(false);
}

void SharedTextFile::WriteOut(bool whole_lines_only) {
  std::size_t count = buffer_.size();
  if (whole_lines_only) {
    const std::size_t lf = buffer_.rfind('\n');
    if (lf != std::string::npos) {
      count = lf + 1;
    } else if (buffer_.size() < kMaxHeld) {
      return;  // a line longer than the buffer goes out in one piece once it ends
    }
  }
  if (count == 0) return;
  const std::string out = buffer_.substr(0, count);
  buffer_.erase(0, count);
  WriteAll(out);
}

void SharedTextFile::WriteAll(std::string_view bytes) {
  if (bytes.empty()) return;
  if (appending_) {
    AppendUnderLock(file_, bytes, first_write_);
    first_write_ = false;
    return;
  }
  file_.Write(bytes);
}

void SharedTextFile::Close() {
  if (!file_.IsOpen()) return;
  std::string pending;
  if (output_) pending.swap(buffer_);
  // The handle is gone whatever happens to the last write.
  struct Closer {
    SharedTextFile& f;
    ~Closer() {
      f.file_.Close();
      f.Opened();
    }
  } closer{*this};
  WriteAll(pending);
}

}  // namespace polldor::bbs
