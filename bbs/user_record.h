#pragma once
// A caller's record in the BBS's user file SFUSERS.DAT: fixed records of 315 bytes, record
// n at offset 315 * n. The door reads three texts of it and never writes the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace polldor::bbs {

inline constexpr std::size_t kUserRecordSize = 315;
// The run-time library's "disk read error": a record past the end of the file.
inline constexpr int kDiskReadError = 100;

struct UserRecord {
  std::array<std::uint8_t, kUserRecordSize> bytes{};

  // The length-prefixed text at `offset`, at most `max` characters, never past the record.
  std::string TextAt(std::size_t offset, std::size_t max) const;
};

// Reads record `number` of the user file, opened read-only. Returns 0 or the
// DOS error of the open, or kDiskReadError when the record is not all there.
[[nodiscard]] int ReadUserRecord(std::string_view name, std::int32_t number, UserRecord& record);

}  // namespace polldor::bbs
