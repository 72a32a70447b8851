#include "console/unicode_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "console/unicode_tables.h"

namespace tabrin {

namespace {

namespace tables = unicode_tables;

constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t SMALL_SIGMA = 0x03C3;
constexpr char32_t SMALL_FINAL_SIGMA = 0x03C2;

// Stands for a byte that does not start a valid UTF-8 sequence. It is no
// code point, so it has no property and no lower case: the byte is copied
// through as it is and counts as one character.
constexpr char32_t NOT_A_CHARACTER = 0xFFFFFFFF;

struct Decoded {
  char32_t c;
  size_t length;  // in bytes, at least 1
};

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Decodes the character that starts at byte_pos < text.size(). Accepts
// exactly the well-formed sequences: no overlong forms, no surrogates,
// nothing above U+10FFFF. Anything else is one NOT_A_CHARACTER byte.
Decoded decode_at(std::string_view text, size_t byte_pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t left = text.size() - byte_pos;
  s += byte_pos;
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    return {b0, 1};
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left >= 2 && is_continuation(s[1])) {
      return {(char32_t{b0} & 0x1F) << 6 | (s[1] & 0x3F), 2};
    }
    return {NOT_A_CHARACTER, 1};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The second byte's range rules out overlong forms (after E0) and
    // surrogates (after ED).
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    if (left >= 3 && s[1] >= low && s[1] <= high && is_continuation(s[2])) {
      return {(char32_t{b0} & 0x0F) << 12 | (char32_t{s[1]} & 0x3F) << 6 |
                  (s[2] & 0x3F),
              3};
    }
    return {NOT_A_CHARACTER, 1};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // Overlong forms after F0, beyond U+10FFFF after F4.
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
    if (left >= 4 && s[1] >= low && s[1] <= high && is_continuation(s[2]) &&
        is_continuation(s[3])) {
      return {(char32_t{b0} & 0x07) << 18 | (char32_t{s[1]} & 0x3F) << 12 |
                  (char32_t{s[2]} & 0x3F) << 6 | (s[3] & 0x3F),
              4};
    }
  }
  return {NOT_A_CHARACTER, 1};
}

// Decodes the character that ends at byte_pos > 0, where byte_pos is a
// character boundary as decode_at walks the text. Every byte that is not a
// continuation byte starts a character in that walk, so the character is
// either a valid sequence from the nearest such byte up to byte_pos, or
// else the single byte before byte_pos.
Decoded decode_before(std::string_view text, size_t byte_pos) {
  const size_t lowest = byte_pos >= 4 ? byte_pos - 4 : 0;
  size_t start = byte_pos - 1;
  while (start > lowest &&
         is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  const Decoded d = decode_at(text, start);
  if (d.c != NOT_A_CHARACTER && start + d.length == byte_pos) {
    return d;
  }
  return {NOT_A_CHARACTER, 1};
}

// True when byte_pos does not fall inside a valid multi-byte sequence.
bool is_char_boundary(std::string_view text, size_t byte_pos) {
  if (byte_pos == 0 || byte_pos >= text.size() ||
      !is_continuation(static_cast<unsigned char>(text[byte_pos]))) {
    return true;
  }
  const size_t lowest = byte_pos >= 3 ? byte_pos - 3 : 0;
  size_t start = byte_pos - 1;
  while (start > lowest &&
         is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  const Decoded d = decode_at(text, start);
  return d.c == NOT_A_CHARACTER || start + d.length <= byte_pos;
}

size_t encode_utf8(char32_t c, char* out) {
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

template <size_t N>
bool in_ranges(const tables::Range (&ranges)[N], char32_t c) {
  const auto* after = std::upper_bound(
      std::begin(ranges), std::end(ranges), c,
      [](char32_t value, const tables::Range& r) { return value < r.first; });
  return after != std::begin(ranges) && c <= std::prev(after)->last;
}

bool is_cased(char32_t c) {
  return in_ranges(tables::CASED, c);
}

bool is_case_ignorable(char32_t c) {
  return in_ranges(tables::CASE_IGNORABLE, c);
}

// The lower-case table entry of c (see console/unicode_tables.h).
int32_t lower_entry(char32_t c) {
  if (c >= tables::LOWER_LIMIT) {
    return 0;
  }
  return tables::LOWER_BLOCKS[tables::LOWER_INDEX[c >> tables::LOWER_SHIFT]]
                             [c & (tables::LOWER_BLOCK_SIZE - 1)];
}

// Final_Sigma for the capital sigma at [sigma_begin, sigma_end): a cased
// letter then zero or more case-ignorable characters before it, and not
// zero or more case-ignorable characters then a cased letter after it.
bool is_final_sigma(std::string_view text, size_t sigma_begin,
                    size_t sigma_end) {
  // Case-ignorable characters are skipped first, also those that are cased
  // too (such as U+02B0), as ICU and Python do.
  bool is_cased_before = false;
  for (size_t pos = sigma_begin; pos > 0;) {
    const Decoded d = decode_before(text, pos);
    pos -= d.length;
    if (!is_case_ignorable(d.c)) {
      is_cased_before = is_cased(d.c);
      break;
    }
  }
  if (!is_cased_before) {
    return false;
  }
  for (size_t pos = sigma_end; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    pos += d.length;
    if (!is_case_ignorable(d.c)) {
      return !is_cased(d.c);
    }
  }
  return true;
}

// The lower case of the valid character c at [begin, end) of text, given
// its nonzero table entry. Writes one to three code points to form and
// returns how many.
size_t lower_form(std::string_view text, size_t begin, size_t end, char32_t c,
                  int32_t entry, char32_t* form) {
  if (c == CAPITAL_SIGMA) {
    form[0] =
        is_final_sigma(text, begin, end) ? SMALL_FINAL_SIGMA : SMALL_SIGMA;
    return 1;
  }
  if (entry >= tables::LOWER_MULTI) {
    const tables::LowerMultiForm& multi =
        tables::LOWER_MULTI_FORMS[entry - tables::LOWER_MULTI];
    std::copy(multi.code_points, multi.code_points + multi.count, form);
    return multi.count;
  }
  form[0] = static_cast<char32_t>(static_cast<int32_t>(c) + entry);
  return 1;
}

// Returns the end of the run of three-byte characters from byte_pos that
// lower-case to themselves: kana, kanji and most other characters of
// U+1000..U+FFFF, which is most of a Japanese table. Only lead bytes
// E1..EC and EE..EF are taken, whose second byte may be any continuation
// byte (E0 and ED restrict it), so two masks check the whole sequence and
// the table is read without decoding.
static_assert(tables::LOWER_SHIFT == 7 && tables::LOWER_LIMIT > 0xFFFF,
              "the block arithmetic below expects 128-code-point blocks "
              "covering all three-byte characters");
size_t skip_unchanged_three_byte_run(std::string_view text, size_t byte_pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  while (n - byte_pos >= 3) {
    const unsigned char b0 = s[byte_pos];
    const unsigned char b1 = s[byte_pos + 1];
    const unsigned char b2 = s[byte_pos + 2];
    if (b0 < 0xE1 || b0 > 0xEF || b0 == 0xED || !is_continuation(b1) ||
        !is_continuation(b2)) {
      break;
    }
    // E3..E9 is U+3000..U+9FFF (kana, CJK punctuation, kanji), where no
    // character has a lower case: no table look-up needed.
    if (b0 >= 0xE3 && b0 <= 0xE9) {
      byte_pos += 3;
      continue;
    }
    const unsigned block = (b0 & 0x0Fu) << 5 | (b1 & 0x3Fu) >> 1;
    if (tables::LOWER_INDEX[block] != 0 &&
        tables::LOWER_BLOCKS[tables::LOWER_INDEX[block]]
                            [((b1 & 0x01u) << 6) | (b2 & 0x3Fu)] != 0) {
      break;
    }
    byte_pos += 3;
  }
  return byte_pos;
}

constexpr uint64_t REPEAT_BYTE = 0x0101010101010101;
constexpr uint64_t HIGH_BITS = 0x8080808080808080;

// Lower-cases eight ASCII bytes at once. Each byte is below 0x80, so the
// sums cannot carry into the next byte: bit 7 of (b + 0x3F) says b >= 'A',
// bit 7 of (b + 0x25) says b > 'Z'.
uint64_t lower_ascii8(uint64_t word) {
  const uint64_t at_least_a = word + (0x80 - 'A') * REPEAT_BYTE;
  const uint64_t above_z = word + (0x80 - 'Z' - 1) * REPEAT_BYTE;
  const uint64_t is_upper = at_least_a & ~above_z & HIGH_BITS;
  return word | is_upper >> 2;
}

// Index in memory order of the first byte whose bit 7 is set in `marks`
// (nonzero), for a word loaded with memcpy.
size_t first_marked_byte(uint64_t marks) {
  const int bit = std::endian::native == std::endian::little
                      ? std::countr_zero(marks)
                      : std::countl_zero(marks);
  return static_cast<size_t>(bit) / 8;
}

char lower_ascii(unsigned char b) {
  return static_cast<char>(static_cast<unsigned char>(b - 'A') < 26 ? b + 32
                                                                    : b);
}

std::string_view trim_if(std::string_view text, bool (*is_trimmed)(char32_t)) {
  size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    if (!is_trimmed(d.c)) {
      break;
    }
    begin += d.length;
  }
  size_t end = text.size();
  while (end > begin) {
    const Decoded d = decode_before(text, end);
    if (!is_trimmed(d.c)) {
      break;
    }
    end -= d.length;
  }
  return text.substr(begin, end - begin);
}

bool is_keyword_space(char32_t c) {
  return (c >= 0x1C && c <= 0x1F) || is_white_space(c);
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  std::string out;
  append_lower_full(text, &out);
  return out;
}

char* lower_full_to(std::string_view text, char* dst) {
  const size_t n = text.size();
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < n) {
    // Cells are mostly ASCII or mostly Japanese: take each kind in runs.
    // Eight bytes are lowered and stored at once even when only some are
    // ASCII; the pointer then moves past those only, and the rest is
    // written over (hence the slack in lower_full_bound).
    while (n - i >= 8) {
      uint64_t word;
      std::memcpy(&word, src + i, 8);
      const uint64_t high = word & HIGH_BITS;
      const uint64_t lowered = lower_ascii8(word & ~HIGH_BITS);
      std::memcpy(dst, &lowered, 8);
      if (high != 0) {
        const size_t ascii = first_marked_byte(high);
        dst += ascii;
        i += ascii;
        break;
      }
      dst += 8;
      i += 8;
    }
    if (i == n) {
      break;
    }
    const unsigned char b = src[i];
    if (b < 0x80) {
      *dst++ = lower_ascii(b);
      ++i;
      continue;
    }
    const size_t run_end = skip_unchanged_three_byte_run(text, i);
    if (run_end != i) {
      std::memcpy(dst, src + i, run_end - i);
      dst += run_end - i;
      i = run_end;
      continue;
    }
    const Decoded d = decode_at(text, i);
    const int32_t entry = d.c == NOT_A_CHARACTER ? 0 : lower_entry(d.c);
    if (entry == 0) {
      // Unchanged, or a stray byte: copy the bytes as they are.
      std::memcpy(dst, src + i, d.length);
      dst += d.length;
    } else {
      char32_t form[3];
      const size_t count = lower_form(text, i, i + d.length, d.c, entry, form);
      for (size_t k = 0; k < count; ++k) {
        dst += encode_utf8(form[k], dst);
      }
    }
    i += d.length;
  }
  return dst;
}

void append_lower_full(std::string_view text, std::string* out) {
  const size_t old_size = out->size();
  out->resize(old_size + lower_full_bound(text.size()));
  char* const end = lower_full_to(text, out->data() + old_size);
  out->resize(static_cast<size_t>(end - out->data()));
}

void lower_with_source_index(std::string_view text, std::string* out,
                             std::vector<size_t>* source_index) {
  size_t char_pos = 0;
  for (size_t i = 0; i < text.size(); ++char_pos) {
    const Decoded d = decode_at(text, i);
    const int32_t entry = d.c == NOT_A_CHARACTER ? 0 : lower_entry(d.c);
    if (entry == 0) {
      out->append(text.substr(i, d.length));
      source_index->push_back(char_pos);
    } else {
      char32_t form[3];
      const size_t count = lower_form(text, i, i + d.length, d.c, entry, form);
      for (size_t k = 0; k < count; ++k) {
        char bytes[4];
        out->append(bytes, encode_utf8(form[k], bytes));
        source_index->push_back(char_pos);
      }
    }
    i += d.length;
  }
}

bool occurs_in(std::string_view needle, std::string_view haystack) {
  const std::string lower_needle = to_lower_full(needle);
  const std::string lower_haystack = to_lower_full(haystack);
  const std::string_view h = lower_haystack;
  // A needle of valid UTF-8 can only match whole characters. A needle with
  // a stray byte could match inside a character; such matches do not count.
  for (size_t byte_pos = h.find(lower_needle); byte_pos != h.npos;
       byte_pos = h.find(lower_needle, byte_pos + 1)) {
    if (is_char_boundary(h, byte_pos) &&
        is_char_boundary(h, byte_pos + lower_needle.size())) {
      return true;
    }
  }
  return false;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
  }
  return in_ranges(tables::WHITE_SPACE, c);
}

int decimal_digit_value(char32_t c) {
  if (c < 0x80) {
    return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
  }
  const auto* after = std::upper_bound(std::begin(tables::DIGIT_ZEROS),
                                       std::end(tables::DIGIT_ZEROS), c);
  if (after == std::begin(tables::DIGIT_ZEROS)) {
    return -1;
  }
  const char32_t zero = *std::prev(after);
  return c - zero < 10 ? static_cast<int>(c - zero) : -1;
}

std::string_view trim_keyword(std::string_view text) {
  return trim_if(text, is_keyword_space);
}

std::optional<int64_t> parse_number_answer(std::string_view answer) {
  const std::string_view text = trim_if(answer, is_white_space);
  size_t i = 0;
  bool is_negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    is_negative = text[0] == '-';
    i = 1;
  }
  // The magnitude stops growing just past 2^63, the largest magnitude an
  // int64_t can take (negative), so no digit count can overflow it.
  constexpr uint64_t SATURATED = (uint64_t{1} << 63) + 1;
  uint64_t magnitude = 0;
  bool after_digit = false;
  bool has_digit = false;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    i += d.length;
    if (d.c == '_') {
      if (!after_digit) {
        return std::nullopt;
      }
      after_digit = false;
      continue;
    }
    const int value = decimal_digit_value(d.c);
    if (value < 0) {
      return std::nullopt;
    }
    const auto digit = static_cast<uint64_t>(value);
    magnitude = magnitude > (SATURATED - digit) / 10 ? SATURATED
                                                     : magnitude * 10 + digit;
    after_digit = true;
    has_digit = true;
  }
  if (!has_digit || !after_digit) {
    return std::nullopt;
  }
  constexpr uint64_t INT64_MAX_MAGNITUDE = uint64_t{INT64_MAX};
  if (is_negative) {
    if (magnitude > INT64_MAX_MAGNITUDE) {
      return INT64_MIN;
    }
    return -static_cast<int64_t>(magnitude);
  }
  return magnitude > INT64_MAX_MAGNITUDE ? INT64_MAX
                                         : static_cast<int64_t>(magnitude);
}

size_t count_code_points(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    i += static_cast<unsigned char>(text[i]) < 0x80 ? 1
                                                    : decode_at(text, i).length;
  }
  return count;
}

size_t byte_offset_of(std::string_view text, size_t char_pos) {
  size_t byte_pos = 0;
  for (size_t k = 0; k < char_pos && byte_pos < text.size(); ++k) {
    byte_pos += decode_at(text, byte_pos).length;
  }
  return byte_pos;
}

}  // namespace tabrin
