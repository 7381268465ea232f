// Random bytes from a serial tty whose driver marks damaged bytes, cut into random reads. The
// decoder must never crash, never give more bytes than arrived, give the same result however
// the reads are cut, and give back whole what the driver escaped without damage.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/line/marked_input.h"

using polldor::platform::MarkedInputDecoder;
using polldor::platform::RxError;

namespace {

struct Result {
  std::string data;
  std::vector<RxError> errors;
};

// Decodes `in` in reads of the sizes `cuts` gives in turn (1 to 16 bytes), in place.
Result Decode(std::string in, const std::uint8_t* cuts, std::size_t cut_count, bool parity) {
  MarkedInputDecoder decoder(parity);
  Result r;
  std::size_t at = 0;
  for (std::size_t i = 0; at < in.size(); ++i) {
    const std::size_t want = cut_count ? 1 + cuts[i % cut_count] % 16 : in.size();
    const std::size_t n = std::min(want, in.size() - at);
    auto* piece = reinterpret_cast<std::uint8_t*>(in.data() + at);
    std::vector<RxError> errors;
    const std::size_t got = decoder.Decode(piece, n, piece, errors);
    if (got > n) std::abort();
    for (const RxError& e : errors) {
      if (e.index >= got) std::abort();
      r.errors.push_back(RxError{.index = r.data.size() + e.index, .status = e.status});
    }
    r.data.append(in, at, got);
    at += n;
  }
  for (std::size_t i = 1; i < r.errors.size(); ++i) {
    if (r.errors[i].index <= r.errors[i - 1].index) std::abort();
  }
  return r;
}

bool Same(const Result& a, const Result& b) {
  if (a.data != b.data || a.errors.size() != b.errors.size()) return false;
  for (std::size_t i = 0; i < a.errors.size(); ++i) {
    if (a.errors[i].index != b.errors[i].index || a.errors[i].status != b.errors[i].status) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool parity = (data[0] & 1) != 0;
  const std::size_t cut_count = data[1] % 8;
  if (size < 2 + cut_count) return 0;
  const std::uint8_t* cuts = data + 2;
  const std::string in(reinterpret_cast<const char*>(data + 2 + cut_count), size - 2 - cut_count);

  const Result whole = Decode(in, nullptr, 0, parity);
  if (whole.data.size() > in.size()) std::abort();
  if (!Same(whole, Decode(in, cuts, cut_count, parity))) std::abort();

  // What the driver makes of undamaged data: each FFh doubled.
  std::string escaped;
  for (char c : in) {
    escaped.push_back(c);
    if (static_cast<std::uint8_t>(c) == 0xFF) escaped.push_back(c);
  }
  const Result clean = Decode(escaped, cuts, cut_count, parity);
  if (clean.data != in || !clean.errors.empty()) std::abort();
  return 0;
}
