/*
 * Tests the two Shift_JIS decoders, the strict one from ShiftJisDecoder::shift_jis and the code
 * page 932 one from ShiftJisDecoder::cp932, mostly through a helper that runs one feed and one
 * finish over a whole input. Table cases pair bytes with either the expected UTF-8 or the offset
 * of the first bad byte, and expect_decodes checks them against one decoder. Other tests count the
 * two-byte codes the strict decoder accepts, decode mixed text appended to existing output, and
 * split one input at every byte to show that a code cut between two feed calls decodes as if fed
 * whole.
 */
#include "text/shift_jis.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/shift_jis_codes.h"

namespace tabrin {
namespace {

using MakeDecoder = ShiftJisDecoder (*)();

// Decodes `bytes` as one piece after what *out holds. Returns the position
// of the first byte that cannot be decoded, or nullopt.
std::optional<size_t> decode(MakeDecoder make_decoder, std::string_view bytes,
                             std::string* out) {
  // A fresh decoder per call, so no pending lead byte or other state carries over from an earlier
  // case.
  ShiftJisDecoder decoder = make_decoder();
  size_t bad_byte_pos = 0;
  // finish runs only when feed succeeded; it is the call that reports a lead byte left without its
  // trail at the end of the input.
  if (decoder.feed(bytes, out, &bad_byte_pos) &&
      decoder.finish(&bad_byte_pos)) {
    return std::nullopt;
  }
  // Holds whatever position the failing call wrote, counted from the start of `bytes`.
  return bad_byte_pos;
}

// A decoding case: the bytes, and either the UTF-8 text or the offset of
// the first byte that fails.
struct DecodeCase {
  const char* name;
  std::string_view bytes;
  std::string text;
  // nullopt means the bytes must decode fully and `text` is compared; a value means decoding must
  // fail at that offset and `text` is not looked at, which is why failing cases leave it empty.
  std::optional<size_t> failure;
};

void expect_decodes(MakeDecoder make_decoder, const DecodeCase& c) {
  SCOPED_TRACE(c.name);
  std::string out;
  // Comparing the optionals checks both the outcome and, on failure, the exact byte offset.
  EXPECT_EQ(c.failure, decode(make_decoder, c.bytes, &out));
  if (!c.failure) {
    EXPECT_EQ(c.text, out);
  }
}

// The strict decoder keeps 0x5C and 0x7E as ASCII, and the six codes from 0x8160 to 0x81CA listed
// here decode differently from the same codes in DecodeCp932.DecodesWindowsCodes.
TEST(DecodeShiftJis, DecodesSingleBytesAndJisX0208) {
  const DecodeCase cases[] = {
      {"0x5C is the backslash and 0x7E the tilde", "C:\\a~b", "C:\\a~b", {}},
      {"control bytes and DEL", "\t\r\n\x7F", "\t\r\n\x7F", {}},
      {"half-width katakana ends", "\xA1\xDF", "\xEF\xBD\xA1\xEF\xBE\x9F", {}},
      {"half-width ka ta", "\xB6\xC0", "\xEF\xBD\xB6\xEF\xBE\x80", {}},
      {"0x815F fullwidth reverse solidus", "\x81\x5F", "\xEF\xBC\xBC", {}},
      {"0x8160 wave dash U+301C", "\x81\x60", "\xE3\x80\x9C", {}},
      {"0x8161 U+2016", "\x81\x61", "\xE2\x80\x96", {}},
      {"0x817C minus sign U+2212", "\x81\x7C", "\xE2\x88\x92", {}},
      {"0x8191 cent sign U+00A2", "\x81\x91", "\xC2\xA2", {}},
      {"0x8192 pound sign U+00A3", "\x81\x92", "\xC2\xA3", {}},
      {"0x81CA not sign U+00AC", "\x81\xCA", "\xC2\xAC", {}},
      {"first code, ideographic space", "\x81\x40", "\xE3\x80\x80", {}},
      {"first kanji of level 1", "\x88\x9F", "\xE4\xBA\x9C", {}},
      {"last code of the table", "\xEA\xA4", "\xE7\x86\x99", {}},
      {"hiragana a with trail 0x9F", "\x82\x9F", "\xE3\x81\x81", {}},
      {"the bytes C2 B1 are two katakana",
       "\xC2\xB1",
       "\xEF\xBE\x82\xEF\xBD\xB1",
       {}},
  };
  for (const auto& c : cases) {
    expect_decodes(ShiftJisDecoder::shift_jis, c);
  }
}

// Offsets point at the lead byte of a bad two-byte code, not at its trail. In "lead byte at the
// end" the string_view of length 5 drops the last byte, leaving a lone lead at offset 4 that only
// finish rejects.
TEST(DecodeShiftJis, RejectsCodesOutsideJisX0208) {
  const DecodeCase cases[] = {
      {"single byte 0x80", "ab\x80", "", 2},
      {"single byte 0xA0", "\xA0", "", 0},
      {"single byte 0xFD", "\xFD", "", 0},
      {"single byte 0xFE", "\xFE", "", 0},
      {"single byte 0xFF", "\x82\xA0\xFF", "", 2},
      {"NEC row 13, circled one", "\x87\x40", "", 0},
      {"NEC-selected IBM 0xED", "x\xED\x40", "", 1},
      {"NEC-selected IBM 0xEE, taka", "\xEE\xE0", "", 0},
      {"IBM extension 0xFA", "\xFA\x40", "", 0},
      {"IBM extension 0xFC, taka", "\xFB\xFC", "", 0},
      {"user-defined 0xF040", "\xF0\x40", "", 0},
      {"user-defined 0xF9FC", "\xF9\xFC", "", 0},
      {"lead 0xEB beyond row 84", "\xEB\x40", "", 0},
      {"unassigned in row 2", "\x81\xAD", "", 0},
      {"unassigned after the last code", "\xEA\xA5", "", 0},
      {"unassigned row 9", "\x85\x40", "", 0},
      {"lead byte at the end", std::string_view("ab\x88\x9F\x88\x9F", 5), "",
       4},
      {"trail byte below 0x40", "\x88\x20", "", 0},
      {"trail byte 0x7F", "\x88\x7F", "", 0},
      {"trail byte 0xFD", "\x88\xFD", "", 0},
      {"after a long ASCII run", "0123456789abcdef0123\x80", "", 20},
  };
  for (const auto& c : cases) {
    expect_decodes(ShiftJisDecoder::shift_jis, c);
  }
}

TEST(DecodeShiftJis, HasExactlyTheCodesOfJisX0208) {
  int valid_codes = 0;
  for_each_double_byte_code([&](int, std::string_view code) {
    std::string out;
    // The optional is empty, so !decode is true, exactly when the code decoded.
    if (!decode(ShiftJisDecoder::shift_jis, code, &out)) {
      ++valid_codes;
    }
  });
  // Any extra or missing entry in the strict table changes this count.
  EXPECT_EQ(6879, valid_codes);
}

TEST(DecodeShiftJis, DecodesMixedTextAfterWhatOutHolds) {
  // 名前,ﾌﾘｶﾞﾅ,メモ / 山田 太郎,ﾔﾏﾀﾞ ﾀﾛｳ,"C:\data~2"
  const std::string_view bytes =
      "\x96\xBC\x91O,\xCC\xD8\xB6\xDE\xC5,\x83\x81\x83\x82\r\n"
      "\x8ER\x93"
      "c \x91\xBE\x98Y,\xD4\xCF\xC0\xDE \xC0\xDB\xB3,\"C:\\data~2\"\r\n";
  // Starting from a non-empty string shows that decode appends rather than replaces.
  std::string out = "kept:";
  EXPECT_EQ(std::nullopt, decode(ShiftJisDecoder::shift_jis, bytes, &out));
  EXPECT_EQ("kept:名前,ﾌﾘｶﾞﾅ,メモ\r\n山田 太郎,ﾔﾏﾀﾞ ﾀﾛｳ,\"C:\\data~2\"\r\n",
            out);
}

TEST(ShiftJisDecoder, PiecesCutAnywhereDecodeAsTheWhole) {
  // Kanji, half-width katakana, ASCII, then a code code page 932 lacks.
  const std::string bytes =
      "\x8A\xBF,\xB1\x8E\x9A"
      "a\x81\x60\x87\x40";
  std::string whole;
  const std::optional<size_t> whole_bad =
      decode(ShiftJisDecoder::shift_jis, bytes, &whole);
  // Kanji at 0-1, comma at 2, half-width katakana at 3, kanji at 4-5, a at 6 and 0x8160 at 7-8, so
  // the code at 9 is the first the strict decoder refuses.
  ASSERT_EQ(std::optional<size_t>(9), whole_bad);
  // Cuts run from 0 to the full size, so an empty first or second piece is included, as are cuts
  // between a lead and its trail, which the decoder must carry into the next feed.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    ShiftJisDecoder decoder = ShiftJisDecoder::shift_jis();
    std::string text;
    size_t bad_byte_pos = 0;
    const std::string_view view(bytes);
    // If the first piece already holds the refused code, && skips the second feed; either way
    // bad_byte_pos is counted from the start of the whole stream, not of the piece.
    const bool fed = decoder.feed(view.substr(0, cut), &text, &bad_byte_pos) &&
                     decoder.feed(view.substr(cut), &text, &bad_byte_pos);
    EXPECT_FALSE(fed);
    EXPECT_EQ(9u, bad_byte_pos);
    // Only the prefix up to the last good character is checked.
    EXPECT_TRUE(text.starts_with("漢,ｱ字a\u301C")) << text;
  }
  // A lead byte at the very end is reported by finish().
  ShiftJisDecoder decoder = ShiftJisDecoder::shift_jis();
  std::string text;
  size_t bad_byte_pos = 0;
  // feed succeeds while the lead byte waits for a trail byte.
  EXPECT_TRUE(decoder.feed("a\x8A", &text, &bad_byte_pos));
  EXPECT_FALSE(decoder.finish(&bad_byte_pos));
  EXPECT_EQ(1u, bad_byte_pos);
}

// The user-defined cases follow the area's layout: trail bytes run 0x40..0xFC without 0x7F, 188
// per lead, so 0xF140 lands 188 code points after 0xF040, and the ten leads 0xF0..0xF9 give 1880
// codes, the last one 1879 after the first.
TEST(DecodeCp932, DecodesWindowsCodes) {
  const DecodeCase cases[] = {
      {"0x5C is still the backslash", "\\~", "\\~", {}},
      {"half-width katakana", "\xB1\xDF", "\xEF\xBD\xB1\xEF\xBE\x9F", {}},
      {"0x815F fullwidth reverse solidus", "\x81\x5F", "\xEF\xBC\xBC", {}},
      {"0x8160 fullwidth tilde U+FF5E", "\x81\x60", "\xEF\xBD\x9E", {}},
      {"0x8161 parallel to U+2225", "\x81\x61", "\xE2\x88\xA5", {}},
      {"0x817C fullwidth hyphen-minus U+FF0D", "\x81\x7C", "\xEF\xBC\x8D", {}},
      {"0x8191 fullwidth cent U+FFE0", "\x81\x91", "\xEF\xBF\xA0", {}},
      {"0x8192 fullwidth pound U+FFE1", "\x81\x92", "\xEF\xBF\xA1", {}},
      {"0x81CA fullwidth not U+FFE2", "\x81\xCA", "\xEF\xBF\xA2", {}},
      {"NEC row 13 circled one", "\x87\x40", "①", {}},
      {"NEC row 13 parenthesized kabu", "\x87\x8A", "㈱", {}},
      {"NEC-selected IBM taka", "\xEE\xE0", "髙", {}},
      {"IBM extension taka", "\xFB\xFC", "髙", {}},
      {"user-defined area start", "\xF0\x40", "\xEE\x80\x80", {}},
      {"user-defined second code", "\xF0\x41", "\xEE\x80\x81", {}},
      {"user-defined next lead is 188 on", "\xF1\x40", "\xEE\x82\xBC", {}},
      {"user-defined area end U+E757", "\xF9\xFC", "\xEE\x9D\x97", {}},
      {"strict text reads the same", "\x88\x9F\xB1", "亜ｱ", {}},
  };
  for (const auto& c : cases) {
    expect_decodes(ShiftJisDecoder::cp932, c);
  }
}

// In the first case the opening two bytes are a valid code page 932 code, so the failure is at 2;
// 0xFC4C lies past the last assigned IBM code.
TEST(DecodeCp932, StillRejectsBytesWithoutCharacter) {
  const DecodeCase cases[] = {
      {"single byte 0x80", "\x87\x40\x80", "", 2},
      {"single byte 0xA0", "\xA0", "", 0},
      {"single byte 0xFD", "\xFD", "", 0},
      {"single byte 0xFE", "\xFE", "", 0},
      {"single byte 0xFF", "abc\xFF", "", 3},
      {"unassigned row 9", "\x85\x40", "", 0},
      {"lead 0xEB unassigned", "\xEB\x40", "", 0},
      {"after the last IBM code", "\xFC\x4C", "", 0},
      {"lead byte at the end", std::string_view("\xFA\x40\xFA\x40", 3), "", 2},
      {"bad trail byte", "\xF0\x3F", "", 0},
  };
  for (const auto& c : cases) {
    expect_decodes(ShiftJisDecoder::cp932, c);
  }
}

}  // namespace
}  // namespace tabrin
