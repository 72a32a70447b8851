// UTF-8, the encoding of all text inside tabrin, and UTF-16, the Windows
// system's: the one UTF-8 decoder, encoder and validator, and the one
// conversion between the two.
//
// Well-formed UTF-8 is what Unicode defines: no overlong forms, no
// surrogates (U+D800..U+DFFF), nothing above U+10FFFF, no sequence cut
// short. Code that meets other bytes never fails on them: the decoder takes
// each such byte on its own, as NOT_A_CHARACTER.
#ifndef TABRIN_TEXT_UTF8_H_
#define TABRIN_TEXT_UTF8_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabrin {

// What the decoder gives for a byte that starts no well-formed sequence. It
// is no code point, so it has no Unicode property.
inline constexpr char32_t NOT_A_CHARACTER = 0xFFFFFFFF;
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// What a first byte allows: the length of its sequence (0 for a byte that
// starts none) and the range of the second byte. The narrow ranges after
// E0, ED, F0 and F4 shut out overlong forms, surrogates and code points
// above U+10FFFF; C0, C1 and F5..FF could only start overlong or too large
// sequences.
struct Utf8Lead {
  uint8_t length = 0;
  uint8_t second_min = 0x80;
  uint8_t second_max = 0xBF;
};

constexpr std::array<Utf8Lead, 256> make_utf8_leads() {
  std::array<Utf8Lead, 256> leads{};
  for (int byte = 0; byte < 0x80; ++byte) {
    leads[byte].length = 1;
  }
  for (int byte = 0xC2; byte <= 0xDF; ++byte) {
    leads[byte].length = 2;
  }
  for (int byte = 0xE0; byte <= 0xEF; ++byte) {
    leads[byte].length = 3;
  }
  for (int byte = 0xF0; byte <= 0xF4; ++byte) {
    leads[byte].length = 4;
  }
  leads[0xE0].second_min = 0xA0;
  leads[0xED].second_max = 0x9F;
  leads[0xF0].second_min = 0x90;
  leads[0xF4].second_max = 0x8F;
  return leads;
}

inline constexpr std::array<Utf8Lead, 256> UTF8_LEADS = make_utf8_leads();

inline bool is_utf8_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

struct Utf8Char {
  char32_t code_point;  // NOT_A_CHARACTER for a byte of no character
  size_t byte_count;    // 1 to 4; 1 for NOT_A_CHARACTER
};

// Decodes the character that starts at byte_pos < text.size().
inline Utf8Char decode_utf8(std::string_view text, size_t byte_pos) {
  const auto* s =
      reinterpret_cast<const unsigned char*>(text.data()) + byte_pos;
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    return {b0, 1};
  }
  const Utf8Lead lead = UTF8_LEADS[b0];
  if (lead.length == 0 || text.size() - byte_pos < lead.length ||
      s[1] < lead.second_min || s[1] > lead.second_max) {
    return {NOT_A_CHARACTER, 1};
  }
  if (lead.length == 2) {
    return {(char32_t{b0} & 0x1F) << 6 | (s[1] & 0x3F), 2};
  }
  if (!is_utf8_continuation(s[2])) {
    return {NOT_A_CHARACTER, 1};
  }
  if (lead.length == 3) {
    return {(char32_t{b0} & 0x0F) << 12 | (char32_t{s[1]} & 0x3F) << 6 |
                (s[2] & 0x3F),
            3};
  }
  if (!is_utf8_continuation(s[3])) {
    return {NOT_A_CHARACTER, 1};
  }
  return {(char32_t{b0} & 0x07) << 18 | (char32_t{s[1]} & 0x3F) << 12 |
              (char32_t{s[2]} & 0x3F) << 6 | (s[3] & 0x3F),
          4};
}

// Decodes the character that ends at byte_pos > 0, where byte_pos is a
// character boundary of the walk decode_utf8 makes from the start of
// `text`.
Utf8Char decode_utf8_before(std::string_view text, size_t byte_pos);

// For a byte_pos where the decoder finds NOT_A_CHARACTER: the bytes that one
// U+FFFD stands for, as Unicode recommends ("maximal subpart"): the first
// byte and the continuation bytes that fit it so far, at least one.
size_t ill_formed_length(std::string_view text, size_t byte_pos);

// Where `bytes` ends in the start of a well-formed sequence that more bytes
// could complete: the position of its first byte. bytes.size() when it ends
// in a whole character or in a byte of none.
size_t cut_sequence_start(std::string_view bytes);

// Writes the code point `c` (at most U+10FFFF, no surrogate) as UTF-8 at
// `out`, which has room for four bytes, and returns the number of bytes.
inline size_t encode_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | c >> 18);
  out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

inline void append_utf8(char32_t c, std::string* out) {
  char bytes[4];
  out->append(bytes, encode_utf8(c, bytes));
}

// The number of bytes at the start of `bytes` that are well-formed UTF-8:
// bytes.size() when all of them are, else the position of the first byte
// of the first sequence that is not (a sequence cut short by the end is
// not). A byte-order mark is ordinary text.
size_t valid_utf8_length(std::string_view bytes);

// `text` with each byte that belongs to no well-formed sequence replaced by
// U+FFFD, one for each byte.
std::string replace_invalid_utf8(std::string text);

// Checks UTF-8 that comes piece by piece, as a file is read, and keeps it:
// the text is the bytes themselves. A character may be cut between two
// pieces.
class Utf8Checker {
 public:
  // Appends `piece` to *text. Returns false when a byte of the input so far
  // is not part of well-formed UTF-8, with the position of the first one,
  // counted from the start of the first piece, in *bad_byte_pos; nothing
  // more may be fed then.
  bool feed(std::string_view piece, std::string* text, size_t* bad_byte_pos);
  // Returns false, with *bad_byte_pos, when the input ended inside a
  // character.
  bool finish(size_t* bad_byte_pos) const;

 private:
  size_t consumed_ = 0;  // bytes fed before the current piece
  std::string cut_;      // the start of a character that the last piece cut
  size_t cut_pos_ = 0;   // where it starts in the input
};

// The halves of a UTF-16 surrogate pair: high first, then low.
inline bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool is_low_surrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Code points of UTF-16 that may come in pieces: a surrogate pair split
// between two pieces is still one character, and a surrogate that is not
// half of a pair is U+FFFD.
class Utf16Decoder {
 public:
  template <typename Visit>
  void feed(std::u16string_view units, Visit visit) {
    for (const char16_t unit : units) {
      if (high_ != 0) {
        const char32_t high = high_;
        high_ = 0;
        if (is_low_surrogate(unit)) {
          visit(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
          continue;
        }
        visit(REPLACEMENT_CHARACTER);
      }
      if (is_high_surrogate(unit)) {
        high_ = unit;
      } else if (is_low_surrogate(unit)) {
        visit(REPLACEMENT_CHARACTER);
      } else {
        visit(unit);
      }
    }
  }

  // The end of the text: a first half still waiting is U+FFFD.
  template <typename Visit>
  void finish(Visit visit) {
    if (high_ != 0) {
      high_ = 0;
      visit(REPLACEMENT_CHARACTER);
    }
  }

 private:
  char16_t high_ = 0;  // the first half of a pair, until the next unit
};

// Appends UTF-16 text as UTF-8.
void append_utf16_as_utf8(std::u16string_view units, std::string* out);

// Appends UTF-8 text as UTF-16; each ill-formed piece becomes one U+FFFD
// (see ill_formed_length).
void append_utf8_as_utf16(std::string_view text, std::u16string* out);

// The same into `units`, room for `capacity` (at least 2) units, without
// allocating: converts the start of `text` that fits and returns the
// number of units; *used is the number of bytes they hold, so that the
// rest can follow in the next call.
size_t utf8_to_utf16(std::string_view text, char16_t* units, size_t capacity,
                     size_t* used);

}  // namespace tabrin

#endif  // TABRIN_TEXT_UTF8_H_
