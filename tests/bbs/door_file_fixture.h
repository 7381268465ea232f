#pragma once
// A door file as lines that a test can change one by one before writing it.

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace polldor::bbs {

inline std::vector<std::string> DoorLines33() {
  return {
      "7",             // 1 user record
      "John Caller",   // 2 name
      "Springfield",   // 3
      "555-1234",      // 4
      "19200",         // 5 baud
      "2",             // 6 port
      "15",            // 7
      "36000",         // 8
      "Line nine",     // 9
      "TRUE",          // 10 ansi
      "50",            // 11 security
      "3",             // 12 uploads
      "4",             // 13 downloads
      "60",            // 14 time allowed
      "36100",         // 15 time reference
      "120",           // 16 extra seconds
      "skip17",        // 17
      "skip18",        // 18
      "FALSE",         // 19 xon/xoff
      "20",            // 20
      "TRUE",          // 21
      "skip22",        // 22
      "skip23",        // 23
      "3",             // 24 node
      "skip25",        // 25
      "skip26",        // 26
      "skip27",        // 27
      "skip28",        // 28
      "100",           // 29 upload K
      "200",           // 30 download K
      "555-9876",      // 31
      "Line 32 text",  // 32
      "33",            // 33
  };
}

inline std::vector<std::string> FirstLines(std::size_t n) {
  auto lines = DoorLines33();
  lines.resize(n);
  return lines;
}

inline std::string DosText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines)
    text += l + "\r\n";
  return text;
}

// A user file whose record n carries texts named after n.
inline std::string UserFile(int records) {
  std::string file;
  for (int n = 0; n < records; ++n) {
    std::string rec(315, '\0');
    auto put = [&](std::size_t offset, const std::string& text) {
      rec[offset] = static_cast<char>(text.size());
      rec.replace(offset + 1, text.size(), text);
    };
    put(31, "Thirty-two of record " + std::to_string(n));
    put(92, "PHONE-" + std::to_string(n));
    put(105, "UF" + std::to_string(n));
    file += rec;
  }
  return file;
}

}  // namespace polldor::bbs
