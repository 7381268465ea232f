#pragma once
// Runs of the built program in local mode for the questionnaire tests: a directory of
// fixture files, the headless console, the sysop's keys queued in a key file.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::e2e {

inline constexpr const char* kIni = "[CONFIGURATION]\r\nVERSION=1.0a\r\nFOSSIL=No\r\n";

// The key of a CRC list record, worked out apart from the program's own code: the table-less
// reflected CRC-32 with the register preset to all ones and no final inversion.
inline std::uint32_t NameCrc(std::string_view name) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : name) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The lines of standard output: terminal lines end in CR LF, console messages in LF.
inline std::vector<std::string> OutputLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The marker lines a flow script shows: lines of lower-case letters and dashes only, so
// questions, prompts and console messages drop out.
inline std::vector<std::string> Markers(const std::string& out) {
  static const std::regex marker("[a-z-]+");
  std::vector<std::string> found;
  for (const std::string& line : OutputLines(out))
    if (std::regex_match(line, marker)) found.push_back(line);
  return found;
}

// A 33-line door file for a caller whose time started now, with the name, security level,
// ANSI choice and speed given (speed 0: at the console, no port).
inline std::string DoorFile(const std::string& name, int level, bool ansi,
                            const std::string& speed = "0") {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const std::string started = std::to_string(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  return "12\r\n" + name + "\r\nNode One\r\n555-0100\r\n" + speed + "\r\n1\r\n20\r\n" + started +
         "\r\nLine\r\n" + (ansi ? "TRUE" : "FALSE") + "\r\n" + std::to_string(level) +
         "\r\n5\r\n6\r\n60\r\n" + started +
         "\r\n0\r\nx17\r\nx18\r\nTRUE\r\n0\r\nFALSE\r\nx22\r\nx23\r\n"
         "1\r\nx25\r\nx26\r\nx27\r\nx28\r\n10\r\n20\r\n555-0199\r\nLocal node\r\n0\r\n";
}

class EngineRunTest : public ::testing::Test {
 protected:
  EngineRunTest() { dir.Write("POLLDOR.INI", kIni); }

  // Runs the door with the sysop's keys queued in a key file; local ("Local Mode", level 1,
  // ANSI) unless the arguments say otherwise.
  test::RunResult Run(std::string_view keys, std::vector<std::string> args = {"LOCAL"},
                      test::EnvList env = {}) {
    dir.Write("KEYS.IN", keys);
    env.emplace_back("POLLDOR_KEYS", dir.File("KEYS.IN"));
    test::RunResult r = test::RunPolldor(args, dir.path(), env, {}, std::chrono::seconds(10));
    EXPECT_FALSE(r.timedOut) << r.out;
    return r;
  }
  test::RunResult RunScript(std::string_view script, std::string_view keys = {}) {
    dir.Write("POLLDOR.DAT", script);
    return Run(keys);
  }
  // A path inside the directory as the program shows it in messages.
  std::string Shown(const std::string& name = "") const {
    const std::string root = std::filesystem::canonical(dir.path()).string();
    return name.empty() ? root : root + "/" + name;
  }

  test::TempDir dir;
};

}  // namespace polldor::e2e
