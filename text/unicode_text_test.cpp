/*
 * Tests the lower-casing functions and KeywordMatcher from text/unicode_text.h against fixed
 * expected results. to_lower_full is checked for full mappings, Final_Sigma, characters whose
 * UTF-8 length changes, and invalid UTF-8, which passes through byte for byte. lower_with_sources
 * is checked for the offsets it records, for appending after existing output, and for taking a
 * sigma's form from neighbours it does not write. The last test lowers keyword and text
 * separately, as a search does, and matches their bytes.
 */
#include "text/unicode_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/hex_text.h"

namespace tabrin {
namespace {

// The ASCII case includes @, [, ` and {, the bytes just outside A..Z and a..z, to check the range
// tests in lower_ascii8 and lower_ascii.
TEST(UnicodeText, LowerCases) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view lower;
  } cases[] = {
      {"ASCII, every letter and its neighbours",
       "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[`abcdefghijklmnopqrstuvwxyz{",
       "@abcdefghijklmnopqrstuvwxyz[`abcdefghijklmnopqrstuvwxyz{"},
      {"dotted capital I becomes two characters", "İSTANBUL", "i\u0307stanbul"},
      {"final and non-final sigma", "ΣΟΦΟΣ ΣΟΦΟΣ", "σοφος σοφος"},
      {"full-width Latin", "ＡＢＣ１", "ａｂｃ１"},
      {"Kelvin sign", "\u212A", "k"},
      {"ohm sign", "\u2126", "ω"},
      {"capital sharp s", "\u1E9E", "ß"},
      {"two bytes grow to three", "\u023A", "\u2C65"},
      {"three bytes shrink to two", "\u2C6F", "\u0250"},
      {"four-byte letter", "𐐀", "𐐨"},
      {"Japanese unchanged", "東京タワーのＡ、ひらがな　カナ",
       "東京タワーのａ、ひらがな　カナ"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lower, to_lower_full(c.text));
  }
}

// Non-ASCII text at every offset around the eight-byte ASCII steps.
TEST(UnicodeText, LowerCasesAcrossAsciiBlocks) {
  // Counts 0..17 put İ, É and the stray 0xFF at every offset within and across the eight-byte
  // blocks of lower_full_to, so the whole-word, partial-word and single-byte paths each meet
  // non-ASCII at a different point.
  for (size_t ascii_count = 0; ascii_count <= 17; ++ascii_count) {
    SCOPED_TRACE(ascii_count);
    const std::string upper(ascii_count, 'Q');
    const std::string lower(ascii_count, 'q');
    EXPECT_EQ(lower + "i\u0307" + lower + "é\xFF" + lower,
              to_lower_full(upper + "İ" + upper + "É\xFF" + upper));
  }
}

TEST(UnicodeText, InvalidUtf8PassesThrough) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view lower;
    // Stray bytes are taken one at a time, so in "truncated at the end" the last byte, at offset
    // 3, is a character of its own.
    uint32_t last_char_pos;  // byte offset of the last character
  } cases[] = {
      {"lone continuation byte", "A\x80Z", "a\x80z", 2},
      {"truncated sequence",
       "\xE3\x81"
       "A",
       "\xE3\x81"
       "a",
       2},
      {"truncated at the end", "A\xF0\x9F\x98", "a\xF0\x9F\x98", 3},
      {"overlong slash", "\xC0\xAF", "\xC0\xAF", 1},
      {"overlong three bytes", "\xE0\x80\xAF", "\xE0\x80\xAF", 2},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80", 2},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", 3},
      {"bytes never used", "\xFF\xFE", "\xFF\xFE", 1},
      {"invalid byte is not a cased letter", "\xFFΣ", "\xFFσ", 1},
      {"invalid byte ends the look-ahead",
       "ΑΣ\xFF"
       "Β",
       "ας\xFF"
       "β",
       5},
      {"continuation bytes before sigma", "Α\x80\x80Σ", "α\x80\x80σ", 4},
      {"valid letter behind stray bytes", "\xCE\x91\x80Σ", "α\x80σ", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex_of(c.lower), hex_of(to_lower_full(c.text)));
    std::string out;
    std::vector<uint32_t> sources;
    lower_with_sources("", c.text, "", &out, &sources);
    EXPECT_EQ(hex_of(c.lower), hex_of(out));
    ASSERT_EQ(out.size(), sources.size());
    // In "valid letter behind stray bytes" the two-byte alpha is at 0, the stray byte at 2 and the
    // sigma at 3; the sigma lowers to σ because the stray byte does not count as a cased letter.
    EXPECT_EQ(c.last_char_pos, sources.back());
  }
}

TEST(UnicodeText, SourcesMapBackToCharacters) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view lower;
    std::vector<uint32_t> sources;  // one for each byte of `lower`
  } cases[] = {
      {"dotted I in the middle", "aİb", "ai\u0307b", {0, 1, 1, 1, 3}},
      {"two dotted I", "İİ", "i\u0307i\u0307", {0, 0, 0, 2, 2, 2}},
      {"dotted I after a four-byte character",
       "𠮷İx",
       "𠮷i\u0307x",
       {0, 0, 0, 0, 4, 4, 4, 6}},
      {"final sigma", "ΑΣ", "ας", {0, 0, 2, 2}},
      {"empty", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "kept";
    // out and sources start non-empty to show that both are appended to and that offsets count
    // from the start of `text`, not from out's size.
    std::vector<uint32_t> sources = {99};
    lower_with_sources("", c.text, "", &out, &sources);
    EXPECT_EQ("kept" + std::string(c.lower), out);
    std::vector<uint32_t> expected = {99};
    expected.insert(expected.end(), c.sources.begin(), c.sources.end());
    EXPECT_EQ(expected, sources);
  }
}

// A capital sigma at either end of a piece of a longer text takes its form
// from the neighbours, which are not written.
TEST(UnicodeText, LowersAPieceAsItStandsBetweenItsNeighbours) {
  const struct {
    const char* name;
    std::string_view before;
    std::string_view text;
    std::string_view after;
    // Neighbours need not be letters: the escape sequence before ends in the cased m, so the sigma
    // ends a word, while the ESC byte after is not cased.
    std::string_view lower;
  } cases[] = {
      {"alone", "", "Σ", "", "σ"},
      {"after a letter: ends a word", "\x1b[92m", "Σ", "", "ς"},
      {"after a digit", "1", "Σ", "", "σ"},
      {"before a letter: no word end", "Α", "Σ", "Β", "σ"},
      {"before something else", "Α", "Σ", "\x1b[0m", "ς"},
      {"apostrophes skipped", "x", "'Σ'", "'y", "'σ'"},
      {"the piece's own letters first", "", "ΑΣ", "Β", "ασ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    std::vector<uint32_t> sources;
    lower_with_sources(c.before, c.text, c.after, &out, &sources);
    EXPECT_EQ(c.lower, out);
    // The second check lowers the whole text and takes the slice after the lowered `before`,
    // showing the piece matches its place in the lowered concatenation.
    EXPECT_EQ(c.lower,
              to_lower_full(std::string(c.before) + std::string(c.text) +
                            std::string(c.after))
                  .substr(to_lower_full(c.before).size(), c.lower.size()));
  }
}

// The search's test: the keyword lower-cased once, then found in text that
// was lower-cased for it.
TEST(KeywordMatcher, OccursIgnoringCase) {
  const struct {
    const char* name;
    std::string_view keyword;
    std::string_view text;
    // Keyword and text are lowered separately, so each fixes its own sigma forms: ΟΔΟΣ as a
    // keyword ends in ς, which lowered ΟΔΟΣΑ does not contain.
    bool occurs;
  } cases[] = {
      {"empty in empty", "", "", true},
      {"empty in text", "", "abc", true},
      {"text in empty", "a", "", false},
      {"ignores case", "abc", "xABCx", true},
      {"upper-case keyword", "ABC", "xabcx", true},
      {"not there", "abd", "xABCx", false},
      {"dotted I lower-cases to i and a dot", "i", "İ", true},
      {"dotted I as keyword", "İ", "i\u0307stanbul", true},
      {"plain i is not dotted I", "İ", "istanbul", false},
      {"final sigma matches final sigma", "ς", "ΟΔΟΣ", true},
      {"final sigma is not sigma", "σ", "ΟΔΟΣ", false},
      {"sigma inside a word", "σ", "ΣΟΦΙΑ", true},
      {"keyword alone ends in final sigma", "ΟΔΟΣ", "οδος και", true},
      {"keyword's sigma is final, text's is not", "ΟΔΟΣ", "ΟΔΟΣΑ", false},
      {"full-width letters", "ａ", "Ａ", true},
      {"Kelvin sign matches k", "k", "\u212A", true},
      {"Japanese", "タワー", "東京タワー", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KeywordMatcher keyword(c.keyword);
    EXPECT_EQ(c.occurs, keyword.occurs_in(to_lower_full(c.text)));
  }
  const KeywordMatcher keyword("ｂ");
  // ａ is three UTF-8 bytes after the one-byte a, so the lowered ｂ starts at byte 4.
  EXPECT_EQ(4u, keyword.find_in(to_lower_full("aＡＢＢ")));
  EXPECT_EQ(std::string_view::npos, keyword.find_in(to_lower_full("a")));
}

}  // namespace
}  // namespace tabrin
