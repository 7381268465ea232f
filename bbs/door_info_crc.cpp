/*
 * Turns the record into one byte string and takes its CRC, so that two states of the record can be
 * compared by a single number. Going field by field keeps struct padding and unused string space
 * out of the result. A field not listed in SerializeDoorInfo can change without causing a
 * write-back.
 */
#include "bbs/door_info_crc.h"

#include <string_view>
#include <type_traits>

#include "bbs/crc32.h"

namespace polldor::bbs {
namespace {

class Serializer {
 public:
  template <typename T>
  void Number(T value) {
    using U = std::make_unsigned_t<T>;
    // Unsigned, so the shifts bring in zeros: a 16-bit -2 is FFFEh and goes out as FE, FF.
    auto u = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      out_ += static_cast<char>(u & 0xFF);
      u = static_cast<U>(u >> 8);
    }
  }
  void Flag(bool b) { out_ += static_cast<char>(b ? 1 : 0); }
  void Text(std::string_view s) {
    // The length separates neighbouring texts: "AB", "C" and "A", "BC" would otherwise give the
    // same bytes. One byte is enough for the longest field, 255 characters.
    out_ += static_cast<char>(s.size());
    out_ += s;
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace

std::string SerializeDoorInfo(const DoorInfo& info) {
  Serializer s;
  // Four zero bytes stand in for the stored CRC, which could not otherwise be part of what it is
  // computed from.
  s.Number(std::uint32_t{0});  // savedCrc
  s.Number(info.formatMark);
  s.Text(info.doorFilePath);
  s.Number(info.userRecordNumber);
  s.Text(info.userName);
  s.Text(info.line3Text);
  s.Text(info.line4Text);
  s.Text(info.line31Text);
  s.Text(info.line32Text);
  s.Number(info.line20Value);
  s.Number(info.baudRate);
  s.Number(info.comPort);
  s.Number(info.line7Count);
  s.Number(info.timeAllowed);
  s.Number(info.line33Value);
  s.Number(info.line8Seconds);
  s.Number(info.timeReference);
  s.Number(info.extraSeconds);
  s.Text(info.line9Text);
  s.Number(info.securityLevel);
  s.Number(info.nodeNumber);
  s.Flag(info.ansi);
  s.Flag(info.xonXoff);
  s.Flag(info.line21Flag);
  s.Number(info.uploads);
  s.Number(info.downloads);
  s.Number(info.uploadK);
  s.Number(info.downloadK);
  s.Text(info.userFileText);
  return s.Take();
}

std::uint32_t DoorInfoCrc(const DoorInfo& info) {
  return Crc32(SerializeDoorInfo(info));
}

}  // namespace polldor::bbs
