// The Unicode rules tabrin uses on what users type and on cell text:
// case-insensitive matching, white space and decimal digits. The character
// data comes from tables generated from the Unicode Character Database
// (console/unicode_tables.cpp), so tabrin behaves the same everywhere and
// never depends on the user's locale.
//
// All text is UTF-8. Positions and lengths count code points. Text that is
// not valid UTF-8 is handled safely: a byte that does not start a valid
// sequence is kept as it is, has no properties and counts as one character.
#ifndef TABRIN_CONSOLE_UNICODE_TEXT_H_
#define TABRIN_CONSOLE_UNICODE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabrin {

// Default Unicode lower-casing: full mappings (U+0130 becomes "i" and
// U+0307) and the Final_Sigma condition (a capital sigma that ends a word
// becomes U+03C2, any other U+03C3). Never locale-dependent.
std::string to_lower_full(std::string_view text);

// Appends to_lower_full(text) to *out.
void append_lower_full(std::string_view text, std::string* out);

// Room that lower_full_to needs for `bytes` bytes of text: no lower-case
// form is longer than 3/2 of its character, and up to 8 bytes past what it
// writes may be stored and left over.
inline size_t lower_full_bound(size_t bytes) {
  return bytes + bytes / 2 + 8;
}

// Writes to_lower_full(text) at dst, which has room for
// lower_full_bound(text.size()) bytes, and returns the end of what it
// wrote. This is the inner loop of a search over every row: no allocation.
char* lower_full_to(std::string_view text, char* dst);

// Lower-cases as to_lower_full and, for each code point written to *out,
// appends to *source_index the index (in code points) of the character of
// `text` it comes from. U+0130 gives two code points with the same index.
void lower_with_source_index(std::string_view text, std::string* out,
                             std::vector<size_t>* source_index);

// True when `needle` occurs in `haystack` after both are lower-cased, as
// whole characters. The empty needle occurs in every text.
bool occurs_in(std::string_view needle, std::string_view haystack);

// The Unicode White_Space property (U+3000 IDEOGRAPHIC SPACE among them).
bool is_white_space(char32_t c);

// The value 0..9 of a Unicode decimal digit (general category Nd), or -1.
int decimal_digit_value(char32_t c);

// Removes White_Space characters and U+001C..U+001F from both ends.
// U+200B and U+FEFF are kept.
std::string_view trim_keyword(std::string_view text);

// Reads a typed answer as a base-10 integer: White_Space around it is
// ignored, one leading "+" or "-", any Unicode decimal digits (scripts may
// mix), single underscores between digits. Returns nullopt when the answer
// is not such a number. A number too large for int64_t saturates to
// INT64_MAX or INT64_MIN, which no screen accepts.
std::optional<int64_t> parse_number_answer(std::string_view answer);

// Number of code points in UTF-8 text.
size_t count_code_points(std::string_view text);

// Byte offset of code point `char_pos` in `text` (text.size() at the end).
size_t byte_offset_of(std::string_view text, size_t char_pos);

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_UNICODE_TEXT_H_
