/*
 * Checks where a headless LocalConsole sends its text and where its keys come from. Some tests use
 * CreateForTest with a string for the output or a scripted keyboard. The others go through
 * LocalConsole::Create, steered by environment variables or a ConsoleChoice, with the standard
 * streams redirected into files. There the guards are declared before the console in an inner
 * block, so the console is destroyed while the redirection still holds, and the files are read
 * after that.
 */
#include "platform/screen/headless_console.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/screen/key_words.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_dir.h"

namespace polldor::platform {
namespace {

// Standard output of the test process, caught in a file for one scope.
class CapturedStdout {
 public:
  explicit CapturedStdout(const std::string& path) {
    // Text already buffered in stdout goes to the real stream first; a later flush would otherwise
    // carry it into the file and break the exact comparison.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~CapturedStdout() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The comma puts both assignments under the if. The old value is copied before setenv, which
    // may invalidate getenv's pointer, and had_ tells a variable set to empty from one not set.
    if (const char* old = ::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// WriteLine adds a newline, Write and Tee add nothing, and DirectWrite reaches only the screen, so
// the string is the other calls joined, with nothing more from Present.
TEST(HeadlessConsoleTest, MessagesAndTeeGoOutInOrderButDirectWritesDoNot) {
  std::string out;
  auto console = LocalConsole::CreateForTest(nullptr, &out);
  EXPECT_TRUE(console->headless());
  console->WriteLine("\376 Opening");
  console->screen().DirectWrite(1, 1, "status frame", 0x1F);
  console->Tee("Hello\r\n\x1b[1;31mred");
  console->Write("\376 no line end");
  console->Present();
  EXPECT_EQ(out, "\376 Opening\nHello\r\n\x1b[1;31mred\376 no line end");
}

// The window starts at row 5, so the two pieces join on absolute row 6 and the cursor ends on row
// 7. WhereY counts from the window's top: 7 - 5 + 1 = 3.
TEST(HeadlessConsoleTest, MessagesLandOnTheScreenAtTheCursorWithItsAttribute) {
  std::string out;
  auto console = LocalConsole::CreateForTest(nullptr, &out);
  Screen& s = console->screen();
  s.SetWindow(1, 5, 80, 25);
  s.SetAttr(0x0E);
  console->WriteLine("first");
  console->Write("sec");
  console->WriteLine("ond");
  EXPECT_EQ(s.ReadRow(5).substr(0, 6), "first ");
  EXPECT_EQ(s.ReadRow(6).substr(0, 7), "second ");
  EXPECT_EQ(s.At(1, 5).attr, 0x0E);
  EXPECT_EQ(s.WhereY(), 3);
  EXPECT_EQ(s.WhereX(), 1);
  // Tee is the conversation's copy; the terminal writes the conversation on the screen.
  console->Tee("tee");
  EXPECT_EQ(s.ReadRow(7), std::string(80, ' '));
}

TEST(HeadlessConsoleTest, WithoutAKeyboardThereAreNoKeys) {
  auto console = LocalConsole::CreateForTest(nullptr);
  EXPECT_FALSE(console->keyboard().ReadKeyWord());
  EXPECT_EQ(console->keyboard().WaitFd(), -1);
  EXPECT_TRUE(console->keyboard().AtEnd());
  console->WriteLine("goes nowhere");
}

TEST(HeadlessConsoleTest, TestConsoleUsesTheKeyboardGiven) {
  auto kb = std::make_unique<test::TimedKeys>();
  kb->PushBytes("\x1b[1;3Q");
  auto console = LocalConsole::CreateForTest(std::move(kb));
  EXPECT_EQ(console->keyboard().ReadKeyWord(), keys::kAltF2);
}

TEST(HeadlessConsoleTest, CreateFromEnvironmentWritesBytesKeysAndDump) {
  test::TempDir dir;
  // The literal is split because a hex escape takes in all hex digits behind it, and d and 9 are
  // such digits. The bytes decode to Alt-D, 9 and Enter.
  dir.Write("keys",
            "\x1b"
            "d9\r");
  ScopedEnv console_mode("POLLDOR_CONSOLE", "headless");
  ScopedEnv keys("POLLDOR_KEYS", dir.File("keys"));
  ScopedEnv dump("POLLDOR_SCREEN", dir.File("screen.txt"));
  std::vector<std::uint16_t> got;
  {
    CapturedStdout captured(dir.File("stdout"));
    auto console = LocalConsole::Create();
    ASSERT_TRUE(console->headless());
    console->WriteLine("\376 Exiting to BBS");
    console->Tee("\xFE\x81");
    console->screen().DirectWrite(70, 1, "12:00:00   ", 0x1F);
    while (auto k = console->keyboard().ReadKeyWord())
      got.push_back(*k);
    console->Shutdown();
    console->Shutdown();  // once is enough; twice does no harm
  }
  EXPECT_EQ(dir.Read("stdout"), "\xFE Exiting to BBS\n\xFE\x81");
  EXPECT_EQ(got, (std::vector<std::uint16_t>{keys::kAltD, 0x0039, keys::kEnter}));
  const std::string screen = dir.Read("screen.txt");
  const std::string message = "\xFE Exiting to BBS";
  // The 16-character message is padded with 53 blanks to column 69, and the clock text follows
  // from column 70. With the newline that makes 69 + 8 + 1 = 78, so the three blanks written
  // behind the time must have been trimmed.
  EXPECT_EQ(screen.substr(0, 78), message + std::string(69 - message.size(), ' ') + "12:00:00\n");
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25);
}

// Standard error redirected into a file for the scope.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::string& path) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Some boards show a standard-I/O door's standard error to the caller: with the caller on
// stdio nothing of the call goes to either stream, only a failed start's messages to stderr.
TEST(HeadlessConsoleTest, DoorOnStandardIoKeepsTheCallOffTheStandardStreams) {
  struct Case {
    const char* name;
    bool transcript;
    bool started;
    const char* want_err;
    const char* want_transcript;
  };
  // The first two rows write the same message before the outcome is known, yet only the failed
  // start shows it on stderr. Early messages are therefore held back: StartCompleted releases them
  // to the transcript, if there is one, and destroying the console without that call sends them to
  // stderr.
  const Case cases[] = {
      {"started, no transcript", false, true, "", ""},
      {"failed start", false, false, "\xFE Loading\n", ""},
      {"started, transcript", true, true, "", "\xFE Loading\n\xFE Local message\ncaller's text"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    ScopedEnv console_mode("POLLDOR_CONSOLE", "tty");  // overruled: stdio is the caller's
    {
      CapturedStderr err(dir.File("stderr"));
      CapturedStdout captured(dir.File("stdout"));
      ConsoleChoice choice;
      choice.callerOnStdio = true;
      if (c.transcript) choice.transcript = dir.File("call.trn");
      auto console = LocalConsole::Create(choice);
      EXPECT_TRUE(console->headless()) << c.name;
      EXPECT_TRUE(console->CallerOnStandardStreams()) << c.name;
      console->WriteLine("\376 Loading");
      if (c.started) {
        console->StartCompleted();
        console->WriteLine("\376 Local message");
        console->Tee("caller's text");
      }
    }
    EXPECT_EQ(dir.Read("stdout"), "") << c.name;
    EXPECT_EQ(dir.Read("stderr"), c.want_err) << c.name;
    const std::string transcript = c.transcript ? dir.Read("call.trn") : "";
    if (c.transcript) {
      // A heading with the time, then the call as it went.
      ASSERT_EQ(transcript.rfind("\xFE Transcript of ", 0), 0u) << transcript;
      EXPECT_EQ(transcript.substr(transcript.find('\n') + 1), c.want_transcript) << c.name;
    }
  }
}

// A missing key file does not make Create fail: the keyboard is at its end from the start, and the
// message on stderr must name the variable at fault.
TEST(HeadlessConsoleTest, UnreadableKeyFileIsReportedAndGivesNoKeys) {
  test::TempDir dir;
  ScopedEnv console_mode("POLLDOR_CONSOLE", "headless");
  ScopedEnv keys("POLLDOR_KEYS", dir.File("missing"));
  {
    CapturedStderr err(dir.File("stderr"));
    CapturedStdout captured(dir.File("stdout"));
    auto console = LocalConsole::Create();
    EXPECT_TRUE(console->keyboard().AtEnd());
  }
  EXPECT_NE(dir.Read("stderr").find("POLLDOR_KEYS"), std::string::npos);
}

}  // namespace
}  // namespace polldor::platform
