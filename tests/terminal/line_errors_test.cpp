// A byte the serial line received damaged, from the back end through the emulated UART, the
// driver's interrupt handler and the port to the terminal: the line-error end of a call.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "bbs/door_info.h"
#include "comm/com_port.h"
#include "comm/uart_driver.h"
#include "platform/base/clock.h"
#include "platform/line/line_backend.h"
#include "platform/pc/pc.h"
#include "platform/screen/headless_console.h"
#include "terminal/door_terminal.h"
#include "terminal/port_remote_line.h"
#include "tests/support/wait_until.h"

namespace polldor::terminal {
namespace {

using polldor::test::WaitUntil;

// A serial line whose far side the test drives through a pipe; it reports the damaged bytes
// a tty's driver would mark.
class DamagingLine final : public platform::LineBackend {
 public:
  // Both ends are non-blocking, so that Read on an empty pipe comes back at once instead of
  // holding up its caller.
  DamagingLine() { EXPECT_EQ(::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC), 0); }
  ~DamagingLine() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  void Feed(const std::string& bytes) {
    EXPECT_EQ(::write(pipe_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::lock_guard lock(mu_);
    fed_ += bytes.size();
  }
  // The mark is stored before the byte is written. The other way round, Read could take the byte
  // first and move read_ past its index, and the damage would never be reported. After Feed("a")
  // fed_ is 1, so the next byte is marked with index 1.
  void FeedDamaged(std::uint8_t byte, std::uint8_t status) {
    {
      // The lock ends with this block because Feed takes mu_ itself, and a std::mutex must not be
      // locked twice by one thread.
      std::lock_guard lock(mu_);
      damaged_.push_back(platform::RxError{.index = fed_, .status = status});
    }
    Feed(std::string(1, static_cast<char>(byte)));
  }

  int PollFd() const override { return pipe_[0]; }
  long Read(std::uint8_t* buffer, std::size_t size) override {
    // The marks belong to the latest Read only, so they go even when that read finds nothing.
    errors_.clear();
    const ssize_t n = ::read(pipe_[0], buffer, size);
    if (n <= 0) return 0;
    std::lock_guard lock(mu_);
    for (const platform::RxError& d : damaged_) {
      // Marks count from the start of the stream and the caller wants places in its buffer. With
      // read_ at 1 and one byte read, index 1 is in range and becomes 0. Old marks stay in
      // damaged_, but read_ has passed them and they no longer match.
      if (d.index >= read_ && d.index < read_ + static_cast<std::size_t>(n)) {
        errors_.push_back(platform::RxError{.index = d.index - read_, .status = d.status});
      }
    }
    read_ += static_cast<std::size_t>(n);
    return n;
  }
  // The span points into errors_ and holds until the next Read.
  std::span<const platform::RxError> ReadErrors() const override { return errors_; }
  void Write(const std::uint8_t*, std::size_t) override {}
  void Flush() override {}
  bool HasPendingOutput() const override { return false; }
  // All modem lines but ring read as up, so a lost carrier cannot end the call before the line
  // error does.
  std::optional<bool> Get(platform::ModemLine line) override {
    return line == platform::ModemLine::kRi ? false : true;
  }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  bool SetParams(const platform::LineControl&) override { return true; }
  std::optional<platform::LineControl> GetParams() override {
    return platform::LineControl{2400, 0, 8, 1};
  }
  bool Connected() const override { return true; }
  std::string Describe() const override { return "damaging line"; }

 private:
  int pipe_[2] = {-1, -1};
  std::mutex mu_;
  std::size_t fed_ = 0;
  std::size_t read_ = 0;
  std::vector<platform::RxError> damaged_;
  std::vector<platform::RxError> errors_;
};

class LineErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::pc::Machine::Instance().Reset();
    comm::ResetPortTables();
  }
  void TearDown() override {
    // The terminal goes first: it owns the line, which owns the port, and port_ is not to be used
    // after this.
    terminal_.reset();
    platform::pc::Machine::Instance().Reset();
    comm::CloseAllPorts();
  }

  // A remote call on COM1 over `line`, as the door opens it.
  DoorTerminal& Open(std::shared_ptr<DamagingLine> line) {
    auto& machine = platform::pc::Machine::Instance();
    machine.AttachUart(comm::PortBase[0], comm::PortIrq[0], platform::pc::UartModel::k16550A,
                       std::move(line));
    machine.Start();
    auto port = comm::ComPort::InitAsIs(0, 1024, 1024);
    EXPECT_NE(port, nullptr);
    // The raw pointer is taken before the port moves into the terminal's line; the test needs it
    // to watch the receive buffer.
    port_ = port.get();
    info_.baudRate = 2400;
    info_.timeAllowed = 60;
    // Noon in seconds, the time at which clock_ stands, so none of the allowed time is used up.
    info_.timeReference = 12 * 3600;
    terminal_ = std::make_unique<DoorTerminal>(
        info_, console_, std::make_unique<PortRemoteLine>(std::move(port), nullptr, nullptr));
    return *terminal_;
  }

  platform::FakeClock clock_{platform::LocalTime{.hour = 12}};
  platform::ScopedClock scoped_{clock_};
  std::string shown_;
  platform::HeadlessConsole console_{nullptr, nullptr, &shown_, ""};
  bbs::DoorInfo info_;
  comm::ComPort* port_ = nullptr;
  // Declared last and so destroyed first, before the console and the door information it was
  // given.
  std::unique_ptr<DoorTerminal> terminal_;
};

TEST_F(LineErrorTest, AFramingErrorOrABreakEndsTheCall) {
  struct Row {
    const char* what;
    std::uint8_t byte;
    std::uint8_t damage;
  };
  for (const Row& row : {Row{"framing error", 'x', platform::kRxFramingError},
                         Row{"parity error", 'x', platform::kRxParityError},
                         Row{"break", 0x00, platform::kRxBreak}}) {
    SCOPED_TRACE(row.what);
    // GoogleTest sets the fixture up once for the whole test, so each row starts afresh by hand.
    // On the first pass there is no terminal yet, and resetting the empty pointer does nothing.
    TearDown();
    SetUp();
    auto line = std::make_shared<DamagingLine>();
    DoorTerminal& t = Open(line);
    line->Feed("a");
    // The byte reaches the port's buffer in its own time, so the test waits for it before reading.
    // A sound byte goes first to show that the line starts without an error.
    ASSERT_TRUE(WaitUntil([&] { return port_->InUsed() == 1; }));
    EXPECT_EQ(t.ReadKey(), 'a');
    EXPECT_EQ(t.LastLineError, 0);
    EXPECT_FALSE(t.PollState());
    line->FeedDamaged(row.byte, row.damage);
    ASSERT_TRUE(WaitUntil([&] { return port_->InUsed() == 1; }));
    // The damaged byte is still delivered as a key, a break as 0; the error shows only in
    // LastLineError, and the next PollState ends the call with it.
    EXPECT_EQ(t.ReadKey(), row.byte);
    EXPECT_EQ(t.LastLineError, kEndLineError);
    EXPECT_TRUE(t.PollState());
    EXPECT_EQ(t.EndReason, kEndLineError);
  }
}

}  // namespace
}  // namespace polldor::terminal
