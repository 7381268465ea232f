#include "platform/line/socket_backend.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/line/line_backend.h"
#include "platform/line/type_ahead.h"
#include "tests/platform/line/peer.h"
#include "tests/support/tcp_pair.h"

namespace polldor::platform {
namespace {

using ::polldor::test::TcpPair;
using test::ReadFrom;
using test::ReadLine;
using test::ReadNow;
using test::Send;
using test::WriteTo;

// A line on one end of a socket pair, the test on the other.
class SocketPairBackend : public ::testing::Test {
 protected:
  void Open(std::optional<bool> telnet) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    peer_ = sv[1];
    std::string error;
    line_ = OpenLineBackend("fd:" + std::to_string(sv[0]), telnet, &error);
    ASSERT_TRUE(line_) << error;
  }
  void TearDown() override {
    line_.reset();
    if (peer_ >= 0) ::close(peer_);
  }
  void ClosePeer() {
    ::close(peer_);
    peer_ = -1;
  }

  int peer_ = -1;
  std::unique_ptr<LineBackend> line_;
};

TEST_F(SocketPairBackend, DataBothWaysWithoutTelnetByDefault) {
  Open(std::nullopt);
  EXPECT_EQ(line_->Describe().rfind("socket", 0), 0u) << line_->Describe();
  WriteTo(peer_, "ab\xff\r\n");
  EXPECT_EQ(ReadLine(*line_, 5), "ab\xff\r\n");  // a socket pair is no telnet connection
  Send(*line_, "x\xff");
  line_->Flush();
  EXPECT_EQ(ReadFrom(peer_, 2), "x\xff");
}

TEST_F(SocketPairBackend, TelnetWhenAsked) {
  Open(true);
  // Character mode is asked for at once: WILL ECHO, WILL SGA, DO SGA.
  EXPECT_EQ(ReadFrom(peer_, 9), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");
  WriteTo(peer_, "a\xff\xff\r\n\xff\xfb\x18");  // WILL TERMINAL-TYPE
  EXPECT_EQ(ReadLine(*line_, 3), "a\xff\r");
  EXPECT_EQ(ReadFrom(peer_, 3), "\xff\xfe\x18");  // DONT, without a Flush
  Send(*line_, "\xff");
  line_->Flush();
  EXPECT_EQ(ReadFrom(peer_, 2), "\xff\xff");
}

TEST_F(SocketPairBackend, TelnetSubnegotiationIsNeverData) {
  Open(true);
  FakeClock clock;
  ScopedClock scoped(clock);
  // Longer than any buffer on the way, sent in parts with pauses shorter than the quiet time.
  WriteTo(peer_, "\xff\xfa\x18" + std::string(20000, 'A'));
  EXPECT_EQ(ReadLine(*line_, 1, 300), "");
  clock.AdvanceMs(StreamBackend::kSubnegotiationQuietMs / 2);
  WriteTo(peer_, std::string(20000, '\r'));
  EXPECT_EQ(ReadLine(*line_, 1, 300), "");
  clock.AdvanceMs(StreamBackend::kSubnegotiationQuietMs / 2);
  WriteTo(peer_, "B\xff\xf0ok");
  EXPECT_EQ(ReadLine(*line_, 2), "ok");
}

// A client that never ends its subnegotiation: what the caller types after a pause is data.
TEST_F(SocketPairBackend, AnUnendedSubnegotiationEndsWhenTheLineGoesQuiet) {
  Open(true);
  FakeClock clock;
  ScopedClock scoped(clock);
  WriteTo(peer_, "\xff\xfa\x18" + std::string(20000, 'A') + "no\r");
  EXPECT_EQ(ReadLine(*line_, 1, 300), "");
  clock.AdvanceMs(StreamBackend::kSubnegotiationQuietMs);
  WriteTo(peer_, "yes\r");
  EXPECT_EQ(ReadLine(*line_, 4), "yes\r");
}

TEST_F(SocketPairBackend, ReadWithNothingThereReturnsZero) {
  Open(std::nullopt);
  std::uint8_t b;
  EXPECT_EQ(line_->Read(&b, 1), 0);
  EXPECT_TRUE(line_->Connected());
}

TEST_F(SocketPairBackend, ModemLines) {
  Open(std::nullopt);
  EXPECT_EQ(line_->Get(ModemLine::kDcd), true);
  EXPECT_EQ(line_->Get(ModemLine::kCts), std::nullopt);
  EXPECT_EQ(line_->Get(ModemLine::kDsr), std::nullopt);
  EXPECT_EQ(line_->Get(ModemLine::kRi), std::nullopt);
  EXPECT_FALSE(line_->SetParams(LineControl{9600, 0, 8, 1}));
  EXPECT_EQ(line_->GetParams(), std::nullopt);
}

// The socket has no RTS wire: RTS down holds the caller back. The line is still read, so
// the hang-up behind the held data is seen; the machine keeps the data from the receiver.
TEST_F(SocketPairBackend, RtsDownHoldsTheCallerBack) {
  Open(std::nullopt);
  const int fd = line_->PollFd();
  line_->SetRts(false);
  WriteTo(peer_, "wait");
  EXPECT_TRUE(line_->InputHeld());
  EXPECT_EQ(line_->PollFd(), fd);
  EXPECT_EQ(ReadLine(*line_, 4), "wait");
  EXPECT_TRUE(line_->Connected());
  line_->SetRts(true);
  EXPECT_FALSE(line_->InputHeld());
}

TEST_F(SocketPairBackend, PeerClosingIsLostCarrierAfterTheLastData) {
  Open(std::nullopt);
  WriteTo(peer_, "bye");
  ClosePeer();
  long last = 0;
  EXPECT_EQ(ReadLine(*line_, 100, 2000, &last), "bye");
  EXPECT_EQ(last, -1);
  std::uint8_t b;
  EXPECT_EQ(line_->Read(&b, 1), -1);  // and from then on
  EXPECT_FALSE(line_->Connected());
  EXPECT_EQ(line_->Get(ModemLine::kDcd), false);
  EXPECT_EQ(line_->PollFd(), -1);  // a poller stops watching it
  Send(*line_, "lost");            // output to a gone line is dropped, not an error
  line_->Flush();
  EXPECT_FALSE(line_->HasPendingOutput());
}

// The caller typed and hung up before the door wrote again: the write finds the peer gone,
// but what it sent before it went is still read, and only then does the carrier fall.
TEST_F(SocketPairBackend, AWriteToAGonePeerLeavesItsLastKeysToBeRead) {
  Open(std::nullopt);
  WriteTo(peer_, "last answer\r");
  ClosePeer();
  Send(*line_, "the line before the question");
  line_->Flush();
  EXPECT_TRUE(line_->Connected());
  EXPECT_GE(line_->PollFd(), 0);
  EXPECT_EQ(line_->OutputWaitFd(), -1);  // the output is dropped, not waited for
  long last = 0;
  EXPECT_EQ(ReadLine(*line_, 100, 2000, &last), "last answer\r");
  EXPECT_EQ(last, -1);
  EXPECT_FALSE(line_->Connected());
}

TEST_F(SocketPairBackend, DroppingDtrEndsTheCallAfterWhatWasSent) {
  Open(std::nullopt);
  Send(*line_, "goodbye");
  line_->SetDtr(false);
  EXPECT_FALSE(line_->Connected());
  EXPECT_EQ(ReadFrom(peer_, 100), "goodbye");  // then end of stream
  std::uint8_t b;
  EXPECT_EQ(line_->Read(&b, 1), -1);
}

TEST_F(SocketPairBackend, SmallWritesWaitForFlush) {
  Open(std::nullopt);
  Send(*line_, "abc");
  EXPECT_TRUE(line_->HasPendingOutput());
  EXPECT_EQ(ReadNow(peer_), "");
  line_->Flush();
  EXPECT_FALSE(line_->HasPendingOutput());
  EXPECT_EQ(ReadFrom(peer_, 3), "abc");
}

TEST_F(SocketPairBackend, FullBatchGoesOutByItself) {
  Open(std::nullopt);
  const std::string big(StreamBackend::kBatchSize, 'x');
  Send(*line_, big.substr(0, 10));
  Send(*line_, big.substr(10));
  EXPECT_FALSE(line_->HasPendingOutput());
  EXPECT_EQ(ReadFrom(peer_, big.size()), big);
}

TEST_F(SocketPairBackend, OutputKeepsItsOrderAcrossBatches) {
  Open(std::nullopt);
  std::string sent;
  // Several batches, so each reuses the room of the one sent before it.
  for (int i = 0; sent.size() < 3 * StreamBackend::kBatchSize; ++i) {
    const std::string piece = std::to_string(i) + ",";
    sent += piece;
    Send(*line_, piece);
  }
  line_->Flush();
  EXPECT_EQ(ReadFrom(peer_, sent.size()), sent);
}

// Writing never waits for the peer: what it does not take waits for room, beyond a bound
// what comes on top is dropped, and one that takes nothing for the stall limit has gone.
TEST_F(SocketPairBackend, PeerThatDoesNotReadIsGivenUp) {
  Open(std::nullopt);
  FakeClock clock;
  ScopedClock scoped(clock);
  const std::string chunk(64 * 1024, 'z');
  // Far more than the socket buffers hold; the peer never reads.
  for (int i = 0; i < 20; ++i)
    Send(*line_, chunk);
  line_->Flush();
  EXPECT_TRUE(line_->Connected());
  EXPECT_GE(line_->OutputWaitFd(), 0) << "the rest waits for room";
  EXPECT_TRUE(line_->OutputBacklogged()) << "the door's senders hold back";
  clock.AdvanceMs(StreamBackend::kStallLimitMs - 1000);
  line_->Flush();
  EXPECT_TRUE(line_->Connected());
  clock.AdvanceMs(1000);
  line_->Flush();
  EXPECT_FALSE(line_->Connected());
  EXPECT_EQ(line_->OutputWaitFd(), -1);
  EXPECT_FALSE(line_->OutputBacklogged()) << "nobody waits for a peer that has gone";
}

// A peer that reads slowly gets everything, in order, as room comes (here the test stands in
// for the machine thread, which flushes again when the socket is writable).
TEST_F(SocketPairBackend, SlowReaderIsNotGivenUp) {
  Open(std::nullopt);
  std::string sent;
  for (int i = 0; sent.size() < 400 * 1024; ++i)
    sent += std::to_string(i) + ",";
  std::atomic<std::size_t> received{0};
  std::string got;
  std::thread reader([&] {
    while (got.size() < sent.size()) {
      const std::string piece = ReadFrom(peer_, 1, 5000);
      if (piece.empty()) break;
      got += piece;
      received = got.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Handed over as the door's senders do: held back while the line is backlogged.
  std::size_t at = 0;
  while (at < sent.size() && line_->Connected()) {
    const int out = line_->OutputWaitFd();
    if (out >= 0 && line_->OutputBacklogged()) {
      pollfd p{out, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      line_->Flush();
      continue;
    }
    const std::size_t n = std::min<std::size_t>(16 * 1024, sent.size() - at);
    Send(*line_, sent.substr(at, n));
    at += n;
    line_->Flush();
  }
  while (line_->OutputWaitFd() >= 0 && line_->Connected()) {
    pollfd p{line_->OutputWaitFd(), POLLOUT, 0};
    ::poll(&p, 1, 1000);
    line_->Flush();
  }
  reader.join();
  EXPECT_TRUE(line_->Connected());
  EXPECT_EQ(got, sent);
}

// The machine thread reads and writes while the foreground writes and flushes; the
// sanitizer run checks the locking, the peer checks that no byte is lost or reordered.
TEST_F(SocketPairBackend, TwoThreadsWriteWhileOneReads) {
  Open(true);
  ASSERT_EQ(ReadFrom(peer_, 9).size(), 9u);  // the request for character mode
  constexpr int kLines = 500;
  std::thread machine([&] {
    for (int i = 0; i < kLines; ++i)
      Send(*line_, "m" + std::to_string(i) + "\n");
  });
  std::string keys_read;
  std::thread reader([&] { keys_read = ReadLine(*line_, 2 * 100, 5000); });
  for (int i = 0; i < kLines; ++i) {
    Send(*line_, "f" + std::to_string(i) + "\n");
    if (i % 50 == 0) line_->Flush();
  }
  std::string keys;
  for (int i = 0; i < 100; ++i)
    keys += "k\xff\xff";
  WriteTo(peer_, keys);
  machine.join();
  reader.join();
  std::string keys_expected;
  for (int i = 0; i < 100; ++i)
    keys_expected += "k\xff";
  EXPECT_EQ(keys_read, keys_expected);
  line_->Flush();
  const std::string got = ReadFrom(peer_, SIZE_MAX, 300);
  int next_m = 0, next_f = 0;
  std::size_t pos = 0;
  while (pos < got.size()) {
    const std::size_t end = got.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    const std::string item = got.substr(pos, end - pos);
    pos = end + 1;
    if (item[0] == 'm') {
      EXPECT_EQ(item, "m" + std::to_string(next_m++));
    } else {
      EXPECT_EQ(item, "f" + std::to_string(next_f++));
    }
  }
  EXPECT_EQ(next_m, kLines);
  EXPECT_EQ(next_f, kLines);
}

// A TCP connection the board hands over: telnet as TELNET= says. The client's WILL TTYPE is
// never data; only TELNET=Yes asks for anything or answers.
TEST(TcpHandover, TelnetAsTheSettingSays) {
  struct Row {
    std::optional<bool> telnet;
    const char* atOpen;  // what the client gets before the door sends anything
    const char* sent;    // then the door's FFh, with any answer before it
  };
  const Row rows[] = {
      {std::nullopt, "", "\xff\xff"},
      {false, "", "\xff"},
      {true, "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03", "\xff\xfe\x18\xff\xff"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.telnet ? (*row.telnet ? "Yes" : "No") : "Auto");
    int ends[2];
    ASSERT_TRUE(TcpPair(ends));
    std::string error;
    auto line = OpenLineBackend("fd:" + std::to_string(ends[0]), row.telnet, &error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(ReadFrom(ends[1], std::string(row.atOpen).size(), 500), row.atOpen);
    WriteTo(ends[1], "\xff\xfb\x18ok");
    EXPECT_EQ(ReadLine(*line, 2), "ok");
    Send(*line, "\xff");
    line->Flush();
    EXPECT_EQ(ReadFrom(ends[1], std::string(row.sent).size()), row.sent);
    EXPECT_EQ(ReadNow(ends[1]), "");
    line.reset();
    ::close(ends[1]);
  }
}

// The Enter after the board's menu choice, and a telnet client's late reply to the board,
// are waiting when the door opens the line: neither is an answer. Keys after are.
TEST(TcpHandover, TypeAheadIsThrownAway) {
  int ends[2];
  ASSERT_TRUE(TcpPair(ends));
  WriteTo(ends[1], "\r\xff\xfd\x01\xff\xff");
  std::string error;
  auto line = OpenLineBackend("fd:" + std::to_string(ends[0]), std::nullopt, &error);
  ASSERT_TRUE(line) << error;
  // Loopback hands the bytes over at once, but the door must find them all there.
  pollfd p{line->PollFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_EQ(DiscardTypeAhead(*line), 2u);
  EXPECT_EQ(DiscardTypeAhead(*line), 0u);
  WriteTo(ends[1], "y");
  EXPECT_EQ(ReadLine(*line, 1), "y");
  line.reset();
  ::close(ends[1]);
}

TEST(SocketBackend, AdoptRefusesWhatIsNoSocket) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::string error;
  EXPECT_EQ(SocketBackend::Adopt(p[0], std::nullopt, &error), nullptr);
  EXPECT_NE(error.find("not a socket"), std::string::npos);
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
}  // namespace polldor::platform
