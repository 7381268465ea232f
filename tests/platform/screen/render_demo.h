#pragma once
// The test program doubles as a small program that drives the real terminal console, so
// tests can run it in a pseudo-terminal or inside tmux. With POLLDOR_RENDER_DEMO set it
// runs the demo named there before any test starts and exits.
//
//   show   frame, colours and every key decoded as "nnn KEY xxxx" (numbered); 'e' opens the number
//          editor ("VALUE n" or "LEFT"), 's' suspends for a moment and resumes, 'q' ends
//          and reports whether the terminal's modes came back ("TERMIOS RESTORED").
//   abort  draws, then dies of SIGABRT: the emergency restore must put the terminal back.
//   fatal  draws, then ends through a FatalIoError caught like main does.
//   hangup draws, then waits for SIGTERM or SIGHUP and ends through the normal path.

#include <string>

namespace polldor::platform::test {

inline constexpr const char* kDemoVariable = "POLLDOR_RENDER_DEMO";
// Printed on the screen once the first frame is drawn.
inline constexpr const char* kReadyText = "DEMO READY";

// The path of the running test program, to start it again in a demo mode.
std::string SelfPath();

}  // namespace polldor::platform::test
