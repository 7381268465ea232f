#include "platform/line/charset_backend.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/base/cp437.h"
#include "tests/platform/line/peer.h"

namespace polldor::platform {
namespace {

using test::ReadFrom;
using test::ReadLine;
using test::Send;
using test::WriteTo;

std::string Decode(std::string_view utf8) {
  Utf8Decoder decoder;
  std::string out;
  decoder.Feed(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), out);
  return out;
}

TEST(CharsetTranslation, EveryCodePageByteOneWayAndBack) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::string utf8;
    AppendCp437AsUtf8(&byte, 1, utf8);
    if (b < 0x80) {
      // Control codes and the bytes of ANSI sequences pass as they are.
      EXPECT_EQ(utf8, std::string(1, static_cast<char>(b))) << b;
    } else {
      std::string expected;
      const std::string one(1, static_cast<char>(b));
      expected = Cp437ToUtf8(one);
      EXPECT_EQ(utf8, expected) << b;
      EXPECT_GE(utf8.size(), 2u) << b;
    }
    EXPECT_EQ(Decode(utf8), std::string(1, static_cast<char>(b))) << "round trip of " << b;
  }
  std::string frame;
  const std::uint8_t box[] = {0xC9, 0xCD, 0xBB, 0x82, 0xDB};
  AppendCp437AsUtf8(box, sizeof box, frame);
  EXPECT_EQ(frame, "\u2554\u2550\u2557\u00e9\u2588");  // ╔═╗é█
}

TEST(CharsetTranslation, WhatTheCallerTypes) {
  struct Row {
    const char* utf8;
    const char* cp437;
  };
  const Row rows[] = {
      {"abc\r", "abc\r"},
      {"\u00e9t\u00e9", "\x82t\x82"},
      {"\u20ac", "?"},        // no code-page-437 form
      {"\u263a", "?"},        // only the glyph of Ctrl-A: never a control key
      {"\U0001F600x", "?x"},  // four bytes, none in the code page
      {"\x80", "?"},          // a lone continuation byte
      {"\xC3"
       "A",
       "?A"},                     // cut short
      {"\xC0\x80", "??"},         // overlong
      {"\xE0\x80\x80", "?"},      // overlong, three bytes
      {"\xED\xA0\x80", "?"},      // a surrogate
      {"\xFF\x1b[A", "?\x1b[A"},  // an arrow key after a stray byte
  };
  for (const Row& row : rows)
    EXPECT_EQ(Decode(row.utf8), row.cp437) << row.utf8;

  // A character split across two reads.
  Utf8Decoder decoder;
  std::string out;
  const std::uint8_t first[] = {0xE2, 0x95};
  const std::uint8_t rest[] = {0x94, 'x'};
  decoder.Feed(first, sizeof first, out);
  EXPECT_EQ(out, "");
  decoder.Feed(rest, sizeof rest, out);
  EXPECT_EQ(out, "\xC9x");
}

// The stage on one end of a socket pair, the caller's terminal on the other.
// A line that hands out scripted reads, some bytes of them damaged.
class ScriptedLine final : public LineBackend {
 public:
  struct Piece {
    std::string bytes;
    std::vector<RxError> errors;
  };
  explicit ScriptedLine(std::deque<Piece> pieces) : pieces_(std::move(pieces)) {}
  int PollFd() const override { return -1; }
  // At most `size` bytes of the next piece; the rest stays for the next read.
  long Read(std::uint8_t* buffer, std::size_t size) override {
    errors_.clear();
    if (pieces_.empty()) return 0;
    Piece& piece = pieces_.front();
    const std::size_t n = std::min(size, piece.bytes.size());
    std::copy_n(piece.bytes.begin(), n, buffer);
    Piece rest{piece.bytes.substr(n), {}};
    for (const RxError& e : piece.errors) {
      if (e.index < n) {
        errors_.push_back(e);
      } else {
        rest.errors.push_back(RxError{.index = e.index - n, .status = e.status});
      }
    }
    pieces_.pop_front();
    if (!rest.bytes.empty()) pieces_.push_front(std::move(rest));
    return static_cast<long>(n);
  }
  std::span<const RxError> ReadErrors() const override { return errors_; }
  void Write(const std::uint8_t*, std::size_t) override {}
  void Flush() override {}
  bool HasPendingOutput() const override { return false; }
  std::optional<bool> Get(ModemLine) override { return std::nullopt; }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  bool SetParams(const LineControl&) override { return false; }
  std::optional<LineControl> GetParams() override { return std::nullopt; }
  bool Connected() const override { return true; }
  std::string Describe() const override { return "scripted"; }

 private:
  std::deque<Piece> pieces_;
  std::vector<RxError> errors_;
};

// Reads `line` `size` bytes at a time, as long as it may have more; the damaged bytes as
// "index:status ".
std::string ReadDamaged(LineBackend& line, std::size_t size, std::string& data) {
  std::string damaged;
  for (int reads = 0; reads < 50; ++reads) {
    std::uint8_t buf[16];
    const long n = line.Read(buf, size);
    if (n < 0) break;
    for (const RxError& e : line.ReadErrors())
      damaged += std::to_string(data.size() + e.index) + ":" + std::to_string(e.status) + " ";
    data.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return damaged;
}

// A damaged byte's error stays with its character through the translation.
TEST(CharsetCursorReport, OnlyAWholeReportOfATerminalsSize) {
  struct Row {
    std::string bytes;
    std::size_t length;
    int column;
  };
  for (const Row& r : {Row{"\x1b[1;2R", 6, 2}, Row{"\x1b[24;80Rrest", 8, 80}, Row{"\x1b[;R", 4, 0},
                       Row{"\x1b[12345;99999R", 14, 99999}, Row{"\x1b[1;2", 0, -1},
                       Row{"\x1b[12R", 0, -1}, Row{"\x1b[1;2;3R", 0, -1},
                       // Six digits are no terminal's: the caller's key decoder drops a
                       // sequence that long as noise, so it must not count as a report.
                       Row{"\x1b[1;000002R", 0, -1}}) {
    int column = -1;
    EXPECT_EQ(ParseCursorReport(r.bytes, column), r.length) << r.bytes.substr(1);
    EXPECT_EQ(column, r.column) << r.bytes.substr(1);
  }
}

TEST(CharsetLineErrors, DamagedBytesKeepTheirCharacters) {
  for (std::size_t size : {16u, 1u}) {
    std::deque<ScriptedLine::Piece> pieces = {
        {"a\xC3\xA9"
         "b",
         {{.index = 2, .status = kRxFramingError}, {.index = 3, .status = kRxParityError}}},
        {"\xC3", {{.index = 0, .status = kRxParityError}}},  // its character ends in the next read
        {"\xA9z", {}},
    };
    auto line = WithCharset(std::make_unique<ScriptedLine>(std::move(pieces)), LineCharset::kUtf8);
    std::string data;
    EXPECT_EQ(ReadDamaged(*line, size, data), "1:8 2:4 3:4 ") << size;
    EXPECT_EQ(data,
              "a\x82"
              "b\x82z")
        << size;
  }
  // Code page 437 with what the automatic choice read first: the line's own reads pass as
  // they are.
  std::deque<ScriptedLine::Piece> pieces = {{"xy", {{.index = 1, .status = kRxBreak}}}};
  auto line = std::make_unique<ScriptedLine>(std::move(pieces));
  std::string data;
  EXPECT_EQ(ReadDamaged(*line, 16, data), "1:16 ");
}

class CharsetBackendTest : public ::testing::Test {
 protected:
  std::unique_ptr<LineBackend> Open(std::optional<bool> telnet = std::nullopt) {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    peer_ = sv[1];
    std::string error;
    auto line = OpenLineBackend("fd:" + std::to_string(sv[0]), telnet, &error);
    EXPECT_TRUE(line) << error;
    return line;
  }
  void TearDown() override {
    if (peer_ >= 0) ::close(peer_);
  }
  int peer_ = -1;
};

TEST_F(CharsetBackendTest, CodePage437IsTheLineItself) {
  auto line = Open();
  LineBackend* raw = line.get();
  LineCharset chosen = LineCharset::kUtf8;
  auto staged = WithCharset(std::move(line), LineCharset::kCp437, &chosen);
  EXPECT_EQ(staged.get(), raw);
  EXPECT_EQ(chosen, LineCharset::kCp437);
}

TEST_F(CharsetBackendTest, Utf8BothWays) {
  auto line = WithCharset(Open(), LineCharset::kUtf8);
  Send(*line, "\xC9\xCD\xBB\x1b[1;33mHi\xFF\r\n");
  line->Flush();
  const std::string sent = "\u2554\u2550\u2557\x1b[1;33mHi\u00a0\r\n";
  EXPECT_EQ(ReadFrom(peer_, sent.size()), sent);
  WriteTo(peer_, "\u00e9\u2554\r");
  EXPECT_EQ(ReadLine(*line, 3), "\x82\xC9\r");
  EXPECT_NE(line->Describe().find("UTF-8"), std::string::npos);
}

// The stage is the socket to the machine: a carrier that follows reads, no pacing, and
// output that waits for room on the socket's descriptor.
TEST_F(CharsetBackendTest, TheStageTellsWhatItsLineTells) {
  auto bare = Open();
  const bool follows = bare->CarrierFollowsReads();
  const bool paced = bare->Paced();
  const int wait_fd = bare->OutputWaitFd();
  auto line = WithCharset(std::move(bare), LineCharset::kUtf8);
  EXPECT_TRUE(follows);
  EXPECT_EQ(line->CarrierFollowsReads(), follows);
  EXPECT_EQ(line->Paced(), paced);
  EXPECT_EQ(line->OutputWaitFd(), wait_fd);
}

TEST_F(CharsetBackendTest, ATelnetPeerIsAskedForBinaryModeUnderTheStage) {
  auto line = WithCharset(Open(true), LineCharset::kUtf8);
  Send(*line, "\xC9");
  line->Flush();
  // Character mode (asked for at open), WILL BINARY and DO BINARY, then the character:
  // telnet is below the translation.
  EXPECT_EQ(ReadFrom(peer_, 18),
            std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00\u2554", 18));
}

TEST_F(CharsetBackendTest, TheAutomaticChoiceAsksTheTerminal) {
  struct Row {
    const char* answer;  // what the caller's terminal sends
    LineCharset chosen;
    const char* typed;  // what reaches the door afterwards
  };
  const Row rows[] = {
      {"\x1b[5;2R", LineCharset::kUtf8, ""},
      {"y\x1b[24;2Rn", LineCharset::kUtf8, "yn"},  // keys around the answer are kept
      {"\x1b[5;3R", LineCharset::kCp437, ""},      // two columns: not UTF-8
      {"\x1b[5;3Rz", LineCharset::kCp437, "z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    auto line = Open();
    // The answer is there before it is asked for: the probe must still find it.
    WriteTo(peer_, row.answer);
    LineCharset chosen = LineCharset::kAuto;
    line = WithCharset(std::move(line), LineCharset::kAuto, &chosen, std::chrono::seconds(30));
    EXPECT_EQ(chosen, row.chosen);
    // The question, then the wiping of its trace.
    EXPECT_EQ(ReadFrom(peer_, 11), "\r\xC3\xA9\x1b[6n\r\x1b[K");
    EXPECT_EQ(ReadLine(*line, std::string(row.typed).size(), 500), row.typed);
    ::close(peer_);
    peer_ = -1;
  }
}

TEST_F(CharsetBackendTest, NoAnswerKeepsCodePage437) {
  auto line = Open();
  WriteTo(peer_, "q");
  LineCharset chosen = LineCharset::kAuto;
  line = WithCharset(std::move(line), LineCharset::kAuto, &chosen, std::chrono::milliseconds(200));
  EXPECT_EQ(chosen, LineCharset::kCp437);
  EXPECT_EQ(ReadLine(*line, 1), "q");
  Send(*line, "\xC9");
  line->Flush();
  const std::string seen = ReadFrom(peer_, 7 + 9 + 1);
  EXPECT_EQ(seen.back(), '\xC9') << "code page 437 goes out as it is";
}

TEST_F(CharsetBackendTest, ALineGoneDuringTheQuestionReadsAsGone) {
  auto line = Open();
  ::close(peer_);
  peer_ = -1;
  line = WithCharset(std::move(line), LineCharset::kAuto, nullptr, std::chrono::seconds(30));
  long result = 0;
  ReadLine(*line, 1, 1000, &result);
  EXPECT_EQ(result, -1);
}

}  // namespace
}  // namespace polldor::platform
