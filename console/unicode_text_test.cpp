/*
 * Checks the UTF-8 text helpers against tables of named cases, with one gtest per area: full
 * lower-casing, the source-index map, case-insensitive occurrence, number parsing, keyword
 * trimming and code-point counting. Each row's name goes to SCOPED_TRACE, so a failing expectation
 * reports which row failed while the loop goes on to the rest. Several tables mix valid text with
 * stray, truncated, overlong, surrogate and out-of-range bytes, checking that such bytes pass
 * through unchanged and count as one character each. Some tests fill the output parameters first,
 * to show that the functions append rather than replace.
 */
#include "console/unicode_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/hex_text.h"

namespace tabrin {
namespace {

// Rows cover mappings that grow (İ becomes two code points), mappings that change byte length in
// either direction, both sigma forms, and Japanese text that must come through unchanged apart
// from its full-width letters.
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

// The prefix already in out must survive both calls. The Σ after Α in the second call becomes
// final because Final_Sigma looks only at the text passed in, never at what out already holds.
TEST(UnicodeText, AppendLowerKeepsWhatIsThere) {
  std::string out = "KEEP ";
  append_lower_full("İX", &out);
  append_lower_full("ΑΣ", &out);
  EXPECT_EQ("KEEP i\u0307xας", out);
}

// Non-ASCII text at every offset around the eight-byte ASCII steps.
TEST(UnicodeText, LowerCasesAcrossAsciiBlocks) {
  // With 0 to 17 Q's before each non-ASCII piece, the İ, the É and the stray byte fall at every
  // offset within and just past the eight-byte word loop. This exercises the path where eight
  // lowered bytes are stored but only the ASCII ones are kept, and the rest are written over.
  for (size_t ascii_count = 0; ascii_count <= 17; ++ascii_count) {
    SCOPED_TRACE(ascii_count);
    const std::string upper(ascii_count, 'Q');
    const std::string lower(ascii_count, 'q');
    EXPECT_EQ(lower + "i\u0307" + lower + "é\xFF" + lower,
              to_lower_full(upper + "İ" + upper + "É\xFF" + upper));
  }
}

// char_count counts each stray byte as one character, so the same rows also check
// count_code_points.
TEST(UnicodeText, InvalidUtf8PassesThrough) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view lower;
    size_t char_count;
  } cases[] = {
      {"lone continuation byte", "A\x80Z", "a\x80z", 3},
      {"truncated sequence",
       "\xE3\x81"
       "A",
       "\xE3\x81"
       "a",
       3},
      {"truncated at the end", "A\xF0\x9F\x98", "a\xF0\x9F\x98", 4},
      {"overlong slash", "\xC0\xAF", "\xC0\xAF", 2},
      {"overlong three bytes", "\xE0\x80\xAF", "\xE0\x80\xAF", 3},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80", 3},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", 4},
      {"bytes never used", "\xFF\xFE", "\xFF\xFE", 2},
      {"invalid byte is not a cased letter", "\xFFΣ", "\xFFσ", 2},
      {"invalid byte ends the look-ahead",
       "ΑΣ\xFF"
       "Β",
       "ας\xFF"
       "β",
       4},
      {"continuation bytes before sigma", "Α\x80\x80Σ", "α\x80\x80σ", 4},
      {"valid letter behind stray bytes", "\xCE\x91\x80Σ", "α\x80σ", 3},
  };
  // In the sigma rows, a stray byte between a cased letter and Σ is neither cased nor
  // case-ignorable. It stops the look-behind, so that Σ becomes σ rather than ς.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex_of(c.lower), hex_of(to_lower_full(c.text)));
    EXPECT_EQ(c.char_count, count_code_points(c.text));
    std::string out;
    std::vector<size_t> source_index;
    lower_with_source_index(c.text, &out, &source_index);
    EXPECT_EQ(hex_of(c.lower), hex_of(out));
    // ASSERT ends this row before back() could be read on an empty vector. Every row here has at
    // least one character.
    ASSERT_FALSE(source_index.empty());
    // The last index must be char_count - 1, so lower_with_source_index splits characters exactly
    // where count_code_points does.
    EXPECT_EQ(c.char_count - 1, source_index.back());
  }
}

// Each expected list gives, for every output code point, the input character it came from. İ
// yields two entries with the same index. The four-byte 𠮷 still counts as one character, so the İ
// after it is index 1.
TEST(UnicodeText, SourceIndexMapsBackToCharacters) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view lower;
    std::vector<size_t> source_index;
  } cases[] = {
      {"dotted I in the middle", "aİb", "ai\u0307b", {0, 1, 1, 2}},
      {"two dotted I", "İİ", "i\u0307i\u0307", {0, 0, 1, 1}},
      {"dotted I after a four-byte character",
       "𠮷İx",
       "𠮷i\u0307x",
       {0, 1, 1, 2}},
      {"final sigma", "ΑΣ", "ας", {0, 1}},
      {"empty", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The vector and the string are filled beforehand to check that both are appended to and their
    // old contents kept.
    std::string out = "kept";
    std::vector<size_t> source_index = {99};
    lower_with_source_index(c.text, &out, &source_index);
    EXPECT_EQ("kept" + std::string(c.lower), out);
    std::vector<size_t> expected = {99};
    expected.insert(expected.end(), c.source_index.begin(),
                    c.source_index.end());
    EXPECT_EQ(expected, source_index);
  }
}

// Both sides are fully lower-cased before the search, so each sigma takes its form from its own
// text. ΟΔΟΣ alone ends in ς, but inside ΟΔΟΣΑ the Σ is followed by a letter and becomes σ, so it
// does not match.
TEST(UnicodeText, OccursIn) {
  const struct {
    const char* name;
    std::string_view needle;
    std::string_view haystack;
    bool occurs;
  } cases[] = {
      {"empty in empty", "", "", true},
      {"empty in text", "", "abc", true},
      {"text in empty", "a", "", false},
      {"ignores case", "abc", "xABCx", true},
      {"upper-case needle", "ABC", "xabcx", true},
      {"not there", "abd", "xABCx", false},
      {"dotted I lower-cases to i and a dot", "i", "İ", true},
      {"dotted I as needle", "İ", "i\u0307stanbul", true},
      {"plain i is not dotted I", "İ", "istanbul", false},
      {"final sigma matches final sigma", "ς", "ΟΔΟΣ", true},
      {"final sigma is not sigma", "σ", "ΟΔΟΣ", false},
      {"sigma inside a word", "σ", "ΣΟΦΙΑ", true},
      {"needle alone ends in final sigma", "ΟΔΟΣ", "οδος και", true},
      {"needle's sigma is final, text's is not", "ΟΔΟΣ", "ΟΔΟΣΑ", false},
      {"full-width letters", "ａ", "Ａ", true},
      {"Kelvin sign matches k", "k", "\u212A", true},
      {"Japanese", "タワー", "東京タワー", true},
      {"stray byte does not match inside a character", "\x81", "あ", false},
      {"stray byte matches itself", "\x81", "a\x81", true},
      {"stray byte after one inside a character", "\x82", "あ\x82", true},
  };
  // In the last stray-byte row, the first find lands inside あ and fails the boundary check. The
  // next find, one byte on, is the stray byte itself and counts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.occurs, occurs_in(c.needle, c.haystack));
  }
}

// The number rows cover White_Space trimming, one optional sign, digits from any Nd script,
// underscore placement and saturation. A hundred nines push the magnitude to 2^63 + 1, which
// clamps to INT64_MAX, or to INT64_MIN when negative. A hundred leading zeros leave the magnitude
// at zero, so the 7 after them is read exactly.
TEST(UnicodeText, ParsesNumberAnswers) {
  const std::string hundred_nines(100, '9');
  const std::string hundred_zeros_then_7 = std::string(100, '0') + "7";
  const struct {
    const char* name;
    std::string text;
    std::optional<int64_t> value;
  } cases[] = {
      {"plain", "3", 3},
      {"zero", "0", 0},
      {"minus zero", "-0", 0},
      {"spaces around", "  42 ", 42},
      {"tab and CR around", "\t5\r", 5},
      {"ideographic space around", "\u3000３\u3000", 3},
      {"no-break space after", "7\u00A0", 7},
      {"full-width", "１２", 12},
      {"plus sign", "+5", 5},
      {"minus sign", "-5", -5},
      {"leading zeros", "007", 7},
      {"a hundred zeros, then a digit", hundred_zeros_then_7, 7},
      {"mixed scripts", "1\u0663", 13},
      {"Arabic-Indic alone", "\u0663", 3},
      {"mathematical bold digits", "𝟏𝟐", 12},
      {"underscore between digits", "1_000", 1000},
      {"underscore between full-width digits", "１_２", 12},
      {"underscores between each digit", "1_2_3", 123},
      {"INT64_MAX", "9223372036854775807", INT64_MAX},
      {"INT64_MAX + 1 saturates", "9223372036854775808", INT64_MAX},
      {"INT64_MIN", "-9223372036854775808", INT64_MIN},
      {"INT64_MIN - 1 saturates", "-9223372036854775809", INT64_MIN},
      {"a hundred digits", hundred_nines, INT64_MAX},
      {"minus a hundred digits", "-" + hundred_nines, INT64_MIN},
      {"empty", "", std::nullopt},
      {"blank", "  \u3000", std::nullopt},
      {"sign alone", "-", std::nullopt},
      {"plus alone", "+", std::nullopt},
      {"two signs", "+-1", std::nullopt},
      {"space between sign and digits", "- 1", std::nullopt},
      {"space between digits", "1 2", std::nullopt},
      {"leading underscore", "_1", std::nullopt},
      {"trailing underscore", "1_", std::nullopt},
      {"double underscore", "1__0", std::nullopt},
      {"underscore after sign", "+_1", std::nullopt},
      {"full-width plus", "＋1", std::nullopt},
      {"letter", "1a", std::nullopt},
      {"superscript two is no decimal digit", "\u00B2", std::nullopt},
      {"Roman numeral", "\u216B", std::nullopt},
      {"zero-width space is not white space", "\u200B1", std::nullopt},
      {"decimal point", "1.0", std::nullopt},
      {"invalid UTF-8", "1\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, parse_number_answer(c.text));
  }
}

// U+001C..U+001F are stripped together with White_Space, while U+200B and U+FEFF are kept. Stray
// and truncated bytes are not white space, so trimming stops at them.
TEST(UnicodeText, TrimsKeywords) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"spaces", "  abc  ", "abc"},
      {"inner space kept", " a b ", "a b"},
      {"ideographic space", "\u3000検索\u3000", "検索"},
      {"separator controls",
       "\x1C\x1D"
       "abc\x1E\x1F",
       "abc"},
      {"line ends and tabs", "\t\r\nabc\r\n", "abc"},
      {"next line and line separator", "\u0085abc\u2028", "abc"},
      {"zero-width space kept", "\u200Babc\u200B", "\u200Babc\u200B"},
      {"byte order mark kept", "\uFEFFabc\uFEFF", "\uFEFFabc\uFEFF"},
      {"blank only", " \u3000\x1F\t", ""},
      {"empty", "", ""},
      {"invalid byte kept", " \xFF ", "\xFF"},
      {"truncated sequence kept", "\xE3\x80 ", "\xE3\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex_of(c.trimmed), hex_of(trim_keyword(c.text)));
  }
}

// One-, four- and three-byte characters and a stray byte make every offset step different.
// Positions at or past the end give text.size(), which the two trailing 10s check.
TEST(UnicodeText, CountsCodePointsAndFindsOffsets) {
  const std::string_view text = "a𠮷野\xFFx";  // 1 + 4 + 3 + 1 + 1 bytes
  EXPECT_EQ(5u, count_code_points(text));
  const size_t offsets[] = {0, 1, 5, 8, 9, 10, 10};
  for (size_t char_pos = 0; char_pos < std::size(offsets); ++char_pos) {
    SCOPED_TRACE(char_pos);
    EXPECT_EQ(offsets[char_pos], byte_offset_of(text, char_pos));
  }
  EXPECT_EQ(0u, count_code_points(""));
  // An empty text gives offset zero for any position, since the loop stops as soon as byte_pos
  // reaches the size.
  EXPECT_EQ(0u, byte_offset_of("", 3));
}

}  // namespace
}  // namespace tabrin
