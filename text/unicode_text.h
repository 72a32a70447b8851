// The Unicode rules tabrin applies to cell text and to what users type:
// case-insensitive matching, white space and decimal digits. The character
// data comes from tables generated from the Unicode Character Database
// (text/unicode_tables.cpp), so tabrin behaves the same everywhere and
// never depends on the user's locale.
//
// All text is UTF-8. Text that is not valid UTF-8 is handled safely: a byte
// that does not start a well-formed sequence is kept as it is and has no
// properties.
#ifndef TABRIN_TEXT_UNICODE_TEXT_H_
#define TABRIN_TEXT_UNICODE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/vector_scan.h"

namespace tabrin {

// Default Unicode lower-casing: full mappings (U+0130 becomes "i" and
// U+0307) and the Final_Sigma condition (a capital sigma that ends a word
// becomes U+03C2, any other U+03C3). Never locale-dependent.
std::string to_lower_full(std::string_view text);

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

// Lower-cases `text` as it stands between `before` and `after` in a longer
// text: as to_lower_full(before + text + after) lowers its `text` part.
// The neighbours only decide whether a capital sigma ends a word; they are
// not written. Appends the lower case to *out and, for each byte appended,
// the offset in `text` of the character it comes from to *sources.
void lower_with_sources(std::string_view before, std::string_view text,
                        std::string_view after, std::string* out,
                        std::vector<uint32_t>* sources);

// The same for the characters of text[begin, end) alone (both on character
// boundaries), the rest of `text` and then `before` and `after` being their
// neighbours; the offsets are counted from `begin`. So a long text can be
// lowered a part at a time, in little memory, with the same result.
void lower_with_sources(std::string_view before, std::string_view text,
                        std::string_view after, size_t begin, size_t end,
                        std::string* out, std::vector<uint32_t>* sources);

// The Unicode White_Space property (U+3000 IDEOGRAPHIC SPACE among them).
bool is_white_space(char32_t c);

// The value 0..9 of a Unicode decimal digit (general category Nd), or -1.
int decimal_digit_value(char32_t c);

// A search keyword, lower-cased once for a whole search, and a searcher for
// it in lower-cased text. The keyword is valid UTF-8, so a match of its
// bytes always starts and ends at whole characters of the text searched.
// The empty keyword occurs in every text.
class KeywordMatcher {
 public:
  explicit KeywordMatcher(std::string_view keyword)
      : lower_(to_lower_full(keyword)) {}

  bool empty() const { return lower_.empty(); }
  // Bytes of the lower-cased keyword.
  size_t lower_size() const { return lower_.size(); }

  // The byte position of the first occurrence in `lower_text`, text that
  // to_lower_full (or lower_full_to) made, or std::string_view::npos.
  size_t find_in(std::string_view lower_text) const {
    return lower_.empty() ? 0 : find_bytes(lower_text, lower_);
  }

  bool occurs_in(std::string_view lower_text) const {
    return find_in(lower_text) != std::string_view::npos;
  }

 private:
  std::string lower_;
};

}  // namespace tabrin

#endif  // TABRIN_TEXT_UNICODE_TEXT_H_
