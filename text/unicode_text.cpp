#include "text/unicode_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "text/byte_scan.h"
#include "text/unicode_tables.h"
#include "text/utf8.h"
#include "text/vector_scan.h"

namespace tabrin {

namespace {

namespace tables = unicode_tables;

constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t SMALL_SIGMA = 0x03C3;
constexpr char32_t SMALL_FINAL_SIGMA = 0x03C2;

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

// The lower-case table entry of c (see text/unicode_tables.h); 0 for
// NOT_A_CHARACTER, which is above every table.
int32_t lower_entry(char32_t c) {
  if (c >= tables::LOWER_LIMIT) {
    return 0;
  }
  return tables::LOWER_BLOCKS[tables::LOWER_INDEX[c >> tables::LOWER_SHIFT]]
                             [c & (tables::LOWER_BLOCK_SIZE - 1)];
}

// The first character before `pos` in `text` that is not case-ignorable,
// if there is one.
std::optional<char32_t> not_ignorable_before(std::string_view text,
                                             size_t pos) {
  while (pos > 0) {
    const Utf8Char d = decode_utf8_before(text, pos);
    pos -= d.byte_count;
    if (!is_case_ignorable(d.code_point)) {
      return d.code_point;
    }
  }
  return std::nullopt;
}

// The first character from `pos` on in `text` that is not case-ignorable,
// if there is one.
std::optional<char32_t> not_ignorable_after(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    const Utf8Char d = decode_utf8(text, pos);
    pos += d.byte_count;
    if (!is_case_ignorable(d.code_point)) {
      return d.code_point;
    }
  }
  return std::nullopt;
}

// Final_Sigma for the capital sigma at [sigma_begin, sigma_end) of `text`,
// which stands between `before` and `after`: a cased letter then zero or
// more case-ignorable characters before it, and not zero or more
// case-ignorable characters then a cased letter after it. Case-ignorable
// characters are skipped first, also those that are cased too (such as
// U+02B0), as ICU and Python do.
bool is_final_sigma(std::string_view before, std::string_view text,
                    std::string_view after, size_t sigma_begin,
                    size_t sigma_end) {
  std::optional<char32_t> previous = not_ignorable_before(text, sigma_begin);
  if (!previous) {
    previous = not_ignorable_before(before, before.size());
  }
  if (!previous || !is_cased(*previous)) {
    return false;
  }
  std::optional<char32_t> next = not_ignorable_after(text, sigma_end);
  if (!next) {
    next = not_ignorable_after(after, 0);
  }
  return !next || !is_cased(*next);
}

// The lower case of the valid character c at [begin, end) of text (between
// `before` and `after`), given its nonzero table entry. Writes one to three
// code points to form and returns how many.
size_t lower_form(std::string_view before, std::string_view text,
                  std::string_view after, size_t begin, size_t end, char32_t c,
                  int32_t entry, char32_t* form) {
  if (c == CAPITAL_SIGMA) {
    form[0] = is_final_sigma(before, text, after, begin, end)
                  ? SMALL_FINAL_SIGMA
                  : SMALL_SIGMA;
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
    if (b0 < 0xE1 || b0 > 0xEF || b0 == 0xED || !is_utf8_continuation(b1) ||
        !is_utf8_continuation(b2)) {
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

// Lower-cases eight ASCII bytes at once. Each byte is below 0x80, so the
// sums cannot carry into the next byte: bit 7 of (b + 0x3F) says b >= 'A',
// bit 7 of (b + 0x25) says b > 'Z'.
uint64_t lower_ascii8(uint64_t word) {
  const uint64_t at_least_a = word + (0x80 - 'A') * REPEAT_BYTE;
  const uint64_t above_z = word + (0x80 - 'Z' - 1) * REPEAT_BYTE;
  const uint64_t is_upper = at_least_a & ~above_z & HIGH_BITS;
  return word | is_upper >> 2;
}

char lower_ascii(unsigned char b) {
  return static_cast<char>(static_cast<unsigned char>(b - 'A') < 26 ? b + 32
                                                                    : b);
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  std::string out(lower_full_bound(text.size()), '\0');
  char* const end = lower_full_to(text, out.data());
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

char* lower_full_to(std::string_view text, char* dst) {
  const size_t n = text.size();
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < n) {
    // Cells are mostly ASCII or mostly Japanese: take each kind in runs.
    // A whole block is lowered and stored at once even when only some of
    // it is ASCII; the pointer then moves past those only, and the rest is
    // written over (hence the slack in lower_full_bound).
    const size_t simple_run = lower_simple_blocks(text.data() + i, n - i, dst);
    dst += simple_run;
    i += simple_run;
    while (n - i >= 8) {
      const uint64_t word = load_word(src + i);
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
    const Utf8Char d = decode_utf8(text, i);
    const int32_t entry = lower_entry(d.code_point);
    if (entry == 0) {
      // Unchanged, or a stray byte: copy the bytes as they are.
      std::memcpy(dst, src + i, d.byte_count);
      dst += d.byte_count;
    } else {
      char32_t form[3];
      const size_t count = lower_form("", text, "", i, i + d.byte_count,
                                      d.code_point, entry, form);
      for (size_t k = 0; k < count; ++k) {
        dst += encode_utf8(form[k], dst);
      }
    }
    i += d.byte_count;
  }
  return dst;
}

void lower_with_sources(std::string_view before, std::string_view text,
                        std::string_view after, std::string* out,
                        std::vector<uint32_t>* sources) {
  lower_with_sources(before, text, after, 0, text.size(), out, sources);
}

void lower_with_sources(std::string_view before, std::string_view text,
                        std::string_view after, size_t begin, size_t end,
                        std::string* out, std::vector<uint32_t>* sources) {
  for (size_t i = begin; i < end;) {
    const Utf8Char d = decode_utf8(text, i);
    const int32_t entry = lower_entry(d.code_point);
    const size_t old_size = out->size();
    if (entry == 0) {
      out->append(text.substr(i, d.byte_count));
    } else {
      char32_t form[3];
      const size_t count = lower_form(before, text, after, i, i + d.byte_count,
                                      d.code_point, entry, form);
      for (size_t k = 0; k < count; ++k) {
        append_utf8(form[k], out);
      }
    }
    sources->insert(sources->end(), out->size() - old_size,
                    static_cast<uint32_t>(i - begin));
    i += d.byte_count;
  }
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

}  // namespace tabrin
