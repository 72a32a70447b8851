#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "tests/support/hex_text.h"
#include "text/unicode_text.h"

namespace tabrin {
namespace {

// The Unicode tables checked against ICU, an independent implementation of
// the same Unicode version. Linux builds only: ICU is not built for Windows,
// and the tables are the same on every platform.

std::string name_of(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

std::string utf8_of(char32_t c) {
  char bytes[4];
  int32_t length = 0;
  UBool is_error = false;
  U8_APPEND(bytes, length, 4, c, is_error);
  EXPECT_FALSE(is_error) << name_of(c);
  return std::string(bytes, static_cast<size_t>(length));
}

// ICU's default (root locale) full lower-casing of valid UTF-8 text.
std::string icu_lower(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string source(text.size(), u'\0');
  int32_t source_length = 0;
  u_strFromUTF8(source.data(), static_cast<int32_t>(source.size()),
                &source_length, text.data(), static_cast<int32_t>(text.size()),
                &status);
  std::u16string lower(3 * source.size() + 3, u'\0');
  const int32_t lower_length =
      u_strToLower(lower.data(), static_cast<int32_t>(lower.size()),
                   source.data(), source_length, "", &status);
  std::string out(3 * static_cast<size_t>(lower_length) + 1, '\0');
  int32_t out_length = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length,
              lower.data(), lower_length, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<size_t>(out_length));
  return out;
}

// Catches a stale or mis-generated table: every code point against ICU,
// which implements the same Unicode version.
TEST(UnicodeText, EveryCodePointAgreesWithIcu) {
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF && mismatches < 20; ++c) {
    const auto icu_c = static_cast<UChar32>(c);
    if (is_white_space(c) != static_cast<bool>(u_isUWhiteSpace(icu_c))) {
      ADD_FAILURE() << "White_Space of " << name_of(c);
      ++mismatches;
    }
    // ICU answers -1 for anything that is not a decimal digit, as we do.
    if (decimal_digit_value(c) != u_charDigitValue(icu_c)) {
      ADD_FAILURE() << "decimal digit value of " << name_of(c);
      ++mismatches;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;  // no UTF-8 form
    }
    const std::string text = utf8_of(c);
    const std::string lower = to_lower_full(text);
    if (lower != icu_lower(text)) {
      ADD_FAILURE() << "lower case of " << name_of(c) << ": " << hex_of(lower)
                    << "vs ICU " << hex_of(icu_lower(text));
      ++mismatches;
    }
    std::string indexed;
    std::vector<uint32_t> sources;
    lower_with_sources("", text, "", &indexed, &sources);
    if (indexed != lower || sources != std::vector<uint32_t>(lower.size(), 0)) {
      ADD_FAILURE() << "lower_with_sources of " << name_of(c);
      ++mismatches;
    }
  }
  EXPECT_EQ(0, mismatches);
}

TEST(UnicodeText, FinalSigmaAgreesWithIcu) {
  const char* const texts[] = {
      "ΟΔΟΣ",             // word-final
      "ΟΔΟΣ ΚΑΙ ΣΠΙΤΙ",   // final, then initial
      "ΟΔΟΣ, ΟΔΟΣ.",      // before punctuation
      "ΟΔΟΣ\nΟΔΟΣ",       // before a line break
      "Σ",                // alone
      "ΣΑ",               // word-initial
      "ΑΣ Β",             // final before a space and a letter
      "ΑΣΑ",              // inside a word
      "1Σ",               // after a digit, which is not cased
      "Α'Σ'",             // case-ignorable apostrophes on both sides
      "Α'Σ'Β",            // ...with a letter after them
      "Α\u00ADΣ\u00AD",   // soft hyphens
      "Α\u00ADΣ\u00ADΒ",  // ...with a letter after them
      "'Σ",               // only case-ignorable before
      "ΑΣ\u0301",         // combining accent after
      "Α\u0301Σ",         // combining accent before
      "AΣ",               // Latin letter before
      "ΣΣ",               // the second follows a cased letter
      "ΑΣΣ",              //
      "ΑΣ\u200B",         // zero-width space: case-ignorable
      "ΑΣ1",              // digit after
      "ΑΣ Σ",             //
      "ABCDEFGHΣ",        // after the eight-byte ASCII path
      "ΑΣ𝐀",              // four-byte cased letter after
      "𝐀Σ",               // four-byte cased letter before
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(icu_lower(text), to_lower_full(text));
  }
}

// A character both cased and case-ignorable, such as U+02B0 MODIFIER
// LETTER SMALL H, is skipped as case-ignorable on both sides of the sigma,
// as ICU and Python do: users may compare with either.
TEST(UnicodeText, FinalSigmaSkipsCasedIgnorableCharacters) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view lower;
  } cases[] = {
      {"alone before", "\u02B0Σ", "\u02B0σ"},
      {"after a letter", "ΑΣ\u02B0", "ας\u02B0"},
      {"ypogegrammeni before", "\u0345Σ", "\u0345σ"},
      {"skipped before", "Α\u02B0Σ", "α\u02B0ς"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lower, to_lower_full(c.text));
    EXPECT_EQ(icu_lower(std::string(c.text)), to_lower_full(c.text));
  }
}

}  // namespace
}  // namespace tabrin
