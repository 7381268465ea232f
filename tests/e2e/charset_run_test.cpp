// Whole-program runs with a caller whose terminal speaks UTF-8: the door's code page 437
// reaches the caller as UTF-8 while the console and the capture file keep code page 437, on
// a socket and in a real telnet client inside a UTF-8 tmux.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/remote_door.h"
#include "tests/platform/screen/tmux_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {
namespace {

constexpr const char* kTelnet = "/usr/bin/telnet";

void WriteBoxScript(const TempDir& dir) {
  dir.Write("POLLDOR.DAT",
            "!CAPT ON\r\n"
            "\xC9\xCD\xCD\xBB Caf\x82\r\n"
            ":Your town\r\n");
}

TEST(CharsetRun, AUtf8CallerSeesUtf8AndTheConsoleStaysCodePage437) {
  for (const char* how : {"-CUTF8", "INI"}) {
    SCOPED_TRACE(how);
    TempDir dir;
    WriteRemoteDoor(dir, {}, std::string(how) == "INI" ? "[LINES]\r\nCHARSET=UTF8\r\n" : "");
    WriteBoxScript(dir);
    SocketCall call = StartOnSocket(dir, std::string(how) == "INI" ? std::vector<std::string>{}
                                                                   : std::vector<std::string>{how});
    ASSERT_TRUE(call.caller->WaitFor("Your town")) << call.caller->seen;
    EXPECT_NE(call.caller->seen.find("\u2554\u2550\u2550\u2557 Caf\u00e9"), std::string::npos)
        << call.caller->seen;
    // A plain answer, whose echo and capture must be as typed.
    call.caller->Send("Zurich\r");
    ASSERT_TRUE(call.caller->WaitFor("Zurich")) << call.caller->seen;
    EXPECT_TRUE(call.caller->WaitClose());
    const RunResult r = call.door->Finish();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(dir.Read("POLLDOR.CAP").find("Zurich"), std::string::npos);
    // The console stays code page 437.
    EXPECT_NE(r.out.find("\xC9\xCD\xCD\xBB Caf\x82"), std::string::npos);
  }
}

TEST(CharsetRun, TheAutomaticChoiceFollowsTheCallersTerminal) {
  struct Row {
    const char* answer;  // the terminal's cursor report, or none
    bool utf8;
  };
  for (const Row row : {Row{"\x1b[1;2R", true}, Row{"\x1b[1;3R", false}, Row{"", false}}) {
    SCOPED_TRACE(row.answer);
    TempDir dir;
    WriteRemoteDoor(dir);
    WriteBoxScript(dir);
    SocketCall call = StartOnSocket(dir, {"-CAUTO"});
    // The terminal answers the question once it has come: what came before it is typed
    // ahead and thrown away.
    if (*row.answer != '\0') {
      ASSERT_TRUE(call.caller->WaitFor("\x1b[6n")) << call.caller->seen;
      call.caller->Send(row.answer);
    }
    ASSERT_TRUE(call.caller->WaitFor("Your town")) << call.caller->seen;
    const std::string& seen = call.caller->seen;
    EXPECT_EQ(seen.rfind("\r\xC3\xA9\x1b[6n", 0), 0u) << "the question comes first";
    EXPECT_EQ(seen.find("\u2554\u2550\u2550\u2557") != std::string::npos, row.utf8) << seen;
    EXPECT_EQ(seen.find("\xC9\xCD\xCD\xBB") != std::string::npos, !row.utf8) << seen;
    call.caller->Send("x\r");
    EXPECT_TRUE(call.caller->WaitClose());
    const RunResult r = call.door->Finish();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(row.utf8 ? "\xFE Caller's terminal speaks UTF-8"
                                  : "\xFE Caller's terminal takes code page 437"),
              std::string::npos)
        << r.out;
  }
}

// A port nobody listens on now; the door binds it a moment later.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    return -1;
  }
  ::close(s);
  return ntohs(a.sin_port);
}

// The setting named, and the automatic choice, which the terminal answers through telnet.
class TelnetInTmux : public ::testing::TestWithParam<const char*> {};

TEST_P(TelnetInTmux, AUtf8TerminalDrawsTheDemosFramesWithBoxCharacters) {
  if (::access(kTelnet, X_OK) != 0) GTEST_SKIP() << "no telnet client at " << kTelnet;
  if (FindTmux().empty()) GTEST_SKIP() << "no tmux";
  TempDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(POLLDOR_SOURCE_DIR) / "examples/demo")) {
    std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
  }
  RemoteCall call;
  call.ansi = true;
  WriteRemoteDoor(dir, call);
  const int port = FreePort();
  ASSERT_GT(port, 0);
  RunOptions options;
  options.args = {"/HLISTEN:" + std::to_string(port), GetParam()};
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(90);
  SpawnedProgram door(PolldorBinary(), options);

  // The client starts once the door listens; until then it is simply tried again.
  TmuxSession tmux({"/bin/sh", "-c",
                    "for i in $(seq 100); do " + std::string(kTelnet) + " 127.0.0.1 " +
                        std::to_string(port) + " && break; sleep 0.1; done; sleep 30"},
                   {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"TERM", "tmux-256color"}});
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("Have you answered a questionnaire door before")) << tmux.Capture();
  const std::string screen = tmux.Capture();
  // WELCOME.CLR's frame: double lines (CDh, BAh) and its corners.
  EXPECT_NE(screen.find("\u2550\u2550\u2550"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u2554"), std::string::npos) << screen;
  // The caller quits the client: the door takes it as a lost carrier.
  tmux.SendKeys({"C-]"});
  tmux.WaitFor("telnet>");
  tmux.SendKeys({"quit", "Enter"});
  const RunResult r = door.Finish();
  EXPECT_FALSE(r.timedOut);
  if (GetParam() == std::string("-CAUTO")) {
    EXPECT_NE(r.out.find("\xFE Caller's terminal speaks UTF-8"), std::string::npos) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Charset, TelnetInTmux, ::testing::Values("-CUTF8", "-CAUTO"));

}  // namespace
}  // namespace polldor::test
