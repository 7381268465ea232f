/*
 * Drives a modem through a ComPort: a command is put together from prefix, text and an optional
 * number, sent after a pause, and its answer read back line by line. The parser turns an answer
 * into a small result code, which then becomes the PortStatus value that callers read as the
 * outcome. Coded commands and dialling share one path, which empties the input before sending so
 * that an old answer is not taken for the new one. Hanging up by DTR bypasses that path.
 */
#include "comm/modem.h"

#include <cctype>
#include <string>

#include "comm/tick_timer.h"

namespace polldor::comm {

namespace {

// Entries are found by code, so "S" can stand twice. The flags decide what goes around the text:
// "A/" and "+++" have neither prefix nor terminator and go out bare.
struct CommandEntry {
  const char* text;
  std::int16_t code;
  std::uint8_t flags;
};

constexpr std::uint8_t kAt = kCmdPrefix | kCmdTerminate;

// text      code  flags
constexpr CommandEntry kCommands[] = {
    {"A", 1, kAt | kCmdLongWait},
    {"A/", 2, kCmdLongWait},
    {"C", 3, kAt},
    {"D", 4, kAt | kCmdLongWait},
    {"E", 5, kAt},
    {"F", 6, kAt},
    {"H", 7, kAt},
    {"M", 8, kAt},
    {"O", 9, kAt | kCmdLongWait},
    {"Q", 10, kAt},
    {"S", 11, kAt},
    {"S", 12, kAt},
    {"P", 13, kAt},
    {"V", 14, kAt},
    {"X", 15, kAt},
    {"Z", 16, kAt},
    {"T", 17, kAt},
    {"L", 18, kAt},
    {"&C", 19, kAt},
    {"&D", 20, kAt},
    {"+++", 21, 0},
};

struct ResponseEntry {
  const char* text;
  std::int16_t code;
};

// Matched by the longest entry a response contains.
constexpr ResponseEntry kResponses[] = {
    {"CONNECT", 1},   {"NO CARRIER", 3}, {"ERROR", 4}, {"NO DIAL", 6}, {"NO TONE", 6},  {"BUSY", 7},
    {"NO ANSWER", 8}, {"VOICE", 9},      {"RING", 2},  {"OK", 0},      {"RINGING", 10},
};

// Several numerics share code 1 and differ only in speed: 5 is a connection at 1200, 10 one at
// 2400.
struct NumericEntry {
  std::int16_t numeric;
  std::int16_t code;
  std::int32_t speed;  // CONNECT entries
};

constexpr NumericEntry kNumeric[] = {
    {0, 0, 0},     {1, 1, 300},   {2, 2, 0},      {3, 3, 0},      {4, 4, 0},      {5, 1, 1200},
    {6, 6, 0},     {7, 7, 0},     {8, 8, 0},      {9, 1, 600},    {10, 1, 2400},  {11, 1, 4800},
    {12, 1, 9600}, {13, 1, 7200}, {14, 1, 12000}, {15, 1, 14400}, {16, 1, 16800},
};

}  // namespace

// The port is held by reference, so it must outlive the modem; destroying the modem does not close
// it.
Modem::Modem(ComPort& port) : port_(port) {}
Modem::~Modem() = default;

std::unique_ptr<Modem> Modem::Init(ComPort& port) {
  PortStatus = kStatusOk;
  return std::unique_ptr<Modem>(new Modem(port));
}

void Modem::Hangup(std::int32_t param, bool drop_dtr) {
  PortStatus = kStatusOk;
  if (drop_dtr) {
    // No answer is awaited on this path, and DTR stays low afterwards.
    port_.SetDTR(false);
  } else {
    SendCommand(kCmdHangup, param);
  }
  connect_speed_ = 0;
}

void Modem::SendCommand(std::int16_t code, std::int32_t param) {
  PortStatus = kStatusOk;
  for (const CommandEntry& e : kCommands) {
    if (e.code != code) continue;
    const std::string text = (e.flags & kCmdPrefix) ? prefix_.str() + e.text : std::string(e.text);
    command_ = std::string_view(text);
    // A negative parameter means no number: code 7 with 0 sends the prefix and "H0", with -1 just
    // "H".
    if (param >= 0) command_ += std::to_string(param);
    Command(command_.str(), e.flags);
    return;
  }
  port_.ReportError(kStatusUnsupported + kReported);
}

void Modem::SendText(std::string_view text, std::uint8_t flags) {
  TickTimer pause;
  NewTimer(pause, pause_ticks_);
  // The pause comes before the text, so commands sent back to back are still spaced apart.
  while (!TimerExpired(pause))
    Delay(55);
  std::string line(text);
  if (flags & kCmdTerminate) line += static_cast<char>(terminator_);
  port_.PutStringTimed(line, response_ticks_);
}

void Modem::Command(std::string_view text, std::uint8_t flags) {
  port_.PurgeInput();
  SendText(text, flags);
  if (PortStatus != kStatusOk || !wait_for_response_) return;
  ReadResponse((flags & kCmdLongWait) ? long_ticks_ : response_ticks_);
}

void Modem::Dial(std::string_view number) {
  const std::string text =
      prefix_.str() + "D" + dial_prefix_.str() + std::string(number.substr(0, 20));
  command_ = std::string_view(text);
  Command(command_.str(), kAt | kCmdLongWait);
}

// The wait applies to each character, not to the whole answer. A timeout leaves through the
// PortStatus check with the partial line discarded and the last response unchanged.
void Modem::ReadResponse(std::uint16_t ticks) {
  port_.DrainOutput(ticks);
  for (;;) {
    std::string line;
    for (;;) {
      std::uint8_t c = 0;
      port_.GetCharTimed(c, ticks);
      if (PortStatus != kStatusOk) return;
      if (c == '\r' || c == '\n') {
        // Skips the empty line between CR and LF, and blank lines ahead of the answer.
        if (line.empty()) continue;
        break;
      }
      line += static_cast<char>(c);
    }
    last_response_ = std::string_view(line);
    const ModemResponse r = ParseModemResponse(line, speed_delimiter_);
    switch (r.kind) {
      case ModemResponse::Kind::kEcho:
        // Goes back to the outer loop: the line was the command's own echo, and the answer is
        // still to come.
        continue;
      case ModemResponse::Kind::kUnknown:
        port_.ReportError(9940 + kReported);
        port_.PurgeInput();
        return;
      case ModemResponse::Kind::kNumeric:
      case ModemResponse::Kind::kText:
        break;
    }
    if (r.code == 1) connect_speed_ = r.speed;
    if (r.kind == ModemResponse::Kind::kText && r.code == 1) error_correcting_ = r.errorCorrecting;
    SetResultStatus(r.code);
    return;
  }
}

ModemResponse ParseModemResponse(std::string_view line, std::uint8_t speed_delimiter) {
  ModemResponse r;
  if (line.empty()) return r;
  if (line[0] == 'A') {
    r.kind = ModemResponse::Kind::kEcho;
    return r;
  }
  if (std::isdigit(static_cast<unsigned char>(line[0]))) {
    r.kind = ModemResponse::Kind::kNumeric;
    int numeric = 0;
    for (std::size_t i = 0; i < line.size() && i < 3; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(line[i]))) break;
      numeric = numeric * 10 + (line[i] - '0');
    }
    // Stays -1 for a numeric missing from the table, which SetResultStatus reports as 9940.
    r.code = -1;
    for (const NumericEntry& e : kNumeric) {
      if (e.numeric != numeric) continue;
      r.code = e.code;
      r.speed = e.speed;
      break;
    }
    return r;
  }
  const ResponseEntry* best = nullptr;
  std::size_t best_len = 0;
  for (const ResponseEntry& e : kResponses) {
    const std::string_view t(e.text);
    // "RINGING" also contains "RING"; the longer match wins, giving code 10 instead of 2.
    if (t.size() > best_len && line.find(t) != std::string_view::npos) {
      best = &e;
      best_len = t.size();
    }
  }
  if (best == nullptr) return r;
  r.kind = ModemResponse::Kind::kText;
  r.code = best->code;
  if (best->code == 1) {
    // The speed follows the word, up to the line end or the delimiter; a modem's garbage
    // of digits stops growing it at the largest speed the count can hold.
    constexpr std::int32_t kMostSpeed = 2147483647;
    std::int32_t speed = 0;
    for (std::size_t i = line.find("CONNECT") + 7; i < line.size(); ++i) {
      const char c = line[i];
      // Without this stop, later digits would join the speed: "CONNECT 2400/V42" gives 2400 with
      // '/' as delimiter, but 240042 if the delimiter never occurs.
      if (static_cast<std::uint8_t>(c) == speed_delimiter) break;
      if (!std::isdigit(static_cast<unsigned char>(c))) continue;
      const int digit = c - '0';
      // The limit is tested before multiplying, so the signed value cannot overflow.
      speed = speed > (kMostSpeed - digit) / 10 ? kMostSpeed : speed * 10 + digit;
    }
    r.speed = speed;
    r.errorCorrecting = line.find('/') != std::string_view::npos;
  }
  return r;
}

// Codes 0, 1, 2 and 10 set PortStatus directly, the others go through ReportError. A successful
// connection therefore ends as 9941, not kStatusOk. VOICE (9) has no case and falls to the
// default.
void Modem::SetResultStatus(std::int16_t code) {
  last_code_ = code;
  switch (code) {
    case 0:
      PortStatus = kStatusOk;
      return;
    case 1:
      PortStatus = 9941;
      return;
    case 2:
      PortStatus = 9942;
      return;
    case 10:
      PortStatus = 9948;
      return;
    case 3:
      port_.ReportError(9943 + kReported);
      return;
    case 4:
      port_.ReportError(9950 + kReported);
      return;
    case 6:
      port_.ReportError(9944 + kReported);
      return;
    case 7:
      port_.ReportError(9945 + kReported);
      return;
    case 8:
      port_.ReportError(9947 + kReported);
      return;
    default:
      port_.ReportError(9940 + kReported);
      return;
  }
}

}  // namespace polldor::comm
