#pragma once
// The caller and line data the BBS hands to the door, one record per run.

#include <cstdint>

#include "platform/base/short_string.h"

namespace polldor::bbs {

// The drop file a record was read from; it decides how the record is written back.
enum class DoorFileFormat : std::uint8_t {
  kSpitfire,  // SFMAIN.DAT or SFDOORS.DAT
  kDoor32Sys,
  kDoorSys,
};

struct DoorInfo {
  std::uint32_t savedCrc = 0;  // CRC of the record right after loading; 0: never write back
  char formatMark = 0;         // '(' 28 lines, '0' 32 lines, '2' 33 lines
  platform::ShortString<255> doorFilePath;  // a Linux path may well pass the 67 of DOS
  std::int32_t userRecordNumber = 0;
  platform::ShortString<30> userName;
  platform::ShortString<30> line3Text;
  platform::ShortString<20> line4Text;
  platform::ShortString<14> line31Text;
  platform::ShortString<30> line32Text;
  std::int32_t line20Value = 0;
  std::int32_t baudRate = 0;  // 0 or less: a local caller with no port
  std::uint8_t comPort = 0;   // 1 = COM1
  std::int16_t line7Count = 0;
  std::int16_t timeAllowed = 0;  // minutes
  std::int16_t line33Value = 0;
  std::int32_t line8Seconds = 0;
  std::int32_t timeReference = 0;  // seconds after midnight
  std::int32_t extraSeconds = 0;
  platform::ShortString<40> line9Text;
  std::int32_t securityLevel = 0;
  std::uint8_t nodeNumber = 0;
  bool ansi = false;
  bool xonXoff = false;
  bool line21Flag = false;
  std::int32_t uploads = 0;
  std::int32_t downloads = 0;
  std::int32_t uploadK = 0;
  std::int32_t downloadK = 0;
  platform::ShortString<8> userFileText;
  DoorFileFormat format = DoorFileFormat::kSpitfire;
};

}  // namespace polldor::bbs
