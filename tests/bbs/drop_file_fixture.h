#pragma once
// DOOR32.SYS and DOOR.SYS as lines a test can change before writing them.

#include <string>
#include <vector>

namespace polldor::bbs {

inline std::vector<std::string> Door32Lines() {
  return {
      "2",              // 1 telnet
      "7",              // 2 socket descriptor
      "115200",         // 3 speed
      "Mystery BBS 1",  // 4 board
      "42",             // 5 user record
      "Jane Caller",    // 6 real name
      "jc",             // 7 alias
      "55",             // 8 security
      "90",             // 9 minutes left
      "1",              // 10 ANSI
      "3",              // 11 node
  };
}

inline std::vector<std::string> DoorSysLines() {
  std::vector<std::string> lines = {
      "COM2:",            // 1 port
      "19200",            // 2 speed
      "8",                // 3 parity
      "4",                // 4 node
      "19200",            // 5 DTE rate
      "Y",                // 6
      "Y",                // 7
      "Y",                // 8
      "Y",                // 9
      "Joe Caller",       // 10 name
      "Springfield, IL",  // 11 calling from
      "555-123-4567",     // 12 home phone
      "555-765-4321",     // 13 work phone
      "SECRET-PW",        // 14 password
      "60",               // 15 security
      "12",               // 16 times on
      "01/02/93",         // 17 last call
      "2700",             // 18 seconds left
      "45",               // 19 minutes left
      "GR",               // 20 graphics
      "23",               // 21 page length
      "N",                // 22 expert
      "1,2,3",            // 23 conferences
      "1",                // 24 conference exited
      "12/31/99",         // 25 expiry
      "17",               // 26 user record
      "Z",                // 27 protocol
      "8",                // 28 uploads
      "9",                // 29 downloads
      "100",              // 30 daily download K
      "9999",             // 31 daily download max
  };
  for (int n = 32; n <= 52; ++n)
    lines.push_back("x" + std::to_string(n));
  return lines;
}

inline std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const auto& l : lines)
    text += l + end;
  return text;
}

}  // namespace polldor::bbs
