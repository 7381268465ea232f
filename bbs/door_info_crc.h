#pragma once
// The change detector of the door record: the door's CRC-32 over a fixed serialization
// of the record (fields in declaration order; texts as a length byte and their bytes;
// numbers little-endian in their own width; flags as one byte 0 or 1). savedCrc counts as
// zero, so the CRC taken after loading and the one at exit compare directly.

#include <cstdint>
#include <string>

#include "bbs/door_info.h"

namespace polldor::bbs {

std::string SerializeDoorInfo(const DoorInfo& info);
std::uint32_t DoorInfoCrc(const DoorInfo& info);

}  // namespace polldor::bbs
