// The hint for a misspelt command: the nearest keyword within two edits, or none.

#include <gtest/gtest.h>

#include <string>

#include "check/condition_check.h"

namespace polldor::check {
namespace {

TEST(NearestKeywordTest, HintsWithinTwoEditsOnly) {
  const struct {
    const char* word;
    const char* hint;
  } cases[] = {
      {"YESNO", "YESO"},   // an insertion past the four letters
      {"BRODER", "BORD"},  // the whole word nearer than its head
      {"GTOO", "GOTO"},    // a swap of neighbours is one edit
      {"MNEU", "MENU"},    // the same, mid-word
      {"ADTD", "ADDT"},    // a swap beside a doubled letter
      {"CAL", "CALL"},     // nearest wins over CAPT
      {"IFF", "IF"},       // IF is stored with blanks
      {"goto", "GOTO"},    // read in capitals
      {"ENDIFF", "ENDI"},  // the head alone matches
      {"XEC", "EXEC"},     // a letter missing in front
      {"TOGO", "GOTO"},    // two letters changed
      {"ZZZZ", ""},        // nothing near
      {"QXJ", ""},         // nothing near, shorter
      {"WXYZ", ""},        // letters no keyword has
  };
  for (const auto& c : cases)
    EXPECT_EQ(NearestKeyword(c.word), c.hint) << c.word;
}

}  // namespace
}  // namespace polldor::check
