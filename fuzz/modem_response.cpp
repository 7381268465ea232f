// Lines a modem (or whatever answers on the port) sends back, cut at CR and LF as the reader
// cuts them. The parser must never crash or overflow, and its result must be one the door's
// status table knows: a result code of the tables, a speed that is never negative.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "comm/modem.h"

using polldor::comm::ModemResponse;
using polldor::comm::ParseModemResponse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t delimiter = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const ModemResponse r = ParseModemResponse(line, delimiter);
    if (r.speed < 0 || r.code < -1 || r.code > 10) std::abort();
    if (line.empty() && r.kind != ModemResponse::Kind::kUnknown) std::abort();
    if (r.kind == ModemResponse::Kind::kEcho && line[0] != 'A') std::abort();
    if (r.kind == ModemResponse::Kind::kText && r.code < 0) std::abort();
    if (r.kind == ModemResponse::Kind::kUnknown && r.code != -1) std::abort();
    if (r.errorCorrecting && (r.kind != ModemResponse::Kind::kText || r.code != 1)) std::abort();
    start = end + 1;
  }
  return 0;
}
