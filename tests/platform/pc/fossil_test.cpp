#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/pc/pc.h"
#include "tests/platform/pc/fake_line.h"

namespace polldor::platform::pc {
namespace {

using testing::FakeLine;

// Packs the function and its argument into AX: Call(0x0B, 'x') issues 0B78h. The result is the
// whole register set after the call.
Registers Call(std::uint8_t ah, std::uint8_t al = 0, std::uint16_t port = 0) {
  Registers r;
  r.ax = static_cast<std::uint16_t>((ah << 8) | al);
  r.dx = port;
  Int14(r);
  return r;
}

// Bits used below: 0100h input waiting, 0080h carrier, 2000h room for output, 4000h output empty.
std::uint16_t Status() {
  return Call(0x03).ax;
}

class FossilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine::Instance().Reset();
    Machine::Instance().AttachFossil(0, line);
    Machine::Instance().SetFossilResident(true);
  }
  void TearDown() override { Machine::Instance().Reset(); }

  // A failed ASSERT leaves only this helper; the calling test still runs on.
  void Activate() {
    Registers r = Call(0x04);
    ASSERT_EQ(r.ax, 0x1954);
  }
  // Waits until the stand-in has input for us (the machine thread fills it).
  bool WaitForInput() {
    // The deadline turns input that never arrives into a failed test instead of a hang.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(Status() & 0x0100)) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      Machine::Instance().WaitForInterrupt(5);
    }
    return true;
  }
  std::string ReadAll() {
    std::string s;
    // The peek comes first because function 02h waits when the buffer is empty. FFFFh cannot be
    // mistaken for a character, which comes back with a zero high byte.
    while (Call(0x0C).ax != 0xFFFF)
      s += static_cast<char>(Call(0x02).ax & 0xFF);
    return s;
  }

  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
};

TEST_F(FossilTest, ActivationAnswersTheSignature) {
  // DTR starts low, so finding it high at the end shows that activation raised it.
  line->SetDtr(false);
  Registers r;
  r.ax = 0x0400;
  r.bx = 0x4F50;
  Int14(r);
  EXPECT_EQ(r.ax, 0x1954);
  EXPECT_EQ(r.bl(), 0x1B);
  EXPECT_EQ(r.bh(), 5);
  EXPECT_TRUE(line->Dtr());
}

TEST_F(FossilTest, AbsentDriverLeavesTheRegisters) {
  struct Row {
    bool resident;
    std::uint16_t port;
  };
  // Two ways to be absent: no resident driver on a port that has a line, and a resident driver on
  // a port without one. A door recognises both by AX not turning into 1954h.
  for (Row row : {Row{false, 0}, Row{true, 1}}) {
    Machine::Instance().SetFossilResident(row.resident);
    Registers r;
    r.ax = 0x0400;
    r.bx = 0x1234;
    r.dx = row.port;
    Int14(r);
    EXPECT_EQ(r.ax, 0x0400);
    EXPECT_EQ(r.bx, 0x1234);
  }
}

TEST_F(FossilTest, DriverInformationBlock) {
  std::uint8_t info[100];
  // The filler shows where the driver stopped writing.
  std::memset(info, 0xAA, sizeof info);
  Registers r;
  r.ax = 0x1B00;
  r.cx = sizeof info;
  r.esdi = info;
  Int14(r);
  EXPECT_EQ(r.ax, 19);
  EXPECT_EQ(info[0] | (info[1] << 8), 19);
  EXPECT_EQ(info[2], 5);
  EXPECT_EQ(info[19], 0xAA);  // nothing past the block
  // Bytes 4 to 7 are a real-mode far pointer, offset first, low byte first. It is no host address
  // and has to go through ReadFarMemory.
  std::uint16_t offset = static_cast<std::uint16_t>(info[4] | (info[5] << 8));
  std::uint16_t segment = static_cast<std::uint16_t>(info[6] | (info[7] << 8));
  std::span<const std::uint8_t> text = ReadFarMemory(segment, offset);
  std::string ident;
  for (std::uint8_t b : text) {
    if (!b) break;
    ident += static_cast<char>(b);
  }
  EXPECT_EQ(ident, "polldor FOSSIL stand-in, revision 5");
  EXPECT_EQ(info[8] | (info[9] << 8), 4096);  // input buffer size
  EXPECT_TRUE(ReadFarMemory(0x0000, 0x0000).empty());

  // The block describes the driver: it comes for a port the driver does not serve too.
  Machine::Instance().AttachFossil(0, nullptr);
  Machine::Instance().AttachFossil(2, line);
  std::memset(info, 0xAA, sizeof info);
  // AX came back holding the count, so the function number must be loaded again; CX and ES:DI are
  // reused from the first call.
  r.ax = 0x1B00;
  Int14(r);
  EXPECT_EQ(r.ax, 19);
  EXPECT_EQ(info[0], 19);

  // A smaller buffer gets only what fits.
  std::memset(info, 0xAA, sizeof info);
  r.ax = 0x1B00;
  r.cx = 4;
  Int14(r);
  // The return value is the number of bytes copied, 4 of the 19, and so the pointer starting at
  // byte 4 is left out.
  EXPECT_EQ(r.ax, 4);
  EXPECT_EQ(info[4], 0xAA);
}

TEST_F(FossilTest, ReceivingPeekAndPurge) {
  Activate();
  Machine::Instance().Start();
  EXPECT_EQ(Call(0x0C).ax, 0xFFFF);
  line->Feed("hi");
  ASSERT_TRUE(WaitForInput());  // one read brings both characters
  // Peeking twice gives the same character, since only 02h removes it.
  EXPECT_EQ(Call(0x0C).ax, 'h');
  EXPECT_EQ(Call(0x0C).ax, 'h');
  EXPECT_EQ(Call(0x02).ax, 'h');
  EXPECT_EQ(Call(0x02).ax, 'i');
  line->Feed("stale");
  ASSERT_TRUE(WaitForInput());
  Call(0x0A);
  EXPECT_EQ(Call(0x0C).ax, 0xFFFF);
}

TEST_F(FossilTest, ReceiveWaitsForACharacter) {
  Activate();
  Machine::Instance().Start();
  std::thread sender([this] {
    // The pause gives the main thread time to be inside the receive before the character comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    line->Feed("z");
  });
  EXPECT_EQ(Call(0x02).ax, 'z');
  sender.join();
}

TEST_F(FossilTest, CarrierAndHangUp) {
  Activate();
  Machine::Instance().Start();
  std::uint16_t s = Status();
  EXPECT_EQ(s & 0x0080, 0x0080);
  EXPECT_EQ(s & 0x0008, 0x0008);  // always set
  EXPECT_EQ(s & 0x6000, 0x6000);  // output room, output empty
  line->Feed("last");
  line->HangUp();
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // FakeLine delivers its remaining bytes before it reports the end, so once carrier drops "last"
  // is already in the driver's buffer.
  while ((Status() & 0x0080) && std::chrono::steady_clock::now() < give_up) {
    Machine::Instance().WaitForInterrupt(5);
  }
  EXPECT_EQ(Status() & 0x0080, 0);
  EXPECT_EQ(ReadAll(), "last");  // what came before the hang-up is kept
  // With the line gone a waiting receive returns instead of hanging.
  EXPECT_EQ(Call(0x02).ax, 0xFFFF);
}

TEST_F(FossilTest, TransmitGoesOutInOrderAndPurgeDiscards) {
  Activate();
  std::string big;
  // The repeating alphabet makes a lost, doubled or swapped character show up in the comparison.
  for (int i = 0; i < 10000; ++i)
    big += static_cast<char>('a' + i % 26);
  for (char c : big)
    EXPECT_EQ(Call(0x0B, static_cast<std::uint8_t>(c)).ax, 1);
  Machine::Instance().FlushOutput();
  EXPECT_EQ(line->Sent(), big);

  // The machine has not been started here, so the character stays queued until the purge.
  Call(0x0B, 'x');
  EXPECT_EQ(Status() & 0x4000, 0);  // not yet sent
  Call(0x09);
  Machine::Instance().FlushOutput();
  EXPECT_EQ(line->Sent(), big);
  EXPECT_EQ(Status() & 0x4000, 0x4000);
}

TEST_F(FossilTest, OutputLeavesWithoutAFlush) {
  Activate();
  Machine::Instance().Start();
  Call(0x0B, 'o');
  Call(0x0B, 'k');
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line->Sent() != "ok" && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(line->Sent(), "ok");
}

TEST_F(FossilTest, XoffFromTheCallerHoldsOutput) {
  Activate();
  Machine::Instance().Start();
  // Turns on XON/XOFF from the caller; 13h then stops the output and 11h lets it go on.
  Call(0x0F, 0x01);
  line->Feed("\x13");
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A character queued before the machine has come for the XOFF could go straight out, so wait for
  // a read first.
  while (line->ReadCalls() == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Call(0x0B, 'w');
  Machine::Instance().FlushOutput();
  // An explicit flush does not override the hold.
  EXPECT_EQ(line->Sent(), "");
  line->Feed("\x11");
  give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line->Sent() != "w" && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(line->Sent(), "w");
  EXPECT_EQ(Call(0x0C).ax, 0xFFFF);  // XON and XOFF are not data
}

TEST_F(FossilTest, DtrRateAndDeactivation) {
  Activate();
  Call(0x06, 0);
  EXPECT_FALSE(line->Dtr());
  Call(0x06, 1);
  EXPECT_TRUE(line->Dtr());

  struct Row {
    std::uint8_t al;
    LineControl want;
  };
  // AL holds the rate in bits 7-5, parity in 4-3, stop bits in 2 and data bits in 1-0. 9Eh is 100
  // 11 1 10: 1200 baud, even parity, two stop bits, seven data bits. Rate codes 000 and 001 mean
  // 19200 and 38400.
  for (Row row : {Row{0x03, {19200, 0, 8, 1}}, Row{0xE3, {9600, 0, 8, 1}},
                  Row{0x9E, {1200, 2, 7, 2}}, Row{0x2B, {38400, 1, 8, 1}}}) {
    SCOPED_TRACE(row.al);
    Registers r = Call(0x00, row.al);
    EXPECT_EQ(r.ax & 0x0008, 0x0008);  // returns the status word
    LineControl got = line->ParamsSet().back();
    EXPECT_EQ(got.baud, row.want.baud);
    EXPECT_EQ(got.parity, row.want.parity);
    EXPECT_EQ(got.dataBits, row.want.dataBits);
    EXPECT_EQ(got.stopBits, row.want.stopBits);
  }

  // After 05h the port no longer takes the line's input; DTR stays up.
  Call(0x05);
  EXPECT_TRUE(line->Dtr());
  // Started only now, because ReadCalls counts from the line's creation and a read during the
  // active part would spoil the zero expected below.
  Machine::Instance().Start();
  line->Feed("later");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(line->ReadCalls(), 0);
  // The unread bytes stayed in the line, so activating again brings them in without another Feed.
  Activate();
  ASSERT_TRUE(WaitForInput());
}

}  // namespace
}  // namespace polldor::platform::pc
