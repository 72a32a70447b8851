/*
 * Tests the UTF-8 and UTF-16 routines against tables of byte sequences. It covers decoding,
 * encoding and validating single sequences, the position of the first bad byte in longer text,
 * byte-by-byte replacement, the piecewise checker, detection of a sequence cut at the end, and
 * conversion both ways between UTF-8 and UTF-16. Each row runs under SCOPED_TRACE with its name or
 * its hex bytes, so a failure names its case. The checker's expected results come from
 * valid_utf8_length itself, so the two are held to agree with each other rather than to fixed
 * positions.
 */
#include "text/utf8.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/hex_text.h"

namespace tabrin {
namespace {

// One sequence each: what the decoder makes of it, whether the encoder
// gives it back, and whether the validator accepts it, alone and inside
// other text. The rejections are those a load must make.
TEST(Utf8, DecodesEncodesAndValidatesEachSequence) {
  // Rows marked NOT_A_CHARACTER are those the decoder must reject at their first byte; every other
  // row must also come back unchanged through the encoder.
  const struct {
    const char* name;
    std::string_view bytes;
    char32_t code_point;  // NOT_A_CHARACTER: rejected at its first byte
  } cases[] = {
      {"ASCII", "A", U'A'},
      {"NUL", std::string_view("\0", 1), 0},
      {"DEL", "\x7F", 0x7F},
      {"2-byte lowest U+0080", "\xC2\x80", 0x80},
      {"2-byte highest U+07FF", "\xDF\xBF", 0x7FF},
      {"3-byte lowest U+0800", "\xE0\xA0\x80", 0x800},
      {"kanji", "\xE6\x9D\xB1", 0x6771},
      {"before the surrogates U+D7FF", "\xED\x9F\xBF", 0xD7FF},
      {"after the surrogates U+E000", "\xEE\x80\x80", 0xE000},
      {"byte-order mark U+FEFF", "\xEF\xBB\xBF", 0xFEFF},
      {"3-byte highest U+FFFF", "\xEF\xBF\xBF", 0xFFFF},
      {"4-byte lowest U+10000", "\xF0\x90\x80\x80", 0x10000},
      {"U+20BB7", "\xF0\xA0\xAE\xB7", 0x20BB7},
      {"highest U+10FFFF", "\xF4\x8F\xBF\xBF", 0x10FFFF},
      {"overlong 2-byte slash", "\xC0\xAF", NOT_A_CHARACTER},
      {"overlong 2-byte U+007F", "\xC1\xBF", NOT_A_CHARACTER},
      {"overlong 3-byte slash", "\xE0\x80\xAF", NOT_A_CHARACTER},
      {"overlong 3-byte U+07FF", "\xE0\x9F\xBF", NOT_A_CHARACTER},
      {"overlong 4-byte slash", "\xF0\x80\x80\xAF", NOT_A_CHARACTER},
      {"overlong 4-byte U+FFFF", "\xF0\x8F\xBF\xBF", NOT_A_CHARACTER},
      {"high surrogate U+D800", "\xED\xA0\x80", NOT_A_CHARACTER},
      {"low surrogate U+DFFF", "\xED\xBF\xBF", NOT_A_CHARACTER},
      {"U+110000", "\xF4\x90\x80\x80", NOT_A_CHARACTER},
      {"largest 4-byte form", "\xF7\xBF\xBF\xBF", NOT_A_CHARACTER},
      {"lead F5", "\xF5\x80\x80\x80", NOT_A_CHARACTER},
      {"byte FE", "\xFE", NOT_A_CHARACTER},
      {"byte FF", "\xFF", NOT_A_CHARACTER},
      {"stray continuation 80", "\x80", NOT_A_CHARACTER},
      {"stray continuation BF", "\xBF", NOT_A_CHARACTER},
      {"2-byte cut short", "\xC3", NOT_A_CHARACTER},
      {"3-byte cut short", "\xE3\x81", NOT_A_CHARACTER},
      {"4-byte cut short", "\xF0\x9F\x98", NOT_A_CHARACTER},
      {"second byte not a continuation",
       "\xE3"
       "A\x82",
       NOT_A_CHARACTER},
      {"third byte not a continuation",
       "\xE3\x81"
       "A",
       NOT_A_CHARACTER},
      {"fourth byte not a continuation",
       "\xF0\x9F\x98"
       "A",
       NOT_A_CHARACTER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wrapping the bytes in "ab" and "z" lets the test check that the validator stops at position
    // 2 for a rejected sequence and reads past an accepted one. It also gives decode_utf8_before a
    // character boundary after ASCII to walk back from.
    const std::string in_text = "ab" + std::string(c.bytes) + "z";
    const Utf8Char decoded = decode_utf8(c.bytes, 0);
    EXPECT_EQ(c.code_point, decoded.code_point);
    if (c.code_point == NOT_A_CHARACTER) {
      // A rejected sequence always counts as one byte, so a caller can step past it and try again
      // at the next byte.
      EXPECT_EQ(1u, decoded.byte_count);
      EXPECT_EQ(0u, valid_utf8_length(c.bytes));
      EXPECT_EQ(2u, valid_utf8_length(in_text));

      continue;
    }
    EXPECT_EQ(c.bytes.size(), decoded.byte_count);
    // encode_utf8 writes at most four bytes; comparing hex strings shows which bytes differ on
    // failure.
    char encoded[4];
    EXPECT_EQ(
        hex_of(c.bytes),
        hex_of(std::string_view(encoded, encode_utf8(c.code_point, encoded))));
    EXPECT_EQ(in_text.size(), valid_utf8_length(in_text));
    // 2 + size is the end of the character, after the two ASCII bytes; walking back from there
    // must give the same code point.
    EXPECT_EQ(c.code_point,
              decode_utf8_before(in_text, 2 + c.bytes.size()).code_point);
  }
}

// The validator's fast paths: ASCII sixteen and eight bytes at a time,
// then runs of multi-byte characters.
TEST(Utf8, ValidatorFindsTheFirstBadByteInLongerText) {
  const struct {
    const char* name;
    std::string_view bytes;
    size_t valid_length;
  } cases[] = {
      {"empty", "", 0},
      {"ASCII longer than a block", "name,reading,address,notes\r\n0123456789",
       38},
      {"Japanese and ASCII mixed",
       "\xE5\xB1\xB1\xE7\x94\xB0,\xEF\xBE\x94,0123456789abcdef0123\xE3\x81\x82",
       34},
      {"after 16 ASCII bytes", "0123456789abcdef\x80", 16},
      {"inside the second ASCII block", "0123456789abcdef01234\xC0\x80xyz", 21},
      {"after a run of kanji", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xFF", 9},
      {"continuation after a whole sequence", "\xE3\x81\x82\xBF", 3},
      {"a sequence cut by the end", "\xE3\x81\x82\xE3\x81", 3},
  };
  // The last row shows that a sequence cut by the end of the text counts as ill-formed here, while
  // Utf8Checker waits for the next piece before judging it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.valid_length, valid_utf8_length(c.bytes));
  }
}

TEST(Utf8, InvalidBytesAreReplacedOneByOne) {
  // Each bad byte becomes its own U+FFFD, so the cut E3 81 gives two of them. The literal is split
  // so that the "b" is not read as part of the \xFF hexadecimal escape.
  EXPECT_EQ("a\uFFFDb\uFFFD\uFFFD", replace_invalid_utf8("a\xFF"
                                                         "b\xE3\x81"));
  // Well-formed text comes back unchanged.
  EXPECT_EQ("東京", replace_invalid_utf8("東京"));
}

// Every cut of the input into two pieces, and pieces of one to five
// bytes, give what the validator gives for the whole.
TEST(Utf8Checker, PiecesCutAnywhereCheckAsTheWhole) {
  const std::string_view inputs[] = {
      "\xC2\xB1,\xE6\xBC\xA2\r\n\xF0\xA0\xAE\xB7x",  // valid
      "\xE6\xBC\xA2,\xE5\xAD",                       // cut by the end
      "ab\x80"
      "cd",                        // stray continuation
      "\xE6\xBC\xA2\xC0\x80",      // overlong
      "\xF0\x9F\x98\xE3\x81\x82",  // a 4-byte start, then a new character
  };
  for (const std::string_view input : inputs) {
    SCOPED_TRACE(hex_of(input));
    const size_t valid_length = valid_utf8_length(input);
    // Through the && chain, feeding stops after the first false, since the checker allows nothing
    // more after that; finish runs only when every piece passed.
    const auto check = [&](const std::vector<std::string_view>& pieces) {
      Utf8Checker checker;
      std::string text;
      size_t bad_byte_pos = 0;
      bool ok = true;
      for (const std::string_view piece : pieces) {
        ok = ok && checker.feed(piece, &text, &bad_byte_pos);
      }
      ok = ok && checker.finish(&bad_byte_pos);
      // Whole-text validity decides the expected outcome, and on failure the checker must report
      // the same first bad byte as the validator.
      EXPECT_EQ(valid_length == input.size(), ok);
      if (ok) {
        EXPECT_EQ(input, text);
      } else {
        EXPECT_EQ(valid_length, bad_byte_pos);
      }
    };
    // Cuts run from 0 to size, so one of the two pieces may be empty.
    for (size_t cut = 0; cut <= input.size(); ++cut) {
      SCOPED_TRACE(cut);
      check({input.substr(0, cut), input.substr(cut)});
    }
    for (size_t piece_bytes = 1; piece_bytes <= 5; ++piece_bytes) {
      SCOPED_TRACE(piece_bytes);
      std::vector<std::string_view> pieces;
      // The last piece may be shorter than piece_bytes.
      for (size_t at = 0; at < input.size(); at += piece_bytes) {
        pieces.push_back(input.substr(at, piece_bytes));
      }
      check(pieces);
    }
  }
}

// A trailing start that no further byte could make valid, such as E0 80 (E0 needs A0..BF next),
// counts as ended, so the expected result is the size.
TEST(Utf8, CutSequenceStartFindsACharacterThatMayGoOn) {
  const struct {
    const char* name;
    std::string_view bytes;
    size_t start;
  } cases[] = {
      {"whole characters", "a\xE6\x9D\xB1", 4},
      {"empty", "", 0},
      {"first byte of three", "a\xE6", 1},
      {"two bytes of four", "a\xF0\x9F", 1},
      {"three bytes of four", "\xF0\x9F\x98", 0},
      {"a start that cannot go on", "a\xE0\x80", 3},
      {"a byte of no character", "a\xFF", 2},
      {"stray continuation bytes", "\x80\x80\x80", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.start, cut_sequence_start(c.bytes));
  }
}

// Each output starts as "kept:" to check that text is appended, not written over. In "two highs,
// then a low", the first high surrogate becomes U+FFFD when the second one arrives.
TEST(Utf16, BecomesUtf8) {
  const struct {
    const char* name;
    std::u16string units;
    std::string utf8;
  } cases[] = {
      {"ASCII", u"abc", "abc"},
      {"two and three bytes", u"\u00E9\u6771\u4EAC", "é東京"},
      {"surrogate pair", u"\xD842\xDFB7", "𠮷"},
      {"pair between others", u"a\xD842\xDFB7z", "a𠮷z"},
      {"lone high surrogate", u"a\xD842z", "a\uFFFDz"},
      {"lone low surrogate", u"a\xDFB7z", "a\uFFFDz"},
      {"high surrogate at the end", u"a\xD842", "a\uFFFD"},
      {"two highs, then a low", u"\xD842\xD842\xDFB7", "\uFFFD𠮷"},
      {"last code point", u"\xDBFF\xDFFF", "\U0010FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "kept:";
    append_utf16_as_utf8(c.units, &out);
    EXPECT_EQ("kept:" + c.utf8, out);
  }
}

// Each maximal subpart gives one U+FFFD. C0 starts nothing, so C0 AF gives two; A0 does not fit
// after ED, so ED A0 80 gives three; 9F and 98 both fit after F0, so the cut F0 9F 98 gives one.
TEST(Utf16, FromUtf8WithOneReplacementForEachBrokenPiece) {
  const struct {
    const char* name;
    std::string_view utf8;
    std::u16string units;
  } cases[] = {
      {"Japanese", "山田", u"\u5C71\u7530"},
      {"four bytes become a pair", "𠮷", u"\xD842\xDFB7"},
      {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"broken sequence, then ASCII",
       "\xE5\xB1"
       "z",
       u"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"cut at the end", "a\xF0\x9F\x98", u"a\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string out = u"kept:";
    append_utf8_as_utf16(c.utf8, &out);
    EXPECT_EQ(u"kept:" + c.units, out);
  }
}

}  // namespace
}  // namespace tabrin
