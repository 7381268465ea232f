/*
 * Sets up a caller, a terminal and a fixed time, and drives a script through one complete run.
 * Tests queue keys and write scripts first; Run then creates the state, runs the script, keeps a
 * copy of the state and finishes it, after which Shown and Capture read the results.
 */
#include "tests/engine/engine_fixture.h"

#include "bbs/shared_text_file.h"

namespace polldor::engine::test {

EngineTest::EngineTest() : clock(platform::LocalTime{1993, 12, 6, 1, 9, 5, 7, 0}) {
  info.userName = std::string_view("JOHN DOE");
  info.comPort = 1;
  info.securityLevel = 10;
  info.timeAllowed = 60;
  // Seconds since midnight: 9:05:00 is 32700, seven seconds before the fake clock's time.
  info.timeReference = 9 * 3600 + 5 * 60;
  terminal = std::make_unique<terminal::DoorTerminal>(info, console);
}

void EngineTest::Type(std::string_view text) {
  console.keys().PushText(text);
}

void EngineTest::Script(std::string_view name, std::initializer_list<std::string_view> lines) {
  dir.WriteDosLines(name, lines);
}

int EngineTest::Run(std::string_view params) {
  bbs::SharedTextFile script;
  state = CreateRunState(*terminal, "POLLDOR.DAT", script);
  // A code set while the state was created, as by the global script, keeps the questionnaire from
  // running.
  if (state->ResultCode == 0) RunScript(script, params, *state);
  const int code = state->ResultCode;
  const bool capturing = state->Capturing;
  // The copy must be taken before the move below, which leaves state empty.
  after = std::make_unique<ScriptState>(*state);
  FinishRunState(std::move(state), script);
  if (capturing) {
    EXPECT_EQ(T().TerminalFlags & terminal::kCaptureOpen, 0);
  }
  return code;
}

int EngineTest::RunLines(std::initializer_list<std::string_view> lines) {
  Script("POLLDOR.DAT", lines);
  return Run();
}

std::string EngineTest::Shown() const {
  std::string out;
  for (std::size_t i = 0; i < console.tee.size(); ++i) {
    // Only a CR directly before LF is dropped; a lone CR stays visible to the test.
    if (console.tee[i] == '\r' && i + 1 < console.tee.size() && console.tee[i + 1] == '\n') {
      continue;
    }
    out += console.tee[i];
  }
  return out;
}

std::vector<std::string> EngineTest::Capture(std::string_view name) const {
  if (!dir.Exists(name)) return {};
  return polldor::test::DosLines(dir.Read(name));
}

}  // namespace polldor::engine::test
