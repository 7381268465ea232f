// Whole-program runs of callers whose calls end early: they hang up at a yes/no, a phone and
// a menu question and then call again.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/remote_door.h"
#include "tests/support/door_call.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor {
namespace {

using test::Caller;

constexpr int kWaitMs = 30000;
constexpr const char* kRefused = "You have taken this survey already";

constexpr const char* kSurvey =
    "!USEC ON\r\n"
    "!IF REPE = SURVEY.CRC\r\n"
    "You have taken this survey already\r\n"
    "!CANC\r\n"
    "!ENDIF\r\n"
    "!CAPT ON SURVEY.CRC\r\n"
    "?Do you like doors\r\n"
    "#\r\n"
    "!LIST Colour\r\n"
    " Red\r\n"
    " Blue\r\n"
    "!ENDL\r\n"
    "Thanks for answering.\r\n";

class RetakeRunTest : public ::testing::Test {
 protected:
  void Board(const std::string& ini_extra = "") {
    test::WriteRemoteDoor(dir, {}, ini_extra);
    dir.Write("POLLDOR.DAT", kSurvey);
  }

  // One call: the caller sends each answer once its question shows, then hangs up, or
  // stays to the end when every question got its answer. Each wait is for the last text the
  // door writes before it waits for a key, so the hang-up finds it waiting.
  struct Step {
    std::string wait_for;
    std::string send;
  };
  std::string Call(const std::vector<Step>& steps, bool hang_up) {
    test::RunOptions options;
    options.args = {"/H3"};
    options.cwd = dir.path();
    options.timeout = std::chrono::seconds(60);
    test::DoorCall call = test::StartDoorCall(options);
    EXPECT_TRUE(call.door);
    if (!call.door) return {};
    for (const Step& step : steps) {
      EXPECT_TRUE(call.caller->WaitFor(step.wait_for, kWaitMs)) << call.caller->seen;
      call.caller->Send(step.send);
    }
    if (hang_up) {
      call.caller->Hangup();
    } else {
      EXPECT_TRUE(call.caller->WaitClose(kWaitMs)) << call.caller->seen;
    }
    const test::RunResult r = call.door->Finish();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return call.caller->seen;
  }

  std::size_t CrcRecords() const { return (dir.Read("SURVEY.CRC").size() - 20) / 4; }

  test::TempDir dir;
};

TEST_F(RetakeRunTest, CallersWhoHungUpMayAnswerAgain) {
  Board();
  // Gone at the yes/no question, then at the phone, then at the menu.
  Call({{"Do you like doors [y/N]", ""}}, true);
  Call({{"Do you like doors [y/N]", "y"}, {"phone number: ", ""}}, true);
  Call({{"Do you like doors [y/N]", "y"}, {"phone number: ", "5551234567\r"}, {"[A B] ", ""}},
       true);
  EXPECT_FALSE(dir.Exists("SURVEY.CRC"));
  Call({{"Do you like doors [y/N]", "y"}, {"phone number: ", "5551234567\r"}, {"[A B] ", "b"}},
       false);
  EXPECT_EQ(CrcRecords(), 1u);
  EXPECT_NE(Call({}, false).find(kRefused), std::string::npos);

  const std::vector<std::string> lines = test::DosLines(dir.Read("POLLDOR.CAP"));
  std::vector<std::string> answers;
  for (const std::string& line : lines) {
    if (!line.starts_with(">>>") && !line.starts_with("1.  ")) answers.push_back(line);
  }
  EXPECT_EQ(answers, (std::vector<std::string>{
                         "2.  *** Ended early: carrier lost ***",
                         "2.  Yes",
                         "3.  *** Ended early: carrier lost ***",
                         "2.  Yes",
                         "3.  555-123-4567",
                         "4.  *** Ended early: carrier lost ***",
                         "2.  Yes",
                         "3.  555-123-4567",
                         "4.  [B]  Blue",
                     }));
}

TEST_F(RetakeRunTest, WithRetakeOffOneTryIsAll) {
  Board("RETAKE=No\r\n");
  Call({{"Do you like doors [y/N]", ""}}, true);
  EXPECT_EQ(CrcRecords(), 1u);
  EXPECT_NE(Call({}, false).find(kRefused), std::string::npos);
  const std::string capture = dir.Read("POLLDOR.CAP");
  EXPECT_NE(capture.find("2.  *** Ended early: carrier lost ***\r\n"), std::string::npos)
      << capture;
}

}  // namespace
}  // namespace polldor
