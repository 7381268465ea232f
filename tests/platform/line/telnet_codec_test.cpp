/*
 * Feeds TelnetCodec raw byte strings and compares exactly what comes out, with no socket involved.
 * Receive appends to two strings, the data for the door and the commands owed to the client, and
 * the codec carries its state from call to call. Many cases therefore cut the wire bytes at
 * awkward places and give all the pieces to one codec. Send is checked for the opposite direction,
 * and RequestCharacterMode is followed by a Receive on the same codec, which must remember what it
 * asked for.
 */
#include "platform/line/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace polldor::platform {
namespace {

using namespace std::string_literals;

// One row of the table. `data` and `reply` are the totals over all chunks, not what a single read
// yields.
struct ReceiveCase {
  const char* name;
  std::vector<std::string> chunks;  // as they arrive, one read each
  std::string data;                 // what the door sees
  std::string reply;                // what goes back to the client
};

class TelnetReceive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(TelnetReceive, SplitsDataFromCommands) {
  const ReceiveCase& c = GetParam();
  TelnetCodec codec;
  std::string data, reply;
  for (const std::string& chunk : c.chunks) {
    // The size goes along with the pointer because a chunk may hold NUL bytes. Output is appended,
    // so a command begun in one chunk and finished in a later one must show its reply exactly
    // once.
    codec.Receive(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(), data, reply);
  }
  EXPECT_EQ(data, c.data);
  EXPECT_EQ(reply, c.reply);
}

// In the wire bytes FF starts a command, FB is WILL, FC WONT, FD DO, FE DONT, and FA and F0 open
// and close a subnegotiation. So FF FB 1F (WILL 31) is refused with FF FE 1F (DONT 31). Literals
// are split where a hex escape would swallow the next letter, and carry the s suffix where a NUL
// would otherwise end them. The case names become test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetReceive,
    ::testing::Values(
        ReceiveCase{"Plain", {"hello"}, "hello", ""},
        ReceiveCase{"DoubledFFIsOneDataByte",
                    {"a\xff\xff", "b"},
                    "a\xff"
                    "b",
                    ""},
        ReceiveCase{"DoubledFFSplit",
                    {"a\xff",
                     "\xff"
                     "b"},
                    "a\xff"
                    "b",
                    ""},
        ReceiveCase{"WillSplitAcrossThreeReads", {"x\xff", "\xfb", "\x1fy"}, "xy", "\xff\xfe\x1f"},
        ReceiveCase{"DoEchoAccepted", {"\xff\xfd\x01"}, "", "\xff\xfb\x01"},
        ReceiveCase{"DoSgaAccepted", {"\xff\xfd\x03"}, "", "\xff\xfb\x03"},
        ReceiveCase{"DoTerminalTypeRefused", {"\xff\xfd\x18"}, "", "\xff\xfc\x18"},
        ReceiveCase{"WillLinemodeRefused", {"\xff\xfb\x22"}, "", "\xff\xfe\x22"},
        ReceiveCase{"CrNulIsCr", {"a\r\0b"s}, "a\rb", ""},
        ReceiveCase{"CrLfIsCr", {"a\r\nb"}, "a\rb", ""},
        ReceiveCase{"CrThenLfInNextRead", {"a\r", "\nb"}, "a\rb", ""},
        ReceiveCase{"CrThenNulInNextRead", {"a\r", "\0b"s}, "a\rb", ""},
        ReceiveCase{"TwoEnters", {"\r\n\r\n"}, "\r\r", ""},
        ReceiveCase{"CrCrLf", {"\r\r\n"}, "\r\r", ""},
        ReceiveCase{"LoneLfAndNulKept", {"a\nb\0c"s}, "a\nb\0c"s, ""},
        ReceiveCase{"SubnegotiationDropped", {"\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0ok"s}, "ok", ""},
        ReceiveCase{"SubnegotiationSplit", {"\xff\xfa\x18", "\x00xterm\xff"s, "\xf0z"}, "z", ""},
        ReceiveCase{
            "FFInsideSubnegotiation", {"\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0k"s}, "k", ""},
        // Past libtelnet's own buffer, which would give up and pass the rest on as data.
        ReceiveCase{"HugeSubnegotiationDropped",
                    {"\xff\xfa\x18" + std::string(100000, 'A') + "\r\xff\xf0ok"},
                    "ok",
                    ""},
        ReceiveCase{"HugeSubnegotiationInPieces",
                    {"a\xff", "\xfa", "\x18" + std::string(20000, 'B'),
                     std::string(20000, '\r') + "\xff", "\xf0z"},
                    "az",
                    ""},
        ReceiveCase{"CommandInsideSubnegotiationEndsIt",
                    {"\xff\xfa\x18junk\xff\xfb\x01z"},
                    "z",
                    "\xff\xfe\x01"},
        ReceiveCase{"NewSubnegotiationInsideOne",
                    {"\xff\xfa\x18junk\xff\xfa\x1f\x00\x50\xff\xf0z"s},
                    "z",
                    ""},
        ReceiveCase{"SbAsAnOptionIsNoSubnegotiation",
                    {"\xff\xfb\xfa"
                     "x"},
                    "x",
                    "\xff\xfe\xfa"},
        ReceiveCase{"SimpleCommandsIgnored",
                    {"a\xff\xf6"
                     "b\xff\xf1"
                     "c\xff\xf4"},
                    "abc",
                    ""}),
    [](const auto& p) { return std::string(p.param.name); });

// However long a subnegotiation runs, none of it is data; nothing of it is kept either.
TEST(TelnetCodec, AnOversizedSubnegotiationIsNoData) {
  const std::string body(40000, 'x');  // libtelnet keeps 16 KB at most
  // The wire is 40007 bytes long. Chunks of 1 cut every command apart; chunks of 7 end one read on
  // the closing FF and start the next with F0; chunks of 40000 leave four x, FF F0 and b for a
  // second read.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, body.size()}) {
    const std::string wire = "a\xff\xfa\x18" + body + "\xff\xf0" + "b";
    TelnetCodec codec;
    std::string data, reply;
    for (std::size_t at = 0; at < wire.size(); at += chunk) {
      const std::string part = wire.substr(at, chunk);
      codec.Receive(reinterpret_cast<const std::uint8_t*>(part.data()), part.size(), data, reply);
    }
    EXPECT_EQ(data, "ab") << "in chunks of " << chunk;
  }
  // Unterminated: everything after it is still inside it.
  TelnetCodec codec;
  std::string data, reply;
  // No FF F0 follows the body, so even a line that looks like a typed answer is swallowed.
  const std::string wire = "\xff\xfa\x18" + body + "answer\r";
  codec.Receive(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size(), data, reply);
  EXPECT_EQ(data, "");
}

TEST(TelnetCodec, AnAbandonedSubnegotiationGivesWayToData) {
  TelnetCodec codec;
  std::string data, reply;
  const std::string stray = "no\xff\xfa\x18" + std::string(5000, 'A');
  codec.Receive(reinterpret_cast<const std::uint8_t*>(stray.data()), stray.size(), data, reply);
  EXPECT_TRUE(codec.InSubnegotiation());
  // Stands in for the FF F0 that never came. Without it the answer below would be dropped like the
  // body before it.
  codec.AbandonSubnegotiation();
  EXPECT_FALSE(codec.InSubnegotiation());
  const std::string answer = "yes\r";
  codec.Receive(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size(), data, reply);
  // The first Receive left "no" here, and the second appended to it. The final CR is delivered at
  // once, although the byte that may follow it has not arrived.
  EXPECT_EQ(data, "noyes\r");
  EXPECT_EQ(reply, "");
}

TEST(TelnetCodec, SendDoublesFF) {
  TelnetCodec codec;
  // Five bytes become eight: each of the three FF is doubled on its own, adjacent ones too.
  const std::string in =
      "a\xff"
      "b\xff\xff";
  std::string out;
  codec.Send(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), out);
  EXPECT_EQ(out,
            "a\xff\xff"
            "b\xff\xff\xff\xff");
}

TEST(TelnetCodec, SendLeavesCrAndControlBytes) {
  TelnetCodec codec;
  // FE is a command code only after an FF, so alone it passes unchanged. A CR gets no NUL or LF
  // added, though Receive would strip one.
  const std::string in = "\r\n\x1b[0m\r\0\xfe"s;
  std::string out;
  codec.Send(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), out);
  EXPECT_EQ(out, in);
}

TEST(TelnetCodec, CharacterModeRequestAndAnswersAreNotAnsweredAgain) {
  TelnetCodec codec;
  std::string out;
  codec.RequestCharacterMode(out);
  // WILL 1 (echo), WILL 3 and DO 3 (suppress go-ahead), in that order.
  EXPECT_EQ(out, "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");
  // The client's agreement completes the negotiation; answering it would start a loop.
  const std::string agree =
      "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03"
      "k";
  std::string data, reply;
  codec.Receive(reinterpret_cast<const std::uint8_t*>(agree.data()), agree.size(), data, reply);
  EXPECT_EQ(data, "k");
  EXPECT_EQ(reply, "");
}

TEST(TelnetCodec, RefusalOfCharacterModeIsAcceptedQuietly) {
  TelnetCodec codec;
  std::string out;
  codec.RequestCharacterMode(out);
  // DONT 1, DONT 3 and WONT 3 each answer one of the three requests just made, so the codec owes
  // nothing back.
  const std::string refuse = "\xff\xfe\x01\xff\xfe\x03\xff\xfc\x03";
  std::string data, reply;
  codec.Receive(reinterpret_cast<const std::uint8_t*>(refuse.data()), refuse.size(), data, reply);
  EXPECT_EQ(data, "");
  EXPECT_EQ(reply, "");
}

}  // namespace
}  // namespace polldor::platform
