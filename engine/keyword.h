#pragma once
// The keyword table of '!' lines. The same four-letter keys name the variables of
// conditions, mark the end of a choice list and the jump targets.

#include <array>
#include <cstdint>
#include <string_view>

namespace polldor::engine {

enum class Keyword : std::uint8_t {
  kAddt,
  kAllo,
  kBaud,
  kBord,
  kCall,
  kCanc,
  kCapt,
  kComm,
  kDate,
  kDefa,
  kDeta,
  kDigi,
  kDisp,
  kDown,
  kElse,
  kEndi,
  kEndl,
  kErro,
  kExec,
  kFile,
  kFull,
  kGoto,
  kIf,
  kLabe,
  kLett,
  kList,
  kMaxl,
  kMenu,
  kMult,
  kNode,
  kNumb,
  kOthe,
  kPhon,
  kPrin,
  kProm,
  kReme,
  kRepe,
  kResp,
  kSecu,
  kSwap,
  kTime,
  kUplo,
  kUsec,
  kYeso,
  kNone,
};

inline constexpr std::size_t kKeywordCount = 45;

// One key per Keyword, in the enum's order; "IF" is stored with two blanks.
inline constexpr std::array<std::string_view, kKeywordCount> kKeywordKeys = {
    "ADDT", "ALLO", "BAUD", "BORD", "CALL", "CANC", "CAPT", "COMM", "DATE", "DEFA", "DETA", "DIGI",
    "DISP", "DOWN", "ELSE", "ENDI", "ENDL", "ERRO", "EXEC", "FILE", "FULL", "GOTO", "IF  ", "LABE",
    "LETT", "LIST", "MAXL", "MENU", "MULT", "NODE", "NUMB", "OTHE", "PHON", "PRIN", "PROM", "REME",
    "REPE", "RESP", "SECU", "SWAP", "TIME", "UPLO", "USEC", "YESO", "NONE",
};
static_assert(static_cast<std::size_t>(Keyword::kNone) + 1 == kKeywordCount);
static_assert(kKeywordKeys[static_cast<std::size_t>(Keyword::kIf)] == "IF  ");
static_assert(kKeywordKeys[static_cast<std::size_t>(Keyword::kYeso)] == "YESO");

// The entry whose key equals the first four characters of `text`, upper-cased and padded
// with blanks; kNone when there is none.
Keyword LookupKeyword(std::string_view text);

// LookupKeyword for the text of a '!' line: there "IF" followed by one blank and the
// condition also counts as IF, which is how sysops write it.
Keyword LookupCommand(std::string_view command_text);

// OFF, 0, NO and N (any case) are false; anything else, the empty text included, is true.
bool ParseSwitch(std::string_view argument);

}  // namespace polldor::engine
