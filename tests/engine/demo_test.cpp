// The demo questionnaire of examples/demo runs from start to end.

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/engine_fixture.h"

namespace polldor::engine::test {
namespace {

using Demo = EngineTest;

TEST_F(Demo, RunsFromStartToEnd) {
  for (const char* name :
       {"POLLDOR.CFG", "POLLDOR.DAT", "WELCOME.BBS", "WELCOME.CLR", "GOODBYE.BBS"}) {
    // The files are read as binary, so their line ends reach the script unchanged, and an
    // unreadable file becomes an empty one. Working on copies keeps the capture and DEMO.CRC out
    // of the source tree.
    dir.Write(name, [&] {
      std::FILE* f =
          std::fopen((std::string(POLLDOR_SOURCE_DIR) + "/examples/demo/" + name).c_str(), "rb");
      std::string bytes;
      if (f == nullptr) return bytes;
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.append(buf, n);
      std::fclose(f);
      return bytes;
    }());
  }
  info.ansi = true;
  info.securityLevel = 1;
  // The welcome display reads (and drops) one key before each of its three lines.
  Type("xxx");
  // One key for each choice: Yes, Green, Doors, then Other, whose detail is typed before Q leaves
  // the repeated question 4.
  Type("YBCO");
  Type("a BBS list\r");  // the detail of Other, asked at once
  Type("Q");
  // The line END closes the multi-line answer and is itself captured under number 5.
  Type("more doors\rEND\r");
  Type("5551234567\r123199\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(T().EndReason, terminal::kEndNone);
  // No key may be left over, which shows that the script asked exactly as much as was typed.
  EXPECT_EQ(console.keys().Pending(), 0u);
  const std::vector<std::string> capture = Capture();
  // Two heading lines come first, so the ten answer lines have the indexes 2 to 11.
  ASSERT_EQ(capture.size(), 12u);
  EXPECT_EQ(capture[2], "2.  Yes");
  EXPECT_EQ(capture[3], "3.  [B]  Green");
  EXPECT_EQ(capture[4], "4.  [C]  Doors");
  EXPECT_EQ(capture[5], "4.  [O] Other");
  EXPECT_EQ(capture[6], "4.  a BBS list");
  EXPECT_EQ(capture[7], "4.  [Q] Quit");
  EXPECT_EQ(capture[8], "5.  more doors");
  EXPECT_EQ(capture[9], "5.  END");
  EXPECT_EQ(capture[10], "6.  555-123-4567");
  EXPECT_EQ(capture[11], "7.  12-31-99");
  EXPECT_NE(Shown().find("Green it is"), std::string::npos);
  EXPECT_NE(Shown().find("Welcome to the \033[1;33mpolldor"), std::string::npos);
  EXPECT_NE(Shown().find("That was the demo."), std::string::npos);
  EXPECT_EQ(Shown().find("Gold"), std::string::npos);
  EXPECT_TRUE(dir.Exists("DEMO.CRC"));
}

}  // namespace
}  // namespace polldor::engine::test
