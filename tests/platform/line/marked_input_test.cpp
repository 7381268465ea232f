/*
 * Checks a decoder for input in which damage is marked inside the data itself. FFh 00h comes
 * before a damaged byte, FFh 00h 00h is a break, and a real FFh data byte arrives doubled. The
 * decoder removes the marks, returns the plain bytes and lists the damaged ones by index and
 * status. It remembers a mark cut off at the end of a read, so one decoder has to be given the
 * reads in order.
 */
#include "platform/line/marked_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace polldor::platform {
namespace {

struct Decoded {
  std::string data;
  std::vector<RxError> errors;
};

// Feeds `pieces` one read at a time, as the terminal driver hands them over.
Decoded Decode(MarkedInputDecoder& decoder, const std::vector<std::string>& pieces) {
  Decoded d;
  for (std::string piece : pieces) {
    std::vector<RxError> errors;
    auto* bytes = reinterpret_cast<std::uint8_t*>(piece.data());
    const std::size_t n = decoder.Decode(bytes, piece.size(), bytes, errors);  // in place
    for (const RxError& e : errors) {
      EXPECT_LT(e.index, n);
      // The decoder counts from the start of each read, so the bytes gathered earlier are added.
      // With "a" FFh, then 00h "x", the second read reports index 0, which becomes 1.
      d.errors.push_back(RxError{.index = d.data.size() + e.index, .status = e.status});
    }
    // Appended only after the loop, which needs the length from before this read.
    d.data.append(piece, 0, n);
  }
  return d;
}

std::string Errors(const std::vector<RxError>& errors) {
  std::string text;
  for (const RxError& e : errors)
    text += std::to_string(e.index) + ":" + std::to_string(e.status) + " ";
  return text;
}

TEST(MarkedInputDecoder, MarksBecomeDamagedBytes) {
  const std::string F = "\xFF";
  // Built by count, because a string made from the literal "\0" would be empty.
  const std::string N(1, '\0');
  struct Row {
    const char* what;
    std::vector<std::string> pieces;
    bool parity;
    std::string data;
    std::string errors;  // index:status, in order
  };
  const Row rows[] = {
      {"plain bytes", {"hello"}, false, "hello", ""},
      {"a data byte FFh",
       {"a" + F + F + "b"},
       false,
       "a\xFF"
       "b",
       ""},
      {"FFh pairs in a row", {F + F + F + F}, false, F + F, ""},
      {"a framing error", {"a" + F + N + "x" + "b"}, false, "axb", "1:8 "},
      {"a parity error on a line with parity", {F + N + "x"}, true, "x", "0:4 "},
      {"a break", {"a" + F + N + N + "b"}, false, "a" + N + "b", "1:16 "},
      {"a damaged FFh", {F + N + F}, false, F, "0:8 "},
      {"a NUL data byte", {"a" + N + "b"}, false, "a" + N + "b", ""},
      {"two marks in a row", {F + N + "x" + F + N + N}, false, "x" + N, "0:8 1:16 "},
      {"FFh cut off",
       {"a" + F, F + "b"},
       false,
       "a\xFF"
       "b",
       ""},
      {"a mark cut after FFh", {"a" + F, N + "x"}, false, "ax", "1:8 "},
      {"a mark cut after FFh 00h", {"a" + F + N, "x"}, false, "ax", "1:8 "},
      {"a break cut three ways", {F, N, N}, false, N, "0:16 "},
      {"a stray FFh is dropped", {"a" + F + "b"}, false, "ab", ""},
  };
  for (const Row& row : rows) {
    // A new decoder for each row, so that no half-read mark carries over.
    MarkedInputDecoder decoder(row.parity);
    const Decoded d = Decode(decoder, row.pieces);
    EXPECT_EQ(d.data, row.data) << row.what;
    EXPECT_EQ(Errors(d.errors), row.errors) << row.what;
  }
}

TEST(MarkedInputDecoder, ParityFollowsTheLine) {
  MarkedInputDecoder decoder;
  const std::string mark = std::string("\xFF", 1) + std::string(1, '\0') + "x";
  EXPECT_EQ(Errors(Decode(decoder, {mark}).errors), "0:8 ");
  // The mark does not say what went wrong, so the line's parity setting decides between a framing
  // error (8) and a parity error (4).
  decoder.SetParity(true);
  EXPECT_EQ(Errors(Decode(decoder, {mark}).errors), "0:4 ");
  // A break is a break, parity or not.
  EXPECT_EQ(Errors(Decode(decoder, {mark.substr(0, 2) + std::string(1, '\0')}).errors), "0:16 ");
}

}  // namespace
}  // namespace polldor::platform
